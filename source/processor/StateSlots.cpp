#include "StripProcessor.h"

namespace orvane
{

juce::ValueTree StripProcessor::makeStateTree()
{
    auto tree = parameters.copyState();
    tree.setProperty ("order", juce::String (formatOrder (getModuleOrder())), nullptr);
    return tree;
}

void StripProcessor::loadStateTree (const juce::ValueTree& tree)
{
    parameters.replaceState (tree.createCopy());
    setModuleOrder (parseOrder (tree.getProperty ("order").toString().toStdString()));
}

void StripProcessor::selectSlot (int) {}
void StripProcessor::copyToOtherSlot() {}

void StripProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = makeStateTree().createXml())
        copyXmlToBinary (*xml, destData);
}

void StripProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            loadStateTree (juce::ValueTree::fromXml (*xml));
}

} // namespace orvane
