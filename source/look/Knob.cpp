/*
 * Builds a rotary knob that is bound to one parameter, with its caption painted above and its
 * value text below. The constructor sets up the slider and, if the ID names a parameter, attaches
 * it. It also wires value changes to refresh the cached value text and repaint. resized fits a
 * square slider between the caption band and the value band, then refits the caption font to the
 * new width. paint only draws the cached strings and fonts.
 */
#include "Knob.h"

#include "Drawing.h"
#include "Palette.h"
#include "StripLookAndFeel.h"

namespace orvane
{

namespace
{
constexpr float labelHeight = 10.5f;
constexpr float labelKerning = 0.02f;
// The caption shrinks in these steps (without kerning) until it fits.
constexpr float smallerLabelHeights[] = {10.0f, 9.5f, 9.0f, 8.5f};
} // namespace

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& newLabel, juce::Colour accent,
            bool bipolar)
    : label (newLabel), valueFont (makeTextFont (12.0f))
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    // A 270 degree travel with the gap at the bottom.
    slider.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    slider.setMouseDragSensitivity (dragPixelsForFullRange);
    // StripLookAndFeel::drawRotarySlider reads this property to decide where the value arc starts.
    slider.getProperties().set ("bipolar", bipolar);
    addAndMakeVisible (slider);

    if (auto* parameter = state.getParameter (parameterId))
    {
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, state.undoManager);
        const auto& range = parameter->getNormalisableRange();
        // The default comes back normalised to 0..1. Mapping it into the real range and snapping
        // it to a legal value gives the value that a double-click (or alt-click) restores.
        const auto defaultValue = range.snapToLegalValue (range.convertFrom0to1 (parameter->getDefaultValue()));
        slider.setDoubleClickReturnValue (true, (double)defaultValue, juce::ModifierKeys::altModifier);
        slider.setTooltip (parameter->getName (64) + "  (double-click to reset)");

        // A bipolar value's arc starts at the neutral value 0 where the range holds
        // it (a third of the way along -12 .. +24 dB), so that 0 dB shows no arc.
        if (bipolar && range.start <= 0.0f && range.end >= 0.0f)
            slider.getProperties().set (StripLookAndFeel::arcOriginProperty, range.convertTo0to1 (0.0f));
    }

    slider.onValueChange = [this]
    {
        updateValueText();
        repaint();
    };
    // The attachment has already set the slider's value before onValueChange was assigned, so the
    // value text is built once here.
    updateValueText();
    updateLabelFont();
}

Knob::~Knob() = default;

void Knob::setName (const juce::String& newLabel)
{
    label = newLabel;
    updateLabelFont();
    repaint();
}

void Knob::updateValueText()
{
    // An unbound knob has no value of a parameter to show.
    valueText = attachment != nullptr ? slider.getTextFromValue (slider.getValue()) : juce::String();
}

void Knob::updateLabelFont()
{
    labelText = label.toUpperCase();
    labelFont = makeHeadingFont (labelHeight, labelKerning);
    // At construction the width is still 0, so any non-empty caption fails every size and keeps
    // the smallest font until resized calls this again.
    const float available = (float)getWidth();
    if (textWidth (labelFont, labelText) <= available)
        return;
    // If even 8.5 is too wide, that font stays, and drawFittedText in paint may squeeze the
    // caption horizontally to 70% before it truncates.
    for (const float height : smallerLabelHeights)
    {
        labelFont = makeHeadingFont (height, 0.0f);
        if (textWidth (labelFont, labelText) <= available)
            return;
    }
}

void Knob::resized()
{
    const int w = juce::jmax (0, getWidth());
    const int h = juce::jmax (0, getHeight());
    // With h = 100 and w = 80: labelBand is 15, valueBand 24 and middle 61. The side is then
    // min(64, 61, 72) = 61, and the slider sits at x 9, y 15.
    const int labelBand = juce::jmin (h, 15);
    const int valueBand = juce::jlimit (0, 24, h - 15);
    const int middle = juce::jmax (0, h - labelBand - valueBand);
    const int side = juce::jmax (0, juce::jmin (64, middle, w - 8));
    slider.setBounds ((w - side) / 2, 15 + (middle - side) / 2, side, side);
    updateLabelFont();
}

void Knob::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    if (!canDrawText (g, labelFont))
        return;

    const bool enabled = isEnabled();
    g.setColour (Palette::amber.withAlpha (enabled ? 0.9f : 0.45f));
    g.setFont (labelFont);
    g.drawFittedText (labelText, 0, 0, w, juce::jmin (h, 14), juce::Justification::centred, 1, 0.7f);

    g.setColour (enabled ? Palette::text : Palette::textDim);
    g.setFont (valueFont);
    // The value band starts 1 pixel below the slider, so it follows the slider's centred
    // placement.
    g.drawFittedText (valueText, 0, slider.getBottom() + 1, w, 15, juce::Justification::centred, 1);
}

} // namespace orvane
