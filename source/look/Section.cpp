/*
 * Draws a section card and manages its optional power button. The constructor creates the button
 * only when the state holds the named parameter, binds it, and passes real on/off changes to
 * onPowerChanged and a repaint. paint hands the card, screws, lamp, title and rule to the cached
 * layer together with the power state as 1 or 0. It then draws the highlight outline directly on
 * top, outside that layer. setBackdrop sets the layer's and the section's opacity, and hiding the
 * section releases the layer.
 */
#include "Section.h"

#include "Drawing.h"
#include "Palette.h"

#include <cmath>

namespace orvane
{

Section::Section (const juce::String& newTitle, juce::AudioProcessorValueTreeState* state, const juce::String& powerParameterId,
                  juce::Colour newAccent)
    : title (newTitle), accent (newAccent), titleText (newTitle.toUpperCase()), titleFont (makeHeadingFont (12.5f, 0.06f))
{
    // The check short-circuits, so a null state is never dereferenced.
    auto* parameter = state != nullptr && powerParameterId.isNotEmpty() ? state->getParameter (powerParameterId) : nullptr;
    if (parameter == nullptr)
        return;

    power = std::make_unique<PowerButton>();
    power->setAccent (accent);
    addAndMakeVisible (*power);
    attachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, *power, state->undoManager);
    power->setTooltip ("Enable " + parameter->getName (64));
    // This is read after the attachment has applied the parameter's value, so the first callback
    // fires only on a real change.
    lastPowerState = power->getToggleState();

    // Fires for clicks and for changes from the parameter (automation, presets);
    // hover changes of the button are not the section's business.
    power->onStateChange = [this]
    {
        const bool on = power->getToggleState();
        if (on == lastPowerState)
            return;
        lastPowerState = on;
        if (onPowerChanged)
            onPowerChanged();
        // The repaint is needed because the lamp and the title's alpha follow the power state.
        repaint();
    };
}

Section::~Section() = default;

bool Section::isPoweredOn() const
{
    return power == nullptr || power->getToggleState();
}

void Section::setHighlight (float level)
{
    // NaN or infinity becomes 0, meaning no outline, and 1.7 clamps to 1. Setting the same level
    // again causes no repaint.
    const float clamped = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;
    if (clamped == highlight)
        return;
    highlight = clamped;
    repaint();
}

juce::Rectangle<int> Section::getContentBounds() const
{
    return {8, 32, juce::jmax (0, getWidth() - 16), juce::jmax (0, getHeight() - 36)};
}

void Section::resized()
{
    // The button is an 18 by 18 square whose right edge is 8 pixels in from the section's edge,
    // inside the title band.
    if (power != nullptr)
        power->setBounds (getWidth() - 26, 5, 18, 18);
}

void Section::setBackdrop (Backdrop paintBackdrop)
{
    backdrop = std::move (paintBackdrop);
    // An opaque component must cover every pixel of its bounds, and only a backdrop painted first
    // into the layer makes that hold.
    surface.setOpaque (backdrop != nullptr);
    setOpaque (backdrop != nullptr);
    repaint();
}

void Section::visibilityChanged()
{
    if (!isVisible())
        surface.release();
}

void Section::paint (juce::Graphics& g)
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    const bool lit = isPoweredOn();
    // The lambda captures w, h and lit by value, and lit is also passed as 1 or 0 alongside it.
    surface.draw (g, getLocalBounds(), lit ? 1u : 0u,
                  [this, w, h, lit] (juce::Graphics& layer)
                  {
                      if (backdrop != nullptr)
                          backdrop (layer);

                      drawCard (layer, {1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f)}, 5.0f);

                      // Screws are drawn only on cards taller than 150 pixels.
                      if (h > 150.0f)
                      {
                          drawScrew (layer, {8.0f, h - 8.0f}, 2.6f);
                          drawScrew (layer, {w - 8.0f, h - 8.0f}, 2.6f);
                      }

                      drawPowerDot (layer, {9.0f, 12.0f, 7.0f, 7.0f}, accent, lit);

                      // The title runs from x 21 to 31 pixels short of the right edge, which keeps
                      // it clear of the power button at w - 26.
                      if (w - 52.0f > 0.0f && canDrawText (layer, titleFont))
                      {
                          layer.setColour (Palette::amber.withAlpha ((juce::uint8) (lit ? 255 : 128)));
                          layer.setFont (titleFont);
                          layer.drawText (titleText, juce::Rectangle<float> (21.0f, 6.0f, w - 52.0f, 20.0f), juce::Justification::centredLeft,
                                          true);
                      }

                      // This is the rule under the title band: a dark line at y 28 and a faint
                      // light one at y 29. It is drawn only when the card is wider than 16 pixels.
                      if (w - 8.0f > 8.0f)
                      {
                          layer.setColour (juce::Colours::black.withAlpha ((juce::uint8)178));
                          layer.fillRect (8.0f, 28.0f, w - 16.0f, 1.0f);
                          layer.setColour (juce::Colours::white.withAlpha ((juce::uint8)18));
                          layer.fillRect (8.0f, 29.0f, w - 16.0f, 1.0f);
                      }
                  });

    // Over the card's edge, where nothing else of the layer is drawn: on top of
    // the image it looks as it did drawn between the card and the rest.
    if (highlight > 0.0f && w > 3.0f && h > 3.0f)
    {
        g.setColour (accent.withAlpha (highlight * 0.8f));
        // The line's thickness grows from 1 to 2 with the level; for example, 0.5 gives a
        // 1.5-pixel line at alpha 0.4.
        g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 5.0f, highlight + 1.0f);
    }
}

} // namespace orvane
