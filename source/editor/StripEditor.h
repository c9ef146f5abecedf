#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvane
{

class StripProcessor;

// The plug-in window. Until the strip's own editor exists this is the
// framework's generic parameter editor over all 70 parameters.
juce::AudioProcessorEditor* createStripEditor (StripProcessor& processor);

} // namespace orvane
