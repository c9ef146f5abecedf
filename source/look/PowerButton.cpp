#include "PowerButton.h"

#include "Drawing.h"
#include "Palette.h"

#include <cmath>

namespace orvane
{

namespace
{
// The lamp's side is 0.68 of the button's circle and it glows to 2.4 times its
// radius: 0.816 of the circle's side from the centre.
constexpr float glowReach = 0.816f;
} // namespace

PowerButton::PowerButton() : accent (Palette::aqua)
{
    setPaintingIsUnclipped (true);
}

juce::Rectangle<int> PowerButton::getPaintedBounds() const
{
    const float s = (float)juce::jmin (juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));
    const int margin = (int)std::ceil (juce::jmax (0.0f, glowReach * s - (float)juce::jmin (getWidth(), getHeight()) / 2.0f)) + 1;
    return getBounds().expanded (margin);
}

void PowerButton::buttonStateChanged()
{
    if (auto* parent = getParentComponent())
        parent->repaint (getPaintedBounds());
}

void PowerButton::setAccent (juce::Colour newAccent)
{
    accent = newAccent;
    repaint();
}

void PowerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float s = (float)juce::jmin (juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));
    if (s <= 0.0f)
        return;
    // Only a lit lamp's glow reaches beyond the button.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (getToggleState() ? getPaintedBounds() - getPosition() : getLocalBounds());

    const float x0 = ((float)getWidth() - s) / 2.0f;
    const float y0 = ((float)getHeight() - s) / 2.0f;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)178));
    g.fillEllipse (x0 - 1.0f, y0 - 1.0f, s + 2.0f, s + 2.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6a6d72), x0, y0, juce::Colour (0xff1c1d1f), x0 + s, y0 + s, false));
    g.fillEllipse (x0, y0, s, s);

    const bool on = getToggleState();
    const auto lamp = juce::Rectangle<float> (x0, y0, s, s).reduced (0.16f * s).translated (0.0f, down ? 0.5f : 0.0f);
    drawPowerDot (g, lamp, accent, on);

    // The power symbol: an arc open at the top and a bar down to the centre.
    const float r = 0.27f * lamp.getWidth();
    const float cx = lamp.getCentreX();
    const float cy = lamp.getCentreY();
    juce::Path symbol;
    symbol.addCentredArc (cx, cy, r, r, 0.0f, 0.75f, juce::MathConstants<float>::twoPi - 0.75f, true);
    symbol.startNewSubPath (cx, cy - r - 1.0f);
    symbol.lineTo (cx, cy - 0.5f);
    const auto colour = on ? juce::Colours::black.withAlpha ((juce::uint8)140)
                           : (highlighted ? Palette::text : Palette::textDim).withAlpha ((juce::uint8)204);
    g.setColour (colour);
    g.strokePath (symbol, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace orvane
