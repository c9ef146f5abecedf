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
    // One lock for the values and the order: a restore on another thread changes both.
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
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
    if (! tree.hasType (StateKeys::settings))
        return;

    auto copy = tree.createCopy();
    removeChildrenOfType (copy, StateKeys::otherSlot);
    dropValuesThatAreNotNumbers (copy);
    // The order is held apart from the tree, and makeStateTree writes it into each
    // saved one. The property stays in the live tree only to keep its place among
    // the others, so that a state saves again to the same bytes; it is never read.
    const auto order = parseOrder (copy.getProperty (StateKeys::order).toString().toStdString());

    // The framework's own lock guards the live tree against its timer, which writes
    // values into it on the message thread; it is only ever copied and replaced.
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    parameters.replaceState (copy);

    // The tree says what each parameter now holds. The framework writes a value
    // into it only when the parameter changes, so a value the restore left out
    // (missing, or not a number: now the default) or one the parameter clamped or
    // snapped to the one it already held would otherwise be saved again as it came.
    // Mended on a copy and put back: the values are those held, so no parameter changes.
    auto held = parameters.copyState();
    bool mended = false;
    for (auto child : held)
    {
        if (! child.hasType (StateKeys::param))
            continue;
        if (auto* raw = parameters.getRawParameterValue (child.getProperty (StateKeys::id).toString()))
        {
            const float value = raw->load();
            if (! child.hasProperty (StateKeys::value) || (float) child.getProperty (StateKeys::value) != value)
            {
                child.setProperty (StateKeys::value, value, nullptr);
                mended = true;
            }
        }
    }
    if (mended)
        parameters.replaceState (held);

    packedOrder.store (packOrder (order));
}

void StripProcessor::selectSlot (int slot)
{
    const int s = juce::jlimit (0, 1, slot);
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    if (s == activeSlot.load())
        return;

    auto current = makeStateTree();
    // The first switch has nothing to load: the sound stays and is filed as the slot left behind.
    if (otherSlot.isValid())
        loadStateTree (otherSlot);
    otherSlot = current;
    activeSlot.store (s);
}

void StripProcessor::copyToOtherSlot()
{
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    otherSlot = makeStateTree();
}

juce::ValueTree StripProcessor::getOtherSlot() const
{
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    return otherSlot.createCopy();
}

void StripProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree tree;
    {
        const std::lock_guard<std::recursive_mutex> lock (stateLock);
        tree = makeStateTree();
        tree.setProperty (StateKeys::program, currentProgram.load(), nullptr);
        tree.setProperty (StateKeys::presetName, getCurrentPresetName(), nullptr);
        tree.setProperty (StateKeys::slot, activeSlot.load(), nullptr);

        if (otherSlot.isValid())
        {
            juce::ValueTree holder (StateKeys::otherSlot);
            holder.appendChild (otherSlot.createCopy(), nullptr);
            tree.appendChild (holder, nullptr);
        }
    }

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void StripProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateChunk (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (StateKeys::settings.toString()))
        return;

    const auto tree = settingsTreeFromXml (*xml);
    if (! tree.isValid())
        return;

    // A program outside the factory table names no program at all.
    const int program = readIntProperty (tree, StateKeys::program, 0);
    juce::ValueTree other;
    const auto holder = tree.getChildWithName (StateKeys::otherSlot);
    if (holder.getNumChildren() > 0 && holder.getChild (0).hasType (StateKeys::settings))
        other = holder.getChild (0).createCopy();

    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    currentProgram.store (program >= -1 && program < numFactoryPresets ? program : -1);
    setCurrentPresetName (tree.getProperty (StateKeys::presetName, "Default").toString());
    activeSlot.store (juce::jlimit (0, 1, readIntProperty (tree, StateKeys::slot, 0)));
    otherSlot = other;
    loadStateTree (tree);
}

} // namespace orvane
