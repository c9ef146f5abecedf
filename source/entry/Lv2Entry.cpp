// The LV2 entry points of the plug-in: our own descriptors around the LV2 client of
// the framework (JUCE 7.0.5). Its translation unit is compiled with lv2_descriptor,
// lv2ui_descriptor and createPluginFilter renamed (source/CMakeLists.txt), and the
// bundle's library exports only the two descriptors defined here. Everything is
// forwarded to the framework except what it gets wrong with real hosts:
//
// - An optional side-chain port connected to NULL, which LV2 allows: the framework
//   copies every input without a check and crashes in its first run. The port gets a
//   silent buffer of the prepared size instead, and with both side-chain ports
//   unconnected the processor is told there is no key at all.
// - Parameters: the framework declares them as LV2 properties set through patch
//   messages, which most hosts neither show nor set (they showed every parameter at 0).
//   Each is a control input port instead (Lv2Description.h writes them into the
//   bundle's description at build time): a port's new value sets its parameter at the
//   start of the next run, and the plug-in's own changes reach the host's ports through
//   the editor's port-write function. The framework's patch:Set reports are taken out of
//   its control output, and a message it cut off for want of room ends it.
// - Hosts that know only audio and control ports (lilv's file processor, simple racks):
//   the framework refused to load without a URID map, options with a maximum block
//   length and the bounded-block promise, and wrote its messages through an output port
//   it assumed connected. The entry gives it its own map and options where the host
//   gives none, and stand-in buffers for message ports left unconnected.
// - Activation: the framework ignores it. Hosts deactivate and activate a plug-in before
//   an offline bounce and after restoring a session; each activation now prepares the
//   processor again, as a VST3 host's setActive (true) does, so bounces are identical.
// - Its message thread, which looks for work every millisecond while no editor is
//   open: it waits for its events instead (Lv2MessageThread.h).
// - State restore: the framework decodes the saved text "<length>.<characters>" by first
//   allocating <length> bytes; a damaged length made it allocate without bound or throw
//   out of the host's call. A length that the characters do not back is refused.

#include "FrameworkVersion.h"
#include "Lv2Description.h"
#include "Lv2MessageThread.h"
#include "processor/StripProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The LV2 headers' own iteration macros trip this warning where they are defined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The framework's LV2 client under the names it is compiled with.
extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juceLv2UiDescriptor (uint32_t index);

namespace orvane::entry
{

namespace
{
    constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

    const LV2_Descriptor& framework()
    {
        static const LV2_Descriptor& descriptor = *juceLv2Descriptor (0);
        return descriptor;
    }

    const LV2_State_Interface* frameworkState()
    {
        static const auto* state = static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
        return state;
    }

    // While the framework creates an instance, the processor it makes is noted here.
    thread_local juce::AudioProcessor** processorBeingCreated = nullptr;

    // The instances alive in this process: the message thread is handed back before the last goes.
    std::atomic<int> liveInstances { 0 };

    const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return *feature;
        return nullptr;
    }

    // Whether a saved text "<length>.<characters>" backs its length: the framework keeps the
    // text up to its first zero or the size the host gives, reads <length> as a number and
    // allocates that many bytes, then fills six bits for each character from '+' to 'z'
    // after the first dot. Its own texts are digits, a dot and just enough characters.
    bool stateTextFits (const char* text, size_t size)
    {
        const size_t end = strnlen (text, size);
        size_t i = 0;
        uint64_t length = 0;
        for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
        {
            length = length * 10 + (uint64_t) (text[i] - '0');
            if (length > (uint64_t) INT32_MAX)
                return false;
        }
        if (i == 0 || i == end || text[i] != '.')
            return false;

        uint64_t characters = 0;
        for (++i; i < end; ++i)
            if (text[i] >= '+' && text[i] <= 'z')
                ++characters;
        return length * 8 <= characters * 6;
    }

    class Lv2Instance
    {
    public:
        Lv2Instance (LV2_Handle innerHandle, juce::AudioProcessor& processorToUse, const LV2_URID_Map& map)
            : inner (innerHandle), processor (processorToUse), strip (dynamic_cast<StripProcessor*> (&processorToUse))
        {
            const auto urid = [&map] (const char* uri) { return map.map (map.handle, uri); };
            atomSequence = urid (LV2_ATOM__Sequence);
            atomObject = urid (LV2_ATOM__Object);
            atomBlank = urid (LV2_ATOM__Blank);
            atomInt = urid (LV2_ATOM__Int);
            atomString = urid (LV2_ATOM__String);
            atomChunk = urid (LV2_ATOM__Chunk);
            patchSet = urid (LV2_PATCH__Set);
            stateProgram = urid (JucePlugin_LV2URI ":Program");
            stateString = urid (JucePlugin_LV2URI ":StateString");

            // The framework numbers the audio inputs, then the audio outputs, then its
            // control input and output, latency, free-wheeling and enabled ports; the
            // parameters' ports follow. The inputs after the main bus are the side-chain.
            numInputs = (uint32_t) processor.getTotalNumInputChannels();
            numOutputs = (uint32_t) processor.getTotalNumOutputChannels();
            firstSideChainPort = (uint32_t) std::min (processor.getTotalNumInputChannels(), processor.getChannelCountOfBus (true, 0));
            controlInPort = numInputs + numOutputs;
            controlOutPort = controlInPort + 1;
            firstParameter = (uint32_t) firstParameterPort (processor);
            hostAudio.assign (controlInPort, nullptr);
            sideChainConnected.assign (numInputs - firstSideChainPort, false);
            silence.assign ((size_t) std::max (1, processor.getBlockSize()), 0.0f);
            scratchOutput.assign (4096, 0);
            emptyInput.atom = { sizeof (LV2_Atom_Sequence_Body), atomSequence };
            emptyInput.body = { 0, 0 };

            for (auto* parameter : processor.getParameters())
            {
                Parameter p;
                p.parameter = parameter;
                p.ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
                p.toggled = parameter->isBoolean();
                p.known = parameter->getValue();
                parameters.push_back (p);
            }
            told = std::make_unique<Told[]> (parameters.size());
            portsAtRestore = std::make_unique<std::atomic<float>[]> (parameters.size());

            // A host may leave an optional port alone altogether: silent until it connects one.
            for (uint32_t port = firstSideChainPort; port < numInputs; ++port)
                connect (port, nullptr);
            connect (controlInPort, nullptr);
            connect (controlOutPort, nullptr);
        }

        ~Lv2Instance()
        {
            if (--liveInstances == 0)
                handBackMessageThread();
            framework().cleanup (inner);
        }

        void connect (uint32_t port, void* data)
        {
            // The parameters' ports are ours alone: the framework knows nothing of them.
            if (port >= firstParameter)
            {
                if (port - firstParameter < parameters.size())
                    parameters[port - firstParameter].port = static_cast<const float*> (data);
                return;
            }

            if (port < controlInPort)
                hostAudio[port] = data;

            if (port >= firstSideChainPort && port < numInputs)
            {
                sideChainConnected[port - firstSideChainPort] = data != nullptr;
                framework().connect_port (inner, port, data != nullptr ? data : silence.data());
                if (strip != nullptr)
                    strip->setSideChainConnected (std::find (sideChainConnected.begin(), sideChainConnected.end(), true) !=
                                                  sideChainConnected.end());
                return;
            }

            // The message ports are optional: the framework reads and writes through
            // stand-ins for those the host leaves unconnected.
            if (port == controlInPort)
            {
                controlInput = static_cast<const LV2_Atom_Sequence*> (data);
                framework().connect_port (inner, port, frameworkInput());
                return;
            }
            if (port == controlOutPort)
            {
                controlOutput = static_cast<LV2_Atom_Sequence*> (data);
                framework().connect_port (inner, port, frameworkOutput());
                return;
            }
            framework().connect_port (inner, port, data);
        }

        void activate()
        {
            // The ports' values before the processor is prepared: a run starts at them, not
            // on a ramp from the previous values.
            followPorts();
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.prepareToPlay (processor.getSampleRate(), processor.getBlockSize());
            }
            framework().activate (inner);
        }

        void deactivate()
        {
            framework().deactivate (inner);
            processor.releaseResources();
        }

        void run (uint32_t numSamples)
        {
            followPorts();
            // The host states its buffer's room in the output's size before each run; the
            // framework takes that as the whole buffer, header included, and so does the entry.
            const uint32_t room = controlOutput != nullptr ? controlOutput->atom.size : 0;
            if (controlOutput == nullptr)
                clearScratch();
            runFramework (numSamples);
            if (controlOutput != nullptr && controlOutput->atom.type == atomSequence)
                keepFrameworkMessages (room);
            noteOwnChanges();
        }

        LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags, const LV2_Feature* const* features)
        {
            return frameworkState()->save (inner, store, handle, flags, features);
        }

        LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                                  const LV2_Feature* const* features)
        {
            size_t size = 0;
            uint32_t type = 0, valueFlags = 0;
            // A program number is applied by the processor, which ignores one out of range.
            const void* program = retrieve (handle, stateProgram, &size, &type, &valueFlags);
            if (program == nullptr || type != atomInt || size != sizeof (int32_t))
            {
                const void* text = retrieve (handle, stateString, &size, &type, &valueFlags);
                if (text != nullptr && type == atomString && ! stateTextFits (static_cast<const char*> (text), size))
                    return LV2_STATE_ERR_UNKNOWN;
            }
            const auto status = frameworkState()->restore (inner, retrieve, handle, flags, features);
            // The restored settings hold until a port moves from where it stood at the restore:
            // a session saved before the parameters were ports has only the defaults in them.
            // What the host writes afterwards (a preset's port values, its own controls) applies.
            if (status == LV2_STATE_SUCCESS)
            {
                for (size_t i = 0; i < parameters.size(); ++i)
                    portsAtRestore[i].store (parameters[i].port != nullptr ? *parameters[i].port : std::numeric_limits<float>::quiet_NaN(),
                                             std::memory_order_relaxed);
                adoptPorts.store (true, std::memory_order_release);
            }
            return status;
        }

        // On the editor's thread: each value the plug-in set itself that the host's port has
        // not taken since, and that was not handed over in an earlier call with these states,
        // handed to write (port index, plain value).
        template <typename Write>
        void forEachOwnChange (std::vector<uint32_t>& seen, Write&& write) const
        {
            seen.resize (parameters.size(), 0);
            for (size_t i = 0; i < parameters.size(); ++i)
            {
                const auto state = told[i].state.load (std::memory_order_acquire);
                if (state == seen[i])
                    continue;
                seen[i] = state;
                if ((state & Told::owed) != 0)
                    write (firstParameter + (uint32_t) i, told[i].value.load (std::memory_order_relaxed));
            }
        }

        const LV2_Handle inner;

    private:
        struct Parameter
        {
            juce::AudioProcessorParameter* parameter = nullptr;
            const juce::RangedAudioParameter* ranged = nullptr;
            const float* port = nullptr;
            bool toggled = false;
            float lastPort = std::numeric_limits<float>::quiet_NaN(); // the port's value last read
            float known = 0.0f;                                       // the normalised value after that
        };

        // The plug-in's own changes, for the editor to pass on to the host's ports. Written by
        // the audio thread only: the state counts changes in steps of two, and its lowest bit
        // says whether the latest is owed to the host (a port that moved since takes it back).
        struct Told
        {
            static constexpr uint32_t owed = 1, step = 2;
            std::atomic<float> value { 0.0f };
            std::atomic<uint32_t> state { 0 };

            void note (float plain) noexcept
            {
                value.store (plain, std::memory_order_relaxed);
                state.store (((state.load (std::memory_order_relaxed) | owed) + step), std::memory_order_release);
            }

            void settle() noexcept
            {
                const auto current = state.load (std::memory_order_relaxed);
                if ((current & owed) != 0)
                    state.store ((current & ~owed) + step, std::memory_order_release);
            }
        };

        float plainValue (const Parameter& p) const noexcept
        {
            const float normalised = p.parameter->getValue();
            return p.ranged != nullptr ? p.ranged->convertFrom0to1 (normalised) : normalised;
        }

        // A port's value in the parameter's normalised range: switches are on above zero, as
        // LV2 has it; values out of range are clamped (the range's conversion clamps).
        float normalisedFromPort (const Parameter& p, float plain) const noexcept
        {
            if (p.toggled)
                return plain > 0.0f ? 1.0f : 0.0f;
            return p.ranged != nullptr ? p.ranged->convertTo0to1 (plain) : juce::jlimit (0.0f, 1.0f, plain);
        }

        // Each port whose value moved since the last run sets its parameter, as automation
        // does; a value that is not a number is held. After a state restore, a port moves
        // when it differs from its value at the restore.
        void followPorts() noexcept
        {
            if (adoptPorts.exchange (false, std::memory_order_acquire))
                for (size_t i = 0; i < parameters.size(); ++i)
                    parameters[i].lastPort = portsAtRestore[i].load (std::memory_order_relaxed);

            for (size_t i = 0; i < parameters.size(); ++i)
            {
                auto& p = parameters[i];
                if (p.port == nullptr)
                    continue;
                const float value = *p.port;
                if (! std::isfinite (value) || value == p.lastPort)
                    continue;
                p.lastPort = value;
                told[i].settle();
                const float normalised = normalisedFromPort (p, value);
                if (normalised != p.parameter->getValue())
                    p.parameter->setValueNotifyingHost (normalised);
                p.known = p.parameter->getValue();
            }
        }

        // Values that moved without the ports (the editor, the preset box, A/B, the assistant,
        // a restored state) are noted for the editor to write to the host's ports.
        void noteOwnChanges() noexcept
        {
            for (size_t i = 0; i < parameters.size(); ++i)
            {
                auto& p = parameters[i];
                const float normalised = p.parameter->getValue();
                if (normalised == p.known)
                    continue;
                p.known = normalised;
                told[i].note (plainValue (p));
            }
        }

        void runFramework (uint32_t numSamples)
        {
            const bool substituting = std::find (sideChainConnected.begin(), sideChainConnected.end(), false) != sideChainConnected.end();
            if (numSamples <= silence.size() || ! substituting)
            {
                framework().run (inner, numSamples);
                return;
            }

            // A host running more samples than it announced while a side-chain port is
            // unconnected: the silent buffer holds only the announced number, so the block
            // goes through in pieces of that size. The framework's messages from the later
            // pieces go to scratch.
            const auto piece = (uint32_t) silence.size();
            for (uint32_t start = 0; start < numSamples; start += piece)
            {
                for (uint32_t port = 0; port < controlInPort; ++port)
                    if (hostAudio[port] != nullptr)
                        framework().connect_port (inner, port, static_cast<float*> (hostAudio[port]) + start);
                if (start > 0)
                {
                    clearScratch();
                    framework().connect_port (inner, controlInPort, &emptyInput);
                    framework().connect_port (inner, controlOutPort, scratchOutput.data());
                }
                framework().run (inner, std::min (piece, numSamples - start));
            }
            for (uint32_t port = 0; port < controlInPort; ++port)
                if (hostAudio[port] != nullptr)
                    framework().connect_port (inner, port, hostAudio[port]);
            framework().connect_port (inner, controlInPort, frameworkInput());
            framework().connect_port (inner, controlOutPort, frameworkOutput());
        }

        void* frameworkInput() noexcept
        {
            return controlInput != nullptr ? const_cast<LV2_Atom_Sequence*> (controlInput) : &emptyInput;
        }

        void* frameworkOutput() noexcept
        {
            return controlOutput != nullptr ? static_cast<void*> (controlOutput) : scratchOutput.data();
        }

        // An empty buffer for the framework's messages that no host reads, its room stated as hosts do.
        void clearScratch() noexcept
        {
            auto* scratch = reinterpret_cast<LV2_Atom*> (scratchOutput.data());
            *scratch = { (uint32_t) (scratchOutput.size() * sizeof (uint64_t)), atomChunk };
        }

        // The framework's messages on the control output: its patch:Set reports of parameters,
        // which are ports now and no properties a host knows, are taken out (hosts complain of
        // each); a message cut off for want of room ends the sequence.
        void keepFrameworkMessages (uint32_t room) noexcept
        {
            auto& sequence = *controlOutput;
            const uint32_t limit = room > sizeof (LV2_Atom) ? room - (uint32_t) sizeof (LV2_Atom) : 0;
            const uint32_t size = std::min (sequence.atom.size, limit);

            auto* const body = reinterpret_cast<uint8_t*> (&sequence.body);
            uint32_t offset = sizeof (LV2_Atom_Sequence_Body), kept = offset;
            while (offset < size)
            {
                auto* event = reinterpret_cast<LV2_Atom_Event*> (body + offset);
                const bool whole =
                    size - offset >= sizeof (LV2_Atom_Event) && size - offset - sizeof (LV2_Atom_Event) >= event->body.size;
                if (! whole)
                    break;
                if (isObject (event->body) && ! wholeObject (reinterpret_cast<const LV2_Atom_Object&> (event->body)))
                    break;
                const uint32_t length = lv2_atom_pad_size ((uint32_t) sizeof (LV2_Atom_Event) + event->body.size);
                if (! isPatchSet (event->body))
                {
                    if (kept != offset)
                        std::memmove (body + kept, event, std::min (length, size - offset));
                    kept += std::min (length, size - offset);
                }
                offset += length;
            }
            sequence.atom.size = std::min (kept, size);
        }

        bool isObject (const LV2_Atom& atom) const noexcept { return atom.type == atomObject || atom.type == atomBlank; }

        bool isPatchSet (const LV2_Atom& atom) const noexcept
        {
            return isObject (atom) && reinterpret_cast<const LV2_Atom_Object&> (atom).body.otype == patchSet;
        }

        // Whether an object and every property of it lies inside it: one cut off for want of
        // room still has its key inside, but not its value.
        static bool wholeObject (const LV2_Atom_Object& object) noexcept
        {
            if (object.atom.size < sizeof (LV2_Atom_Object_Body))
                return false;
            const auto* const properties = reinterpret_cast<const uint8_t*> (&object.body);
            size_t offset = sizeof (LV2_Atom_Object_Body);
            while (offset < object.atom.size)
            {
                if (object.atom.size - offset < sizeof (LV2_Atom_Property_Body))
                    return false;
                const auto& property = *reinterpret_cast<const LV2_Atom_Property_Body*> (properties + offset);
                if (object.atom.size - offset - sizeof (LV2_Atom_Property_Body) < property.value.size)
                    return false;
                offset += lv2_atom_pad_size ((uint32_t) sizeof (LV2_Atom_Property_Body) + property.value.size);
            }
            return true;
        }

        juce::AudioProcessor& processor;
        StripProcessor* const strip;

        LV2_URID atomSequence, atomObject, atomBlank, atomInt, atomString, atomChunk;
        LV2_URID patchSet, stateProgram, stateString;

        uint32_t numInputs = 0, numOutputs = 0, firstSideChainPort = 0, controlInPort = 0, controlOutPort = 0, firstParameter = 0;
        std::vector<void*> hostAudio;
        std::vector<bool> sideChainConnected;
        std::vector<float> silence;
        const LV2_Atom_Sequence* controlInput = nullptr;
        LV2_Atom_Sequence* controlOutput = nullptr;
        LV2_Atom_Sequence emptyInput {};
        std::vector<uint64_t> scratchOutput;

        std::vector<Parameter> parameters;
        std::unique_ptr<Told[]> told;
        std::unique_ptr<std::atomic<float>[]> portsAtRestore; // written by a restore, read by the next run
        std::atomic<bool> adoptPorts { false };
    };

    Lv2Instance& instanceOf (LV2_Handle handle)
    {
        return *static_cast<Lv2Instance*> (handle);
    }

    // For a host that gives no URID map (lilv's file processor gives no features at all):
    // the entry's own, one for the process. Only called outside the audio thread.
    LV2_URID mapOwnUri (LV2_URID_Map_Handle, const char* uri)
    {
        static std::mutex lock;
        static std::vector<std::string> uris;
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = std::find (uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return (LV2_URID) (found - uris.begin() + 1);
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    LV2_URID_Map ownMap { nullptr, mapOwnUri };

    // The longest block a host that announces none is expected to run; longer ones still work.
    int32_t fallbackMaxBlock = 8192;

    LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
    {
        if (frameworkState() == nullptr)
            return nullptr;

        // The framework needs a URID map, the host's options with a maximum block length, and
        // the promise of bounded blocks; a host that gives none of them (simple hosts that know
        // only audio and control ports) gets the entry's own. Its own options come after the
        // host's, so that a maximum the host announces wins.
        const auto* hostMap = findFeature (features, LV2_URID__map);
        const auto& map = hostMap != nullptr && hostMap->data != nullptr ? *static_cast<const LV2_URID_Map*> (hostMap->data) : ownMap;
        std::vector<LV2_Options_Option> options;
        if (const auto* hostOptions = findFeature (features, LV2_OPTIONS__options); hostOptions != nullptr && hostOptions->data != nullptr)
            for (auto* option = static_cast<const LV2_Options_Option*> (hostOptions->data); option->key != 0 || option->value != nullptr; ++option)
                options.push_back (*option);
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, map.map (map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                             map.map (map.handle, LV2_ATOM__Int), &fallbackMaxBlock });
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

        LV2_Feature mapFeature { LV2_URID__map, const_cast<LV2_URID_Map*> (&map) };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        std::vector<const LV2_Feature*> given { &mapFeature, &optionsFeature, &boundedFeature };
        for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_URID__map) != 0 && std::strcmp ((*feature)->URI, LV2_OPTIONS__options) != 0 &&
                std::strcmp ((*feature)->URI, LV2_BUF_SIZE__boundedBlockLength) != 0)
                given.push_back (*feature);
        given.push_back (nullptr);

        juce::AudioProcessor* created = nullptr;
        processorBeingCreated = &created;
        const LV2_Handle inner = framework().instantiate (&framework(), sampleRate, bundlePath, given.data());
        processorBeingCreated = nullptr;
        if (inner == nullptr)
            return nullptr;
        if (created == nullptr)
        {
            framework().cleanup (inner);
            return nullptr;
        }
        auto* instance = new Lv2Instance (inner, *created, map);
        ++liveInstances;
        waitOnMessageThread();
        return instance;
    }

    const LV2_State_Interface stateInterface {
        [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
        { return instanceOf (handle).save (store, state, flags, features); },
        [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags,
            const LV2_Feature* const* features) { return instanceOf (handle).restore (retrieve, state, flags, features); },
    };

    // The framework's helper writes the bundle's description through this at build time;
    // the parameters' ports are added to what the framework wrote (Lv2Description.h).
    struct TurtleRecall
    {
        int (*doRecall) (const char*);
    };

    const TurtleRecall turtleRecall {
        [] (const char* libraryPath)
        {
            const auto* frameworks = static_cast<const TurtleRecall*> (framework().extension_data (turtleRecallUri));
            if (frameworks == nullptr || frameworks->doRecall == nullptr)
                return 1;
            if (const int result = frameworks->doRecall (libraryPath); result != 0)
                return result;
            return describeControlPorts (libraryPath) ? 0 : 1;
        },
    };

    // Only interfaces known to take no instance handle are passed through.
    const void* extensionData (const char* uri)
    {
        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return &stateInterface;
        if (std::strcmp (uri, turtleRecallUri) == 0)
            return &turtleRecall;
        return nullptr;
    }

    // An open editor and the host's port-write function: the plug-in's own changes reach the
    // host's ports through it (the framework's editor never writes), so the host's controls
    // and automation follow the editor, the preset box, A/B and the assistant.
    struct UiLink
    {
        LV2UI_Handle handle;
        const Lv2Instance* instance;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        std::vector<uint32_t> seen;
    };

    // Hosts create, idle and close editors on their UI threads: the list is shared.
    std::mutex uiLinksLock;
    std::vector<UiLink> uiLinks;

    const LV2UI_Idle_Interface* frameworkIdle()
    {
        static const auto* idle = static_cast<const LV2UI_Idle_Interface*> (juceLv2UiDescriptor (0)->extension_data (LV2_UI__idleInterface));
        return idle;
    }

    // The host's idle call runs the framework's events, then writes the values the plug-in
    // changed since. The LV2 editor runs only inside the host's calls, and the host's
    // write function is made to be called from them.
    const LV2UI_Idle_Interface idleInterface {
        [] (LV2UI_Handle handle)
        {
            const int result = frameworkIdle() != nullptr ? frameworkIdle()->idle (handle) : 0;
            const std::lock_guard<std::mutex> lock (uiLinksLock);
            for (auto& link : uiLinks)
                if (link.handle == handle && link.write != nullptr)
                    link.instance->forEachOwnChange (link.seen,
                                                     [&link] (uint32_t port, float value)
                                                     { link.write (link.controller, port, sizeof (float), 0, &value); });
            return result;
        },
    };

    const void* uiExtensionData (const char* uri)
    {
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0 && frameworkIdle() != nullptr)
            return &idleInterface;
        return juceLv2UiDescriptor (0)->extension_data (uri);
    }

    // The framework's editor reaches its instance through the host's instance-access
    // feature, which carries our handle: it is given the framework's instead.
    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath, LV2UI_Write_Function write,
                                LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        std::vector<LV2_Feature> copies;
        const Lv2Instance* instance = nullptr;
        for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        {
            copies.push_back (**feature);
            if (std::strcmp (copies.back().URI, LV2_INSTANCE_ACCESS_URI) == 0 && copies.back().data != nullptr)
            {
                instance = &instanceOf (copies.back().data);
                copies.back().data = instance->inner;
            }
        }
        std::vector<const LV2_Feature*> pointers;
        for (const auto& copy : copies)
            pointers.push_back (&copy);
        pointers.push_back (nullptr);

        handBackMessageThread();
        const auto* ui = juceLv2UiDescriptor (0);
        const auto handle = ui->instantiate (ui, pluginUri, bundlePath, write, controller, widget, pointers.data());
        if (handle != nullptr && instance != nullptr)
        {
            const std::lock_guard<std::mutex> lock (uiLinksLock);
            uiLinks.push_back ({ handle, instance, write, controller, {} });
        }
        return handle;
    }

    void cleanupUi (LV2UI_Handle handle)
    {
        {
            const std::lock_guard<std::mutex> lock (uiLinksLock);
            uiLinks.erase (std::remove_if (uiLinks.begin(), uiLinks.end(), [handle] (const UiLink& link) { return link.handle == handle; }),
                           uiLinks.end());
        }
        juceLv2UiDescriptor (0)->cleanup (handle);
        waitOnMessageThread();
    }
} // namespace

} // namespace orvane::entry

// The framework creates its processor through this; the entry notes which one it is.
juce::AudioProcessor* JUCE_CALLTYPE juceLv2CreatePluginFilter()
{
    auto* processor = createPluginFilter();
    if (orvane::entry::processorBeingCreated != nullptr)
        *orvane::entry::processorBeingCreated = processor;
    return processor;
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace orvane::entry;
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor {
        framework().URI,
        instantiate,
        [] (LV2_Handle handle, uint32_t port, void* data) { instanceOf (handle).connect (port, data); },
        [] (LV2_Handle handle) { instanceOf (handle).activate(); },
        [] (LV2_Handle handle, uint32_t numSamples) { instanceOf (handle).run (numSamples); },
        [] (LV2_Handle handle) { instanceOf (handle).deactivate(); },
        [] (LV2_Handle handle) { delete static_cast<Lv2Instance*> (handle); },
        extensionData,
    };
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2UI_Descriptor descriptor = []
    {
        auto ours = *juceLv2UiDescriptor (0);
        ours.instantiate = orvane::entry::instantiateUi;
        ours.cleanup = orvane::entry::cleanupUi;
        ours.extension_data = orvane::entry::uiExtensionData;
        return ours;
    }();
    return &descriptor;
}
