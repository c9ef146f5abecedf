/*
 * Builds a combo box bound to a choice parameter, with a caption above it. The constructor fills
 * the box from the parameter's choices and attaches it, resized() puts the box under a caption
 * band, and paint() draws the caption in that band.
 */
#include "Choice.h"

#include "Drawing.h"
#include "Palette.h"

namespace orvane
{

Choice::Choice (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& newCaption)
    : caption (newCaption), captionText (newCaption.toUpperCase()), captionFont (makeHeadingFont (10.5f, 0.02f))
{
    auto* parameter = state.getParameter (parameterId);
    if (auto* choices = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        box.addItemList (choices->choices, 1);
        box.setTooltip (choices->getName (64));
    }
    addAndMakeVisible (box);

    // A parameter that exists but is not a choice is still attached, to a box with no items.
    if (parameter != nullptr)
        attachment = std::make_unique<juce::ComboBoxParameterAttachment> (*parameter, box, state.undoManager);
}

Choice::~Choice() = default;

void Choice::resized()
{
    const int w = juce::jmax (0, getWidth());
    const int h = juce::jmax (0, getHeight());
    const int captionBand = caption.isEmpty() ? 0 : juce::jmin (h, 15);
    const int rest = h - captionBand;
    const int boxHeight = juce::jmin (rest, 24);
    // The box is at most 24 high, centred in what the caption leaves. With h = 50: captionBand =
    // 15, rest = 35, box y = 15 + 5 = 20.
    box.setBounds (0, captionBand + (rest - boxHeight) / 2, w, boxHeight);
}

void Choice::paint (juce::Graphics& g)
{
    // canDrawText keeps a huge font scale away from the glyph rasteriser.
    if (caption.isEmpty() || getWidth() <= 0 || getHeight() <= 0 || !canDrawText (g, captionFont))
        return;
    g.setColour (Palette::amber.withAlpha ((juce::uint8)230));
    g.setFont (captionFont);
    // The caption gets the top 14 pixels, one line, squeezed horizontally down to 0.6 before it is
    // truncated.
    g.drawFittedText (captionText, 0, 0, getWidth(), juce::jmin (getHeight(), 14), juce::Justification::centred, 1, 0.6f);
}

} // namespace orvane
