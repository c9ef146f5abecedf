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
// - patch:Get on the control input, which hosts send to learn the parameter values:
//   the framework ignores it, so hosts showed every parameter at 0. It is answered with
//   a patch:Set per parameter, in the value type the description declares.
// - Parameter changes the host has not heard of: the framework reports the plug-in's own
//   changes in patch:Set messages, but drops one made on the message thread while it is
//   applying a host's value (its echo guard is a plain flag shared between the threads),
//   drops what does not fit the host's buffer and then writes a cut-off message. The
//   entry keeps what the host was last told about each parameter, sends what differs, and
//   cuts the framework's output back to its last whole message.
// - Activation: the framework ignores it. Hosts deactivate and activate a plug-in before
//   an offline bounce and after restoring a session; each activation now prepares the
//   processor again, as a VST3 host's setActive (true) does, so bounces are identical.
// - Its message thread, which looks for work every millisecond while no editor is
//   open: it waits for its events instead (Lv2MessageThread.h).
// - State restore: the framework decodes the saved text "<length>.<characters>" by first
//   allocating <length> bytes; a damaged length made it allocate without bound or throw
//   out of the host's call. A length that the characters do not back is refused.

#include "FrameworkVersion.h"
#include "Lv2MessageThread.h"
#include "processor/StripProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The LV2 headers' own iteration macros trip this warning where they are defined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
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
#include <memory>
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

    // How a parameter's value travels in patch messages: the atom type its description declares.
    enum class ValueType
    {
        floating,
        integer,
        boolean
    };

    // One patch:Set message with a 4-byte value: event header, object header, two properties.
    constexpr uint32_t patchSetBytes = 72;

    class Lv2Instance
    {
    public:
        Lv2Instance (LV2_Handle innerHandle, juce::AudioProcessor& processorToUse, const LV2_URID_Map& map)
            : inner (innerHandle), processor (processorToUse), strip (dynamic_cast<StripProcessor*> (&processorToUse)), uridMap (map)
        {
            const auto urid = [&map] (const char* uri) { return map.map (map.handle, uri); };
            atomSequence = urid (LV2_ATOM__Sequence);
            atomObject = urid (LV2_ATOM__Object);
            atomBlank = urid (LV2_ATOM__Blank);
            atomFloat = urid (LV2_ATOM__Float);
            atomInt = urid (LV2_ATOM__Int);
            atomBool = urid (LV2_ATOM__Bool);
            atomUrid = urid (LV2_ATOM__URID);
            atomString = urid (LV2_ATOM__String);
            atomChunk = urid (LV2_ATOM__Chunk);
            patchGet = urid (LV2_PATCH__Get);
            patchSet = urid (LV2_PATCH__Set);
            patchSubject = urid (LV2_PATCH__subject);
            patchProperty = urid (LV2_PATCH__property);
            patchValue = urid (LV2_PATCH__value);
            pluginUrid = urid (JucePlugin_LV2URI);
            stateProgram = urid (JucePlugin_LV2URI ":Program");
            stateString = urid (JucePlugin_LV2URI ":StateString");
            lv2_atom_forge_init (&forge, &uridMap);

            // The framework numbers the audio inputs, then the audio outputs, then its
            // control input and output; the inputs after the main bus are the side-chain.
            numInputs = (uint32_t) processor.getTotalNumInputChannels();
            numOutputs = (uint32_t) processor.getTotalNumOutputChannels();
            firstSideChainPort = (uint32_t) std::min (processor.getTotalNumInputChannels(), processor.getChannelCountOfBus (true, 0));
            controlInPort = numInputs + numOutputs;
            controlOutPort = controlInPort + 1;
            hostAudio.assign (controlInPort, nullptr);
            sideChainConnected.assign (numInputs - firstSideChainPort, false);
            silence.assign ((size_t) std::max (1, processor.getBlockSize()), 0.0f);
            scratchOutput.assign (4096, 0);
            emptyInput.atom = { sizeof (LV2_Atom_Sequence_Body), atomSequence };
            emptyInput.body = { 0, 0 };

            for (auto* parameter : processor.getParameters())
            {
                const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
                if (withId == nullptr)
                    continue;
                Parameter p;
                p.parameter = parameter;
                p.ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
                p.urid = urid ((juce::String (JucePlugin_LV2URI) + ":" + withId->paramID).toRawUTF8());
                p.type = parameter->isBoolean() ? ValueType::boolean
                         : dynamic_cast<const juce::AudioParameterChoice*> (parameter) != nullptr ||
                                 dynamic_cast<const juce::AudioParameterInt*> (parameter) != nullptr
                             ? ValueType::integer
                             : ValueType::floating;
                p.seenNormalised = parameter->getValue();
                p.seenPlain = plainValue (p, p.seenNormalised);
                p.lastTold = p.seenPlain; // the description's defaults, as the host assumes
                parameters.push_back (p);
            }
            for (size_t i = 0; i < parameters.size(); ++i)
                byUrid.emplace_back (parameters[i].urid, (int) i);
            std::sort (byUrid.begin(), byUrid.end());

            // A host may leave an optional port alone altogether: silent until it connects one.
            for (uint32_t port = firstSideChainPort; port < numInputs; ++port)
                connect (port, nullptr);
        }

        ~Lv2Instance()
        {
            if (--liveInstances == 0)
                handBackMessageThread();
            framework().cleanup (inner);
        }

        void connect (uint32_t port, void* data)
        {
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

            if (port == controlInPort)
                controlInput = static_cast<const LV2_Atom_Sequence*> (data);
            else if (port == controlOutPort)
                controlOutput = static_cast<LV2_Atom_Sequence*> (data);
            framework().connect_port (inner, port, data);
        }

        void activate()
        {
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
            readHostMessages();
            // The host states its buffer's room in the output's size before each run; the
            // framework takes that as the whole buffer, header included, and so does the entry.
            const uint32_t room = controlOutput != nullptr ? controlOutput->atom.size : 0;
            runFramework (numSamples);
            if (controlOutput != nullptr && controlOutput->atom.type == atomSequence)
            {
                readFrameworkMessages (room);
                reportParameters (room);
            }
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
            return frameworkState()->restore (inner, retrieve, handle, flags, features);
        }

        const LV2_Handle inner;

    private:
        struct Parameter
        {
            juce::AudioProcessorParameter* parameter = nullptr;
            const juce::RangedAudioParameter* ranged = nullptr;
            LV2_URID urid = 0;
            ValueType type = ValueType::floating;
            float seenNormalised = 0.0f, seenPlain = 0.0f; // the last value read, in both forms
            float lastTold = 0.0f;                         // the plain value the host last heard of or sent
            bool owed = false;                             // asked for by patch:Get and not answered yet
            bool setByHost = false;                        // set by the host in this run
        };

        static float plainValue (const Parameter& p, float normalised)
        {
            return p.ranged != nullptr ? p.ranged->convertFrom0to1 (normalised) : normalised;
        }

        float currentPlainValue (Parameter& p) const noexcept
        {
            const float normalised = p.parameter->getValue();
            if (normalised != p.seenNormalised)
            {
                p.seenNormalised = normalised;
                p.seenPlain = plainValue (p, normalised);
            }
            return p.seenPlain;
        }

        Parameter* find (LV2_URID urid) noexcept
        {
            const auto found = std::lower_bound (byUrid.begin(), byUrid.end(), std::make_pair (urid, 0));
            return found != byUrid.end() && found->first == urid ? &parameters[(size_t) found->second] : nullptr;
        }

        bool isObject (const LV2_Atom& atom) const noexcept { return atom.type == atomObject || atom.type == atomBlank; }

        // patch:Get asks for every parameter, or for the one it names; patch:Set is the host's own.
        void readHostMessages() noexcept
        {
            if (controlInput == nullptr || controlInput->atom.type != atomSequence)
                return;

            for (auto* event = lv2_atom_sequence_begin (&controlInput->body);
                 ! lv2_atom_sequence_is_end (&controlInput->body, controlInput->atom.size, event); event = lv2_atom_sequence_next (event))
            {
                if (! isObject (event->body))
                    continue;
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                const LV2_Atom* subject = nullptr;
                const LV2_Atom* property = nullptr;
                LV2_Atom_Object_Query query[] = { { patchSubject, &subject }, { patchProperty, &property }, LV2_ATOM_OBJECT_QUERY_END };
                lv2_atom_object_query (object, query);

                if (subject != nullptr &&
                    (subject->type != atomUrid || reinterpret_cast<const LV2_Atom_URID*> (subject)->body != pluginUrid))
                    continue;
                Parameter* named = property != nullptr && property->type == atomUrid
                                       ? find (reinterpret_cast<const LV2_Atom_URID*> (property)->body)
                                       : nullptr;

                if (object->body.otype == patchGet)
                {
                    if (property == nullptr)
                        for (auto& p : parameters)
                            p.owed = true;
                    else if (named != nullptr)
                        named->owed = true;
                }
                else if (object->body.otype == patchSet && named != nullptr)
                {
                    named->setByHost = true;
                }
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
            // pieces go to scratch; what they would have said is reported afterwards.
            const auto piece = (uint32_t) silence.size();
            for (uint32_t start = 0; start < numSamples; start += piece)
            {
                for (uint32_t port = 0; port < controlInPort; ++port)
                    if (hostAudio[port] != nullptr)
                        framework().connect_port (inner, port, static_cast<float*> (hostAudio[port]) + start);
                if (start > 0)
                {
                    auto* scratch = reinterpret_cast<LV2_Atom*> (scratchOutput.data());
                    *scratch = { (uint32_t) (scratchOutput.size() * sizeof (uint64_t)), atomChunk };
                    framework().connect_port (inner, controlInPort, &emptyInput);
                    framework().connect_port (inner, controlOutPort, scratch);
                }
                framework().run (inner, std::min (piece, numSamples - start));
            }
            for (uint32_t port = 0; port < controlInPort; ++port)
                if (hostAudio[port] != nullptr)
                    framework().connect_port (inner, port, hostAudio[port]);
            framework().connect_port (inner, controlInPort, const_cast<LV2_Atom_Sequence*> (controlInput));
            framework().connect_port (inner, controlOutPort, controlOutput);
        }

        // The framework's own messages: each patch:Set is noted as told, its value given the
        // declared type; a message cut off for want of room ends the sequence.
        void readFrameworkMessages (uint32_t room) noexcept
        {
            auto& sequence = *controlOutput;
            const uint32_t limit = room > sizeof (LV2_Atom) ? room - (uint32_t) sizeof (LV2_Atom) : 0;
            sequence.atom.size = std::min (sequence.atom.size, limit);

            auto* const body = reinterpret_cast<uint8_t*> (&sequence.body);
            uint32_t offset = sizeof (LV2_Atom_Sequence_Body);
            while (offset < sequence.atom.size)
            {
                auto* event = reinterpret_cast<LV2_Atom_Event*> (body + offset);
                const bool whole = sequence.atom.size - offset >= sizeof (LV2_Atom_Event) &&
                                   sequence.atom.size - offset - sizeof (LV2_Atom_Event) >= event->body.size;
                if (! whole || ! noteFrameworkMessage (event->body))
                {
                    sequence.atom.size = offset;
                    return;
                }
                offset += lv2_atom_pad_size ((uint32_t) sizeof (LV2_Atom_Event) + event->body.size);
            }
        }

        // Whether every property of an object lies inside it: one cut off for want of room
        // still has its key inside, but not its value.
        static bool wholeObject (const LV2_Atom_Object& object) noexcept
        {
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

        // False for a message cut off, or a patch:Set without its property or value.
        bool noteFrameworkMessage (LV2_Atom& atom) noexcept
        {
            if (! isObject (atom))
                return true;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&atom);
            if (atom.size < sizeof (LV2_Atom_Object_Body) || ! wholeObject (*object))
                return false;
            if (object->body.otype != patchSet)
                return true;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            LV2_Atom_Object_Query query[] = { { patchProperty, &property }, { patchValue, &value }, LV2_ATOM_OBJECT_QUERY_END };
            lv2_atom_object_query (object, query);
            if (property == nullptr || value == nullptr || property->type != atomUrid)
                return false;

            auto* p = find (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            if (p == nullptr || value->type != atomFloat || value->size != sizeof (float))
                return true;

            auto* typed = const_cast<LV2_Atom*> (value);
            float plain;
            std::memcpy (&plain, typed + 1, sizeof (plain));
            p->lastTold = plain;
            if (p->type != ValueType::floating)
            {
                const int32_t number = p->type == ValueType::boolean ? (plain >= 0.5f ? 1 : 0) : (int32_t) std::lround (plain);
                typed->type = p->type == ValueType::boolean ? atomBool : atomInt;
                std::memcpy (typed + 1, &number, sizeof (number));
            }
            return true;
        }

        // Answers patch:Get and reports every value the host has not heard of, as far as the
        // room goes; the rest follows in the next run.
        void reportParameters (uint32_t room) noexcept
        {
            for (auto& p : parameters)
                if (p.setByHost)
                {
                    p.lastTold = currentPlainValue (p);
                    p.setByHost = false;
                }

            bool hasRoom = true;
            for (auto& p : parameters)
            {
                const float value = currentPlainValue (p);
                if (! p.owed && value == p.lastTold)
                    continue;
                hasRoom = hasRoom && appendPatchSet (p, value, room);
                if (hasRoom)
                {
                    p.owed = false;
                    p.lastTold = value;
                }
            }
        }

        bool appendPatchSet (const Parameter& p, float value, uint32_t room) noexcept
        {
            auto& sequence = *controlOutput;
            const uint32_t used = lv2_atom_pad_size (sequence.atom.size);
            if (sizeof (LV2_Atom) + used + patchSetBytes > room)
                return false;

            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (&sequence.body) + used, patchSetBytes);
            LV2_Atom_Forge_Frame frame;
            bool written = lv2_atom_forge_frame_time (&forge, 0) != 0 && lv2_atom_forge_object (&forge, &frame, 0, patchSet) != 0;
            written = written && lv2_atom_forge_key (&forge, patchProperty) != 0 && lv2_atom_forge_urid (&forge, p.urid) != 0 &&
                      lv2_atom_forge_key (&forge, patchValue) != 0;
            if (written)
            {
                switch (p.type)
                {
                    case ValueType::boolean:
                        written = lv2_atom_forge_bool (&forge, value >= 0.5f) != 0;
                        break;
                    case ValueType::integer:
                        written = lv2_atom_forge_int (&forge, (int32_t) std::lround (value)) != 0;
                        break;
                    case ValueType::floating:
                        written = lv2_atom_forge_float (&forge, value) != 0;
                        break;
                }
            }
            lv2_atom_forge_pop (&forge, &frame);
            if (! written || forge.offset != patchSetBytes)
                return false;
            sequence.atom.size = used + patchSetBytes;
            return true;
        }

        juce::AudioProcessor& processor;
        StripProcessor* const strip;
        LV2_URID_Map uridMap;

        LV2_URID atomSequence, atomObject, atomBlank, atomFloat, atomInt, atomBool, atomUrid, atomString, atomChunk;
        LV2_URID patchGet, patchSet, patchSubject, patchProperty, patchValue, pluginUrid, stateProgram, stateString;
        LV2_Atom_Forge forge {};

        uint32_t numInputs = 0, numOutputs = 0, firstSideChainPort = 0, controlInPort = 0, controlOutPort = 0;
        std::vector<void*> hostAudio;
        std::vector<bool> sideChainConnected;
        std::vector<float> silence;
        const LV2_Atom_Sequence* controlInput = nullptr;
        LV2_Atom_Sequence* controlOutput = nullptr;
        LV2_Atom_Sequence emptyInput {};
        std::vector<uint64_t> scratchOutput;

        std::vector<Parameter> parameters;
        std::vector<std::pair<LV2_URID, int>> byUrid;
    };

    Lv2Instance& instanceOf (LV2_Handle handle)
    {
        return *static_cast<Lv2Instance*> (handle);
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
    {
        const auto* map = findFeature (features, LV2_URID__map);
        if (map == nullptr || map->data == nullptr || frameworkState() == nullptr)
            return nullptr;

        juce::AudioProcessor* created = nullptr;
        processorBeingCreated = &created;
        const LV2_Handle inner = framework().instantiate (&framework(), sampleRate, bundlePath, features);
        processorBeingCreated = nullptr;
        if (inner == nullptr)
            return nullptr;
        if (created == nullptr)
        {
            framework().cleanup (inner);
            return nullptr;
        }
        auto* instance = new Lv2Instance (inner, *created, *static_cast<const LV2_URID_Map*> (map->data));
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

    // Only interfaces known to take no instance handle are passed through.
    const void* extensionData (const char* uri)
    {
        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return &stateInterface;
        if (std::strcmp (uri, turtleRecallUri) == 0)
            return framework().extension_data (uri);
        return nullptr;
    }

    // The framework's editor reaches its instance through the host's instance-access
    // feature, which carries our handle: it is given the framework's instead.
    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath, LV2UI_Write_Function write,
                                LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        std::vector<LV2_Feature> copies;
        for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        {
            copies.push_back (**feature);
            if (std::strcmp (copies.back().URI, LV2_INSTANCE_ACCESS_URI) == 0 && copies.back().data != nullptr)
                copies.back().data = instanceOf (copies.back().data).inner;
        }
        std::vector<const LV2_Feature*> pointers;
        for (const auto& copy : copies)
            pointers.push_back (&copy);
        pointers.push_back (nullptr);

        handBackMessageThread();
        const auto* ui = juceLv2UiDescriptor (0);
        return ui->instantiate (ui, pluginUri, bundlePath, write, controller, widget, pointers.data());
    }

    void cleanupUi (LV2UI_Handle handle)
    {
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
        return ours;
    }();
    return &descriptor;
}
