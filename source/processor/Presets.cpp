#include "StripProcessor.h"

namespace orvane
{

int StripProcessor::getNumPrograms() { return 1; }
int StripProcessor::getCurrentProgram() { return currentProgram; }
void StripProcessor::setCurrentProgram (int index) { applyFactoryPreset (index); }
const juce::String StripProcessor::getProgramName (int index) { return index == 0 ? "Default" : ""; }

void StripProcessor::applyFactoryPreset (int index)
{
    if (index != 0)
        return;
    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    setModuleOrder (defaultOrder());
}

bool StripProcessor::savePresetFile (const juce::String&) { return false; }
bool StripProcessor::loadPresetFile (const juce::File&) { return false; }

} // namespace orvane
