#pragma once

#include "processor/StripProcessor.h"

#include <string>

namespace orvane::test
{

// Points the per-user application-data folder (HOME and XDG_CONFIG_HOME) at a
// fresh temporary folder for the object's lifetime, so that preset tests never
// touch the real user's presets. Removes the folder afterwards.
class ScopedUserFolder
{
public:
    ScopedUserFolder();
    ~ScopedUserFolder();

    const juce::File& root() const { return folder; }

private:
    juce::File folder;
    std::string oldHome, oldConfig;
    bool hadHome = false, hadConfig = false;
};

// Everything the host would store: the chunk of getStateInformation.
juce::MemoryBlock savedState (StripProcessor& p);

void setPlain (StripProcessor& p, const char* id, float plain);
float plain (const StripProcessor& p, int index);

// Every parameter set to a pseudo-random legal value (seeded), different from its default.
void scrambleParameters (StripProcessor& p, int seed);

// The chunk of an XML text, in the framework's binary form.
juce::MemoryBlock chunkOf (const juce::String& xmlText);
juce::MemoryBlock chunkOf (const juce::XmlElement& xml);

// The XML of a chunk written by getStateInformation.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& chunk);

juce::File fixture (const char* name);

} // namespace orvane::test
