#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace orvane::render
{

// What a host can learn about one of the plug-in's parameters through VST3 alone:
// its string ID (mapped through the VST3 parameter ID the framework derives from
// it), and its plain range, found by letting the plug-in parse typed values.
struct ParameterInfo
{
    juce::AudioProcessorParameter* parameter = nullptr;
    juce::String id;
    juce::String name;
    juce::String unit;
    // Discrete parameters (switches and choices) are set by index or by their texts.
    bool discrete = false;
    juce::StringArray choices;
    // Continuous parameters: the plain range.
    double minimum = 0.0, maximum = 1.0;
};

// A value resolved for a parameter: the normalised value to send and, when the
// plain value was outside the range, a warning.
struct ResolvedValue
{
    float normalised = 0.0f;
    juce::String warning;
};

// The loaded plug-in seen as a host sees it: parameters by ID, factory presets
// (the host's programs), and the state chunk with the preset file's XML inside.
class HostedStrip
{
public:
    explicit HostedStrip (juce::AudioPluginInstance& instance);

    juce::AudioPluginInstance& plugin() noexcept { return instance; }

    // The parameters in the host's order that carry one of the strip's IDs.
    const std::vector<ParameterInfo>& parameters();
    // Null when the ID names no parameter.
    const ParameterInfo* findParameter (const juce::String& id);
    // Plain value text (a number, optionally followed by the unit, or for switches and
    // choices an index or a choice's name) to a normalised value; false with a one-line
    // error when the text cannot be read.
    bool resolve (const ParameterInfo& info, const juce::String& text, ResolvedValue& result, juce::String& error);

    juce::StringArray programNames();
    // Index of the program named by text (its name, any case, or its index); -1 when none.
    int findProgram (const juce::String& text);
    // Applies the program at once, so that settings made afterwards are not undone by a
    // program change still on its way to the plug-in's audio side.
    void selectProgram (int index, double sampleRate, int blockSize);

    // The plug-in's own state as XML (root "Orvane"), read from and written to the
    // host's state chunk. Reading makes the plug-in take pending parameter changes first.
    std::unique_ptr<juce::XmlElement> readState (juce::String& error);
    bool writeState (const juce::XmlElement& state, juce::String& error);

    // A VST3 preset file (.vstpreset) as hosts save them.
    bool loadVst3Preset (const juce::MemoryBlock& data, juce::String& error);
    juce::MemoryBlock saveVst3Preset();

private:
    void deliverPendingChanges (double sampleRate, int blockSize);
    void findRange (ParameterInfo& info) const;
    float parse (const ParameterInfo& info, double plain) const;

    juce::AudioPluginInstance& instance;
    std::vector<ParameterInfo> infos;
    bool scanned = false;
};

} // namespace orvane::render
