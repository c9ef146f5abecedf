#include "FactoryPresets.h"
#include "StateXml.h"
#include "StripProcessor.h"

namespace orvane
{

namespace
{
    const char* const presetExtension = ".orvane";

    // The file name for a preset name (already trimmed): the framework's legal
    // file-name form, without control characters, which Windows does not allow,
    // and never one of the device names Windows reserves whatever the extension
    // (writing "AUX.orvane" there would report success and keep nothing).
    juce::String presetFileName (const juce::String& name)
    {
        juce::String controls;
        for (juce::juce_wchar c = 1; c < 32; ++c)
            controls << juce::String::charToString (c);
        controls << juce::String::charToString (127);

        auto fileName = juce::File::createLegalFileName (name).removeCharacters (controls);
        if (fileName.isEmpty())
            return {};

        static const char* const reserved[] = { "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
        const auto stem = fileName.upToFirstOccurrenceOf (".", false, false).trimEnd();
        for (auto* device : reserved)
            if (stem.equalsIgnoreCase (device))
                return "_" + fileName;

        return fileName;
    }
} // namespace

int StripProcessor::getNumPrograms()
{
    return numFactoryPresets;
}

int StripProcessor::getCurrentProgram()
{
    return currentProgram.load();
}

void StripProcessor::setCurrentProgram (int index)
{
    applyFactoryPreset (index);
}

const juce::String StripProcessor::getProgramName (int index)
{
    if ((unsigned int) index >= (unsigned int) numFactoryPresets)
        return {};
    return factoryPresets()[(size_t) index].name;
}

void StripProcessor::applyFactoryPreset (int index)
{
    if ((unsigned int) index >= (unsigned int) numFactoryPresets)
        return;

    const auto& preset = factoryPresets()[(size_t) index];
    // Held throughout: a save on another thread sees the whole preset or none of it.
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    currentProgram.store (index);
    setCurrentPresetName (preset.name);

    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    for (const auto& [id, value] : preset.values)
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value)); // snaps to the legal values

    setModuleOrder (preset.order.isNotEmpty() ? parseOrder (preset.order.toStdString()) : defaultOrder());
}

bool StripProcessor::savePresetFile (const juce::String& name)
{
    const auto trimmed = name.trim();
    const auto fileName = presetFileName (trimmed);
    if (fileName.isEmpty())
        return false;

    const auto folder = presetFolder();
    if (folder.getFullPathName().isEmpty() || folder.createDirectory().failed() || ! folder.isDirectory())
        return false;

    // Joined by hand: getChildFile would read a name starting with '~' as another user's home folder.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + fileName + presetExtension);
    if (file.getParentDirectory() != folder)
        return false;

    // The settings written and the name they then go by belong together.
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    auto tree = makeStateTree();
    tree.setProperty (StateKeys::presetName, trimmed, nullptr);
    const auto xml = tree.createXml();
    if (xml == nullptr || ! xml->writeTo (file))
        return false;

    setCurrentPresetName (trimmed);
    return true;
}

bool StripProcessor::loadPresetFile (const juce::File& file)
{
    const auto size = file.getSize();
    if (! file.existsAsFile() || size <= 0 || size > maxPresetFileBytes)
        return false;

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return false;

    const auto xml = parseSettingsXml (decodeText (data.getData(), data.getSize()));
    if (xml == nullptr || ! xml->hasTagName (StateKeys::settings.toString()))
        return false;

    const auto tree = settingsTreeFromXml (*xml);
    if (! tree.isValid())
        return false;

    // A file without a name of its own (or with a blank one) is known by its file name.
    const auto storedName = tree.getProperty (StateKeys::presetName).toString();
    const auto name = storedName.trim().isNotEmpty() ? storedName : file.getFileNameWithoutExtension();

    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    loadStateTree (tree);
    setCurrentPresetName (name);
    currentProgram.store (-1);
    return true;
}

juce::String StripProcessor::getCurrentPresetName() const
{
    const std::lock_guard<std::mutex> lock (presetNameLock);
    return currentPresetName;
}

void StripProcessor::setCurrentPresetName (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (presetNameLock);
    currentPresetName = name;
}

} // namespace orvane
