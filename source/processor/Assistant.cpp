#include "StripProcessor.h"

namespace orvane
{

int StripProcessor::startAssistant()
{
    const int state = assistantState.load();
    if (state != 0)
        return state;
    assistantSamples.store (0);
    assistantSeconds.store (0.0);
    return assistantState.exchange (1);
}

juce::String StripProcessor::finishAssistant()
{
    if (assistantState.load() != 1)
        return {};
    assistantState.exchange (0);
    return {};
}

} // namespace orvane
