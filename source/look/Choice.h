#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvane
{

// A combo box with a caption above it, bound to a choice parameter. An ID that
// names no parameter leaves it unbound; a parameter that is not a choice gives
// it no items.
class Choice : public juce::Component
{
public:
    Choice (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& caption);
    ~Choice() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ComboBox& getBox() noexcept { return box; }
    const juce::String& getCaption() const noexcept { return caption; }
    bool isBound() const noexcept { return attachment != nullptr; }

private:
    juce::ComboBox box;
    juce::String caption;
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;

    juce::String captionText;
    juce::Font captionFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Choice)
};

} // namespace orvane
