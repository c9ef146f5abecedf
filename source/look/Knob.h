#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvane
{

// A rotary control with its caption above and its value text below, bound to
// one parameter. An ID that names no parameter leaves the knob unbound.
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& label, juce::Colour accent,
          bool bipolar);
    ~Knob() override;

    // Sets the caption (the component's own name is left alone).
    void setName (const juce::String& newLabel) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Slider& getSlider() noexcept { return slider; }
    const juce::String& getLabel() const noexcept { return label; }
    bool isBound() const noexcept { return attachment != nullptr; }

    // Full drag range in pixels (the framework's default is 250).
    static constexpr int dragPixelsForFullRange = 220;

private:
    void updateLabelFont();
    void updateValueText();

    juce::Slider slider;
    juce::String label;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    // Kept between paints so that painting does not lay out or format text.
    juce::String labelText;
    juce::Font labelFont;
    juce::String valueText;
    juce::Font valueFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace orvane
