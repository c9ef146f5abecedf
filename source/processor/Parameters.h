#pragma once

#include "ParameterIds.h"
#include "StripTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvane
{

// A switch: the framework's bool parameter, holding exactly 0 or 1. The framework
// keeps whatever normalised value a host sends (0.3 reads as off but stays 0.3),
// and a state restore skips a value that rounds to the one already held, so a host
// reading a switch back after a restore would see 0.3 where it saved 0.
class SwitchParameter : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

private:
    void valueChanged (bool on) override;
};

// The nine groups and 70 parameters, in layout order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Value-to-text functions of the float parameters (the length argument of the
// framework's signature is ignored).
juce::String signedDbText (float value, int maximumLength = 0);
juce::String db1Text (float value, int maximumLength = 0);
juce::String dbGeneralText (float value, int maximumLength = 0);
juce::String kneeText (float value, int maximumLength = 0);
juce::String noiseText (float value, int maximumLength = 0);
juce::String msText (float value, int maximumLength = 0);
juce::String hzText (float value, int maximumLength = 0);
juce::String hzOffBelowText (float value, float threshold);
juce::String hzOffAboveText (float value, float threshold);
juce::String percentText (float value, int maximumLength = 0);
juce::String bipolarPercentText (float value, int maximumLength = 0);
juce::String ratioText (float value, int maximumLength = 0);
juce::String q2Text (float value, int maximumLength = 0);
juce::String panText (float value, int maximumLength = 0);
juce::String channelText (int value, int maximumLength = 0);

// The choice lists, in index order.
const juce::StringArray& modeChoices();
const juce::StringArray& consoleTypeChoices();
const juce::StringArray& gateModeChoices();
const juce::StringArray& keySourceChoices(); // shared by "gateKey" and "compKey"
const juce::StringArray& compCharChoices();
const juce::StringArray& dsModeChoices();
const juce::StringArray& drvTypeChoices();

// The on/off switch of each reorderable module ("gateOn", "trOn", ...).
const char* moduleSwitchId (ModuleId module) noexcept;

} // namespace orvane
