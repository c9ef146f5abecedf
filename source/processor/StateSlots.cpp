#include "FactoryPresets.h"
#include "StateXml.h"
#include "StripProcessor.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace orvane
{

namespace
{
    // Position of a child in a saved tree: PARAM children in parameter-layout
    // order (the framework keeps them in ID order), anything else after them.
    int layoutPosition (const juce::ValueTree& child)
    {
        struct Hash
        {
            size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
        };
        static const auto positions = []
        {
            std::unordered_map<juce::String, int, Hash> map;
            for (int i = 0; i < numParameters; ++i)
                map[parameterIds[i]] = i;
            return map;
        }();

        if (! child.hasType (StateKeys::param))
            return numParameters;
        const auto found = positions.find (child.getProperty (StateKeys::id).toString());
        return found != positions.end() ? found->second : numParameters;
    }

    void sortIntoLayoutOrder (juce::ValueTree& tree)
    {
        std::vector<std::pair<int, juce::ValueTree>> children;
        for (const auto& child : tree)
            children.emplace_back (layoutPosition (child), child);
        std::stable_sort (children.begin(), children.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

        tree.removeAllChildren (nullptr);
        for (auto& [position, child] : children)
            tree.appendChild (child, nullptr);
    }

    void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type)
    {
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i).hasType (type))
                tree.removeChild (i, nullptr);
    }

    // A value that is not a finite number (text, "nan", "inf") would reach the
    // parameters as NaN or as an arbitrary clamp; without it the parameter takes
    // its default, as for a missing value.
    void dropValuesThatAreNotNumbers (juce::ValueTree& tree)
    {
        for (auto child : tree)
            if (const auto* value = child.getPropertyPointer (StateKeys::value))
                if (! isFiniteNumber (*value))
                    child.removeProperty (StateKeys::value, nullptr);
    }
} // namespace

juce::ValueTree StripProcessor::makeStateTree()
{
    auto tree = parameters.copyState();
    tree.setProperty (StateKeys::order, juce::String (formatOrder (getModuleOrder())), nullptr);
    removeChildrenOfType (tree, StateKeys::otherSlot);
    sortIntoLayoutOrder (tree);
    return tree;
}

void StripProcessor::loadStateTree (const juce::ValueTree& tree)
{
    // Only settings trees: the live state must keep its type, or the next saved
    // chunk would be refused when it comes back.
    if (! tree.hasType (parameters.state.getType()))
        return;

    auto copy = tree.createCopy();
    removeChildrenOfType (copy, StateKeys::otherSlot);
    dropValuesThatAreNotNumbers (copy);

    parameters.replaceState (copy);

    // The tree says what each parameter now holds. The framework writes a value
    // into it only when the parameter changes, so a value the restore left out
    // (missing, or not a number: now the default) or one the parameter clamped or
    // snapped to the one it already held would otherwise be saved again as it came.
    for (auto child : parameters.state)
    {
        if (! child.hasType (StateKeys::param))
            continue;
        if (auto* raw = parameters.getRawParameterValue (child.getProperty (StateKeys::id).toString()))
        {
            const float held = raw->load();
            if (! child.hasProperty (StateKeys::value) || (float) child.getProperty (StateKeys::value) != held)
                child.setProperty (StateKeys::value, held, nullptr);
        }
    }

    setModuleOrder (parseOrder (copy.getProperty (StateKeys::order).toString().toStdString()));
}

void StripProcessor::selectSlot (int slot)
{
    const int s = juce::jlimit (0, 1, slot);
    if (s == activeSlot)
        return;

    auto current = makeStateTree();
    // The first switch has nothing to load: the sound stays and is filed as the slot left behind.
    if (otherSlot.isValid())
        loadStateTree (otherSlot);
    otherSlot = current;
    activeSlot = s;
}

void StripProcessor::copyToOtherSlot()
{
    otherSlot = makeStateTree();
}

void StripProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = makeStateTree();
    tree.setProperty (StateKeys::program, currentProgram, nullptr);
    tree.setProperty (StateKeys::presetName, currentPresetName, nullptr);
    tree.setProperty (StateKeys::slot, activeSlot, nullptr);

    if (otherSlot.isValid())
    {
        juce::ValueTree holder (StateKeys::otherSlot);
        holder.appendChild (otherSlot.createCopy(), nullptr);
        tree.appendChild (holder, nullptr);
    }

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void StripProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateChunk (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return;

    const auto tree = settingsTreeFromXml (*xml);
    if (! tree.isValid())
        return;

    // A program outside the factory table names no program at all.
    const int program = readIntProperty (tree, StateKeys::program, 0);
    currentProgram = program >= -1 && program < numFactoryPresets ? program : -1;
    currentPresetName = tree.getProperty (StateKeys::presetName, "Default").toString();
    activeSlot = juce::jlimit (0, 1, readIntProperty (tree, StateKeys::slot, 0));

    otherSlot = {};
    const auto holder = tree.getChildWithName (StateKeys::otherSlot);
    if (holder.getNumChildren() > 0 && holder.getChild (0).hasType (parameters.state.getType()))
        otherSlot = holder.getChild (0).createCopy();

    loadStateTree (tree);
}

} // namespace orvane
