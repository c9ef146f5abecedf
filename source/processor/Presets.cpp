#include "FactoryPresets.h"
#include "StateXml.h"
#include "StripProcessor.h"

#include <cstring>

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

        // Trimmed again: a character left out may leave a space at either end.
        auto fileName = juce::File::createLegalFileName (name).removeCharacters (controls).trim();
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

juce::File StripProcessor::userPresetFile (const juce::String& name)
{
    const auto fileName = presetFileName (name.trim());
    const auto folder = presetFolder();
    if (fileName.isEmpty() || folder.getFullPathName().isEmpty())
        return {};

    // Joined by hand: getChildFile would read a name starting with '~' as another user's home folder.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + fileName + presetExtension);
    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::String StripProcessor::userPresetName (const juce::File& file)
{
    // Not getFileNameWithoutExtension, which calls ".orvane" itself a name.
    const auto fileName = file.getFileName();
    return fileName.endsWithIgnoreCase (presetExtension) ? fileName.dropLastCharacters ((int) std::strlen (presetExtension))
                                                         : file.getFileNameWithoutExtension();
}

bool StripProcessor::savePresetFile (const juce::String& name)
{
    // The preset is stored under the name its file can hold, inside the file as in
    // its file name, so that the preset box (which lists file names) and the
    // header show one name.
    const auto file = userPresetFile (name);
    if (file == juce::File())
        return false;
    const auto storedName = userPresetName (file);

    const auto folder = file.getParentDirectory();
    if (folder.createDirectory().failed() || ! folder.isDirectory())
        return false;

    // The settings written and the name they then go by belong together.
    const std::lock_guard<std::recursive_mutex> lock (stateLock);
    auto tree = makeStateTree();
    tree.setProperty (StateKeys::presetName, storedName, nullptr);
    const auto xml = tree.createXml();
    if (xml == nullptr || ! xml->writeTo (file))
        return false;

    setCurrentPresetName (storedName);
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

    // Known by its file name, as the preset box lists it (a file renamed by hand, or
    // written before names were stored as their files hold them, may say otherwise
    // inside); only a file named ".orvane" alone goes by the name inside it.
    auto name = userPresetName (file);
    if (name.isEmpty())
    {
        const auto storedName = tree.getProperty (StateKeys::presetName).toString();
        name = storedName.trim().isNotEmpty() ? storedName : file.getFileName();
    }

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
