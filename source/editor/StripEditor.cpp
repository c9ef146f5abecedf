#include "StripEditor.h"

#include "processor/StripProcessor.h"

namespace orvane
{

juce::AudioProcessorEditor* createStripEditor (StripProcessor& processor)
{
    return new juce::GenericAudioProcessorEditor (processor);
}

} // namespace orvane
