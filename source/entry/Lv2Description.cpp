/*
 * Rewrites the LV2 description that the framework's helper left beside the library, then adds
 * presets. mendDsp loads dsp.ttl, cuts each parameter's property statement and the patch lists,
 * and makes the message ports and three features optional. It then checks that the framework's
 * highest port index ends just before firstParameterPort, and inserts one control input port per
 * parameter ahead of the port list's end. mendManifest then links each factory preset to
 * presets.ttl, which it writes with the port values read after switching to that program. Every
 * textual match is checked, and the first mismatch prints to the error stream and returns false;
 * dsp.ttl is already rewritten by the time the manifest is read.
 */
#include "Lv2Description.h"

#include "FrameworkVersion.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <charconv>
#include <iostream>
#include <map>
#include <memory>

// Defined by the plug-in; describeControlPorts owns what it returns through a unique_ptr.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace orvane::entry
{

int firstParameterPort (const juce::AudioProcessor& processor)
{
    // The five are the framework's control input, control output, latency, free-wheeling and
    // enabled ports. For example, a stereo main input with a stereo side-chain and a stereo output
    // gives 4 + 2 + 5 = 11.
    return processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels() + 5;
}

namespace
{
    // Shortest text that reads back as the same float, whatever the process's locale, and
    // always a decimal: hosts take a whole number in Turtle for an integer value, and some
    // refuse a preset's port value that is not a float.
    juce::String number (float value)
    {
        // With no format given, to_chars writes the shortest round-trip form and does not end it
        // with a zero, so the length comes from result.ptr. For example, 1.0f is written as "1"
        // and returned as "1.0", while 0.5f and 1e+20 are kept as they are.
        char text[32];
        const auto result = std::to_chars (text, text + sizeof (text), value);
        juce::String written (text, (size_t) (result.ptr - text));
        return written.containsAnyOf (".e") ? written : written + ".0";
    }

    juce::String quoted (const juce::String& text)
    {
        // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes
        // are not doubled again. For example, a"b becomes "a\"b".
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    // The unit a host may show beside the value, from the parameter's label.
    juce::String unitOf (const juce::String& label)
    {
        // The label must match exactly: "kHz" or "dB " gets no unit line, because the empty result
        // skips it.
        static const std::map<juce::String, juce::String> units {
            { "dB", "units:db" }, { "Hz", "units:hz" }, { "ms", "units:ms" }, { "%", "units:pc" }, { "s", "units:s" },
        };
        const auto found = units.find (label);
        return found != units.end() ? found->second : juce::String();
    }

    // The framework's symbol of each parameter's group, which it declares as a port group.
    std::map<const juce::AudioProcessorParameter*, juce::String> groupSymbols (const juce::AudioProcessor& processor)
    {
        std::map<const juce::AudioProcessorParameter*, juce::String> symbols;
        // Only top-level groups are listed, but each one's parameters are collected recursively,
        // so a parameter in a nested group takes its top-level group's symbol. Parameters at the
        // tree's root get no entry.
        for (const auto* group : processor.getParameterTree().getSubgroups (false))
            for (const auto* parameter : group->getParameters (true))
                symbols[parameter] = "paramgroup_" + group->getID();
        return symbols;
    }

    juce::String describePort (const juce::AudioProcessorParameter& parameter, int index, const juce::String& group)
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter);
        const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter);
        const auto* floating = dynamic_cast<const juce::AudioParameterFloat*> (&parameter);
        jassert (withId != nullptr && ranged != nullptr);
        const auto& range = ranged->getNormalisableRange();
        const bool isSwitch = parameter.isBoolean();
        // Switches and choices count as integers along with AudioParameterInt.
        const bool isInteger = isSwitch || choice != nullptr || dynamic_cast<const juce::AudioParameterInt*> (&parameter) != nullptr;

        juce::String port;
        port << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
             << "\t\tlv2:index " << index << " ;\n"
             << "\t\tlv2:symbol " << quoted (withId->paramID) << " ;\n"
             << "\t\tlv2:name " << quoted (parameter.getName (1024)) << " ;\n";
        if (group.isNotEmpty())
            port << "\t\tpg:group plug:" << group << " ;\n";
        // The default is stored normalised, so it is converted to the plain units that the minimum
        // and maximum use.
        port << "\t\tlv2:default " << number (ranged->convertFrom0to1 (parameter.getDefaultValue())) << " ;\n"
             << "\t\tlv2:minimum " << number (range.start) << " ;\n"
             << "\t\tlv2:maximum " << number (range.end) << " ;\n";
        if (const auto unit = unitOf (parameter.getLabel()); unit.isNotEmpty())
            port << "\t\tunits:unit " << unit << " ;\n";

        juce::StringArray properties;
        if (isSwitch)
            properties.add ("lv2:toggled");
        if (isInteger)
            properties.add ("lv2:integer");
        if (choice != nullptr)
            properties.add ("lv2:enumeration");
        // Skewed towards the low end over a range above zero (frequencies, times, ratio, Q).
        if (floating != nullptr && range.skew < 1.0f && range.start > 0.0f)
            properties.add ("pprop:logarithmic");
        if (! parameter.isAutomatable())
            properties.add ("pprop:notAutomatic");
        if (! properties.isEmpty())
            port << "\t\tlv2:portProperty " << properties.joinIntoString (" , ") << " ;\n";

        // Each choice's value is its index. For example, "Off", "On" and "Auto" get 0.0, 1.0 and
        // 2.0.
        if (choice != nullptr)
        {
            port << "\t\tlv2:scalePoint ";
            for (int k = 0; k < choice->choices.size(); ++k)
                port << (k > 0 ? " , " : "") << "[\n\t\t\trdfs:label " << quoted (choice->choices[k]) << " ;\n\t\t\trdf:value " << number ((float) k)
                     << "\n\t\t]";
            port << " ;\n";
        }
        // The text has no opening bracket: mendDsp puts "\t] , [" before it, which closes the
        // previous port's node.
        return port;
    }

    // Cuts from `from` to the end of the statement or list item that ends with `end`, both
    // included; false when either is missing.
    bool cut (juce::String& text, const juce::String& from, const juce::String& end)
    {
        // Only the first occurrence of `from` is cut. `end` is searched from there, so the
        // statement's own end is found, and with " .\n\n" the blank line after it goes too.
        const int start = text.indexOf (from);
        if (start < 0)
            return false;
        const int stop = text.indexOf (start, end);
        if (stop < 0)
            return false;
        text = text.substring (0, start) + text.substring (stop + end.length());
        return true;
    }

    bool fail (const juce::String& what)
    {
        std::cerr << "Orvane LV2 description: " << what << '\n';
        return false;
    }

    // Replaces what, which must be in the text exactly count times.
    bool replace (juce::String& text, const juce::String& what, const juce::String& with, int count, const juce::File& file)
    {
        int found = 0;
        // Non-overlapping occurrences are counted first because replace changes every one of them;
        // the count check makes sure the number changed is the number expected.
        for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + what.length(), what))
            ++found;
        if (found != count)
            return fail ("'" + what.trim() + "' found " + juce::String (found) + " times in " + file.getFullPathName());
        text = text.replace (what, with);
        return true;
    }

    bool mendDsp (const juce::File& file, juce::AudioProcessor& processor)
    {
        auto text = file.loadFileAsString();
        const auto groups = groupSymbols (processor);
        const auto& parameters = processor.getParameters();

        // The properties and the plug-in's lists of them go: hosts would list each parameter twice.
        for (const auto* parameter : parameters)
        {
            const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
            // A parameter without an ID also fails here, so every parameter must have had a
            // property statement.
            if (withId == nullptr || ! cut (text, "plug:" + withId->paramID + "\n\ta lv2:Parameter ;\n", " .\n\n"))
                return fail ("no property statement for a parameter in " + file.getFullPathName());
        }
        // The list's items are removed along with its head, up to the first " ;\n" after it.
        for (const juce::String list : { "\tpatch:writable\n", "\tpatch:readable\n" })
            if (! cut (text, list, " ;\n"))
                return fail ("no " + list.trim() + " in " + file.getFullPathName());

        // Hosts that know only audio and control ports (lilv's file processor, simple racks)
        // may leave the message ports unconnected and give no URID map, options or
        // block-length promise: the entry stands in for each (Lv2Entry.cpp).
        const bool optional =
            replace (text, "\t\tlv2:designation lv2:control ;\n", "\t\tlv2:designation lv2:control ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n",
                     2, file)
            && replace (text, "\tlv2:requiredFeature\n\t\turid:map ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n", "", 1, file)
            && replace (text, "\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ;\n",
                        "\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ,\n\t\turid:map ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n", 1,
                        file);
        if (! optional)
            return false;

        // The ports follow the framework's last one, which closes the plug-in's port list.
        const juce::String lastPortEnd = "\t] ;\n\topts:supportedOption";
        const int at = text.indexOf (lastPortEnd);
        if (at < 0 || text.indexOf (at + 1, lastPortEnd) >= 0)
            return fail ("the end of the port list not found once in " + file.getFullPathName());

        // Every "lv2:index " is scanned and the largest value kept. The substring skips its 10
        // characters, and getIntValue reads the digits that follow. A mismatch means the
        // framework's ports are not laid out as firstParameterPort counts them.
        int highestIndex = -1;
        for (int from = text.indexOf ("lv2:index "); from >= 0; from = text.indexOf (from + 1, "lv2:index "))
            highestIndex = std::max (highestIndex, text.substring (from + 10).getIntValue());
        const int first = firstParameterPort (processor);
        if (highestIndex + 1 != first)
            return fail ("the framework's ports end at " + juce::String (highestIndex) + ", expected " + juce::String (first - 1));

        juce::String ports;
        for (int i = 0; i < parameters.size(); ++i)
        {
            const auto group = groups.find (parameters[i]);
            // Ports follow the processor's parameter order from index `first`, which matches the
            // order the entry reads them in; a parameter outside any group gets no pg:group line.
            ports << "\t] , [\n" << describePort (*parameters[i], first + i, group != groups.end() ? group->second : juce::String());
        }
        // The last new port is closed by the framework's own "\t] ;" at `at`.
        text = text.substring (0, at) + ports + text.substring (at);
        return file.replaceWithText (text, false, false, "\n");
    }

    bool mendManifest (const juce::File& manifest, juce::AudioProcessor& processor)
    {
        auto text = manifest.loadFileAsString();
        juce::String presets;
        presets << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                   "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";

        const auto& parameters = processor.getParameters();
        for (int program = 0; program < processor.getNumPrograms(); ++program)
        {
            // Preset URIs count from 1, while the program number in the framework's state counts
            // from 0.
            const juce::String uri = JucePlugin_LV2URI ":preset" + juce::String (program + 1);
            const juce::String state = "\tstate:state [ <" JucePlugin_LV2URI ":Program> \"" + juce::String (program) + "\"^^xsd:int ; ]";
            const int at = text.indexOf ("<" + uri + ">\n");
            const int stateAt = at < 0 ? -1 : text.indexOf (at, state + " .\n");
            if (stateAt < 0)
                return fail ("no preset " + uri + " with its program in " + manifest.getFullPathName());
            const int end = stateAt + state.length();
            // The seeAlso goes before the statement's closing " .\n". For example, "^^xsd:int ; ]
            // .\n" becomes "^^xsd:int ; ] ;\n\trdfs:seeAlso <presets.ttl> .\n".
            text = text.substring (0, end) + " ;\n\trdfs:seeAlso <presets.ttl>" + text.substring (end);

            // Values are read after switching to the program; the processor is left at the last
            // program, which does not matter because it is discarded afterwards.
            processor.setCurrentProgram (program);
            presets << "\n<" << uri << ">\n\tlv2:port ";
            for (int i = 0; i < parameters.size(); ++i)
            {
                const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameters[i]);
                const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameters[i]);
                if (withId == nullptr || ranged == nullptr)
                    return fail ("a parameter without an ID or range");
                presets << (i > 0 ? " , " : "") << "[\n\t\tlv2:symbol " << quoted (withId->paramID) << " ;\n\t\tpset:value "
                        << number (ranged->convertFrom0to1 (parameters[i]->getValue())) << "\n\t]";
            }
            presets << " .\n";
        }
        // presets.ttl is written only if the manifest was written.
        return manifest.replaceWithText (text, false, false, "\n")
               && manifest.getSiblingFile ("presets.ttl").replaceWithText (presets, false, false, "\n");
    }
} // namespace

bool describeControlPorts (const char* libraryPath)
{
    // The framework's initialiser is declared before the processor, so it outlives it.
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::String path = juce::CharPointer_UTF8 (libraryPath);
    // A relative path is taken from the working directory.
    const auto library = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File::getCurrentWorkingDirectory().getChildFile (path);

    // Made as the framework's LV2 client makes its instances, so the ports number alike.
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    if (processor == nullptr)
        return fail ("no processor");
    // This makes every bus, the side-chain included, count in the channel totals that
    // firstParameterPort and the framework's port numbering use.
    processor->enableAllBuses();
    return mendDsp (library.getSiblingFile ("dsp.ttl"), *processor) && mendManifest (library.getSiblingFile ("manifest.ttl"), *processor);
}

} // namespace orvane::entry
