#pragma once

#include "PillButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvane
{

// A pill that switches a bool parameter (on at a normalised value of 0.5 or more).
class ParamPill : public PillButton
{
public:
    ParamPill (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& buttonText,
               juce::Colour accent);
    ~ParamPill() override;

    bool isBound() const noexcept { return attachment != nullptr; }

private:
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamPill)
};

} // namespace orvane
