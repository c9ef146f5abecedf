/*
 * Shared LV2 test fixture built on lilv. World loads the bundle once and answers queries on its
 * description, and UridMap supplies the URID map and unmap features. Lv2Strip instantiates the
 * plug-in and connects every port to buffers it owns, with control inputs at their defaults. Its
 * process() copies input blocks in, forges an empty event sequence, runs the plug-in, and decodes
 * any patch:Set events the plug-in sends back. State moves through the plug-in's state interface
 * or through lilv states taken from presets or text. noise() and delayed() build test signals and
 * their latency-shifted expectations.
 */
#include "Lv2Fixture.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <regex>

namespace orvane::test
{

namespace
{
    // Fill value written into the bytes just past the control output capacity before each run and
    // checked after it; any change means the plug-in wrote beyond the room it was given.
    constexpr uint8_t guardByte = 0xA5;
    // Length of that guard region; controlOut is sized to hold it after the announced capacity.
    constexpr size_t guardBytes = 256;
} // namespace

// Fills the C callback structs with this object as the handle. The lambdas capture nothing, so
// they convert to plain function pointers, and the object must stay at its address while the
// plug-in holds them.
UridMap::UridMap()
{
    map = { this, [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->id (uri); } };
    unmap = { this, [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*> (handle)->uri (urid); } };
}

// Assigns URIDs by position: the first new URI gets 1, the next gets 2, and so on, so 0 is never
// handed out. The lookup is a linear string search, so the same URI always gets the same id.
LV2_URID UridMap::id (const char* uri)
{
    const auto found = std::find (uris.begin(), uris.end(), uri);
    // With uris holding A then B, for example, B is found at offset 1 and gets 2.
    if (found != uris.end())
        return (LV2_URID) (found - uris.begin() + 1);
    uris.emplace_back (uri);
    return (LV2_URID) uris.size();
}

const char* UridMap::uri (LV2_URID urid) const
{
    // Out-of-range ids, including 0, map to null, which readControlOutput treats as an unmapped
    // URID.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

//==============================================================================
World::World()
{
    // The search path puts the test bundle directory first, then the usual system LV2 directories.
    // It is set before loading so that load_all uses it.
    world = lilv_world_new();
    const std::string path = std::string (ORVANE_TEST_LV2_DIR) + ":/usr/lib/lv2:/usr/local/lib/lv2";
    LilvNode* pathNode = lilv_new_string (world, path.c_str());
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, pathNode);
    lilv_node_free (pathNode);
    lilv_world_load_all (world);

    LilvNode* uri = lilv_new_uri (world, pluginUri);
    // plugin stays null when the URI isn't found; the tests and Lv2Strip check for that first.
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    // The description (dsp.ttl) is read on demand: read it now for the queries below.
    lilv_world_load_resource (world, uri);
    lilv_node_free (uri);
}

World::~World()
{
    // plugin belongs to the world, so it can't be used after this.
    lilv_world_free (world);
}

// Reads the first value of property on subject as a double, accepting float or integer literals. A
// missing or non-numeric value gives NaN, which never compares equal, so an EXPECT_EQ against it
// fails.
double World::number (const LilvNode* subject, const char* property) const
{
    LilvNode* predicate = lilv_new_uri (world, property);
    LilvNode* value = lilv_world_get (world, subject, predicate, nullptr);
    const double result = value != nullptr && lilv_node_is_float (value) ? (double) lilv_node_as_float (value)
                          : value != nullptr && lilv_node_is_int (value) ? (double) lilv_node_as_int (value)
                                                                         : std::numeric_limits<double>::quiet_NaN();
    lilv_node_free (value);
    lilv_node_free (predicate);
    return result;
}

// Like number(), but returns the value's string form, or empty when there is none; a missing value
// and an empty literal read the same.
std::string World::text (const LilvNode* subject, const char* property) const
{
    LilvNode* predicate = lilv_new_uri (world, property);
    LilvNode* value = lilv_world_get (world, subject, predicate, nullptr);
    std::string result = value != nullptr ? lilv_node_as_string (value) : "";
    lilv_node_free (value);
    lilv_node_free (predicate);
    return result;
}

// True when the exact triple exists; the object is always built as a URI, never a literal.
bool World::ask (const LilvNode* subject, const char* property, const char* objectUri) const
{
    LilvNode* predicate = lilv_new_uri (world, property);
    LilvNode* object = lilv_new_uri (world, objectUri);
    const bool result = lilv_world_ask (world, subject, predicate, object);
    lilv_node_free (object);
    lilv_node_free (predicate);
    return result;
}

// Maps each parameter's port symbol to the port's node. It skips outputs, audio and atom ports and
// the two framework control inputs, and returns empty when the plug-in wasn't found.
std::map<std::string, const LilvNode*> World::parameters() const
{
    LilvNode* control = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri (world, LV2_CORE__InputPort);
    std::map<std::string, const LilvNode*> byId;
    for (uint32_t i = 0; plugin != nullptr && i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        // The framework's own control inputs are the host's bypass and free-wheeling.
        if (lilv_port_is_a (plugin, port, control) && lilv_port_is_a (plugin, port, input) && symbol != "enabled" &&
            symbol != "freeWheeling")
            byId[symbol] = lilv_port_get_node (plugin, port);
    }
    lilv_node_free (input);
    lilv_node_free (control);
    return byId;
}

// Finds a preset by its rdfs:label and returns null when no preset has that label.
const LilvNode* World::preset (const std::string& label) const
{
    // The preset list is built once per process, on the first call, and each preset's data is
    // loaded then so that its label is readable. It is kept for the rest of the run and tied to
    // the single world() instance.
    static LilvNodes* presets = [this]
    {
        LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
        LilvNodes* nodes = lilv_plugin_get_related (plugin, presetClass);
        lilv_node_free (presetClass);
        LILV_FOREACH (nodes, i, nodes)
        lilv_world_load_resource (world, lilv_nodes_get (nodes, i));
        return nodes;
    }();

    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* node = lilv_nodes_get (presets, i);
        if (text (node, rdfsLabel) == label)
            return node;
    }
    return nullptr;
}

World& world()
{
    // A function-local static, so the bundle is loaded on first use and shared by every test.
    static World instance;
    return instance;
}

//==============================================================================
Lv2Strip::Lv2Strip (double sampleRate, int maxBlockSize, HostSetup setup) : maxBlock (maxBlockSize), outputCapacity (setup.eventCapacity)
{
    auto& w = world();
    const LV2_URID intType = uridMap.id (LV2_ATOM__Int);
    // The options tell the plug-in the block sizes and point at the maxBlock and minBlock members,
    // so the strip must stay in place while the instance lives. The all-zero entry ends the list.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, uridMap.id (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, uridMap.id (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    mapFeature = { LV2_URID__map, &uridMap.map };
    unmapFeature = { LV2_URID__unmap, &uridMap.unmap };
    // options is filled before its data pointer is taken; the feature stays valid as long as the
    // vector isn't resized.
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The null entry terminates the feature list passed to instantiate, state save and state
    // restore.
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    controlIn.assign (8192, 0);
    // Enough 64-bit words for the capacity plus the guard, with the +1 covering the rounded-down
    // division. For example, a capacity of 1024 gives (1024 + 256) / 8 + 1 = 161 words, or 1288
    // bytes, so the guard ends inside the buffer.
    controlOut.assign ((setup.eventCapacity + guardBytes) / sizeof (uint64_t) + 1, 0);

    // Without a plug-in or an instance, the strip keeps its buffers but connects nothing, and
    // instance stays null.
    if (w.plugin == nullptr)
        return;
    instance = lilv_plugin_instantiate (w.plugin, sampleRate, features.data());
    if (instance == nullptr)
        return;

    LilvNode* audio = lilv_new_uri (w.world, LV2_CORE__AudioPort);
    LilvNode* input = lilv_new_uri (w.world, LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri (w.world, LV2_ATOM__AtomPort);
    LilvNode* optional = lilv_new_uri (w.world, LV2_CORE__connectionOptional);
    const uint32_t ports = lilv_plugin_get_num_ports (w.plugin);
    // One float slot per port index, though only control ports use theirs. Indexes match port
    // numbers, so portBySymbol points into this vector.
    controls.assign (ports, 0.0f);
    size_t mainPorts = 0, sideChainPorts = 0, outputPorts = 0;
    for (uint32_t i = 0; i < ports; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (w.plugin, i);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (w.plugin, port));
        // Ports of every kind get an entry, so setParameter also accepts non-parameter control
        // symbols.
        portBySymbol[symbol] = i;
        const bool isInput = lilv_port_is_a (w.plugin, port, input);
        if (lilv_port_is_a (w.plugin, port, audio))
        {
            // The optional audio inputs are the side-chain, left then right.
            const bool sideChainPort = isInput && lilv_port_has_property (w.plugin, port, optional);
            // Each kind numbers its own channels from 0 in port order; the six ports here give
            // main 0 and 1, side-chain 0 and 1, and outputs 0 and 1.
            const size_t channel = ! isInput ? outputPorts++ : sideChainPort ? sideChainPorts++ : mainPorts++;
            if (sideChainPort)
            {
                const size_t k = channel;
                const auto mode = setup.sideChain;
                // neverConnected leaves the port untouched, not even connected to null, and gives
                // it no buffer.
                if (mode == SideChain::neverConnected)
                    continue;
                // The other modes connect null explicitly to one or both side-chain channels, as
                // LV2 allows for a connection-optional port.
                const bool leaveNull =
                    mode == SideChain::bothNull || (k == 0 && mode == SideChain::leftNull) || (k == 1 && mode == SideChain::rightNull);
                if (leaveNull)
                {
                    lilv_instance_connect_port (instance, i, nullptr);
                    continue;
                }
            }
            // Each buffer holds the larger of the maximum block and setup.bufferLength; the block
            // sizes passed to process() must fit in it.
            audioBuffers.emplace_back ((size_t) std::max (maxBlock, setup.bufferLength), 0.0f);
            (isInput ? audioInputs : audioOutputs).push_back ({ i, audioBuffers.size() - 1, sideChainPort, channel });
            lilv_instance_connect_port (instance, i, audioBuffers.back().data());
        }
        else if (lilv_port_is_a (w.plugin, port, atom))
        {
            // Atom ports are connected to the two sequence buffers, which writeControlInput resets
            // before every run.
            lilv_instance_connect_port (instance, i, isInput ? (void*) controlIn.data() : (void*) controlOut.data());
        }
        else
        {
            // Hosts start every control input at its default.
            LilvNode* defaultValue = nullptr;
            // Only the default is asked for; a port without one keeps 0.
            lilv_port_get_range (w.plugin, port, &defaultValue, nullptr, nullptr);
            if (defaultValue != nullptr)
                controls[i] = lilv_node_as_float (defaultValue);
            lilv_node_free (defaultValue);
            // The bypass and latency ports are remembered by index for the tests.
            if (symbol == "enabled")
                enabledPort = (int) i;
            if (symbol == "latency")
                latencyPort = (int) i;
            lilv_instance_connect_port (instance, i, &controls[i]);
        }
    }
    lilv_node_free (optional);
    lilv_node_free (audio);
    lilv_node_free (input);
    lilv_node_free (atom);

    // The forge uses the same URID map as the plug-in, so the atom type ids match.
    lv2_atom_forge_init (&forge, &uridMap.map);
    if (setup.activate)
        activate();
}

// Deactivates before freeing; nothing is done when instantiation failed.
Lv2Strip::~Lv2Strip()
{
    if (instance != nullptr)
    {
        deactivate();
        lilv_instance_free (instance);
    }
}

// The active flag makes repeated calls harmless, so the instance is activated only once between
// deactivations.
void Lv2Strip::activate()
{
    if (! active)
        lilv_instance_activate (instance);
    active = true;
}

// Likewise, deactivation only reaches the plug-in when it is active.
void Lv2Strip::deactivate()
{
    if (active)
        lilv_instance_deactivate (instance);
    active = false;
}

// Writes the plain value into the port's float, which the plug-in reads on the next run. An
// unknown id fails the test and returns early.
void Lv2Strip::setParameter (const std::string& id, float plainValue)
{
    const auto found = portBySymbol.find (id);
    ASSERT_NE (found, portBySymbol.end()) << "no port " << id;
    controls[found->second] = plainValue;
}

// Connects the port to null, so setParameter no longer reaches the plug-in for this id afterwards.
void Lv2Strip::disconnectParameter (const std::string& id)
{
    const auto found = portBySymbol.find (id);
    ASSERT_NE (found, portBySymbol.end()) << "no port " << id;
    lilv_instance_connect_port (instance, found->second, nullptr);
}

// Reads back the host-side port value, or NaN for an unknown id.
float Lv2Strip::parameterPort (const std::string& id) const
{
    const auto found = portBySymbol.find (id);
    return found != portBySymbol.end() ? controls[found->second] : std::numeric_limits<float>::quiet_NaN();
}

// Runs the whole input through the plug-in in chunks of block frames and returns one signal per
// audio output. in must hold at least one channel, and any side-chain signals must be at least as
// long as in[0].
std::vector<std::vector<float>> Lv2Strip::process (const std::vector<std::vector<float>>& in, int block,
                                                   const std::vector<std::vector<float>>& sideChain)
{
    const int total = (int) in[0].size();
    std::vector<std::vector<float>> out (audioOutputs.size(), std::vector<float> ((size_t) total));
    for (int start = 0; start < total; start += block)
    {
        // The last chunk may be shorter; for example, 1000 frames in blocks of 256 run as 256,
        // 256, 256 and 232.
        const int n = std::min (block, total - start);
        for (const auto& input : audioInputs)
        {
            auto& buffer = audioBuffers[input.buffer];
            // Buffers are cleared first, so samples past n, and the side-chain when no signal is
            // given, are silence.
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            const auto& source = input.sideChain ? sideChain : in;
            if (! source.empty())
                std::copy_n (source[std::min (input.channel, source.size() - 1)].begin() + start, n, buffer.begin());
        }
        // The event buffers are reset before each run and the plug-in's messages are collected
        // right after it, so sent grows by each chunk's messages.
        writeControlInput();
        lilv_instance_run (instance, (uint32_t) n);
        readControlOutput();
        for (size_t k = 0; k < audioOutputs.size(); ++k)
            std::copy_n (audioBuffers[audioOutputs[k].buffer].begin(), n, out[k].begin() + start);
    }
    return out;
}

// Hands over the collected patch:Set messages and leaves the list empty for later calls.
std::vector<PatchSet> Lv2Strip::takeSent()
{
    auto result = std::move (sent);
    // A moved-from vector is valid but unspecified; clear makes it certainly empty.
    sent.clear();
    return result;
}

// Forges an empty sequence into the input buffer. It then prepares the output buffer as a Chunk
// whose size tells the plug-in how much room it has.
void Lv2Strip::writeControlInput()
{
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.data()), controlIn.size() * sizeof (uint64_t));
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    lv2_atom_forge_pop (&forge, &sequence);

    // The output port gets its whole buffer to write into, as hosts announce it; the
    // bytes after it are a guard that shows a write past the end.
    auto* bytes = reinterpret_cast<uint8_t*> (controlOut.data());
    std::fill (bytes + outputCapacity, bytes + outputCapacity + guardBytes, guardByte);
    auto* out = reinterpret_cast<LV2_Atom*> (controlOut.data());
    // The Chunk size is the capacity minus the atom header; 1024 bytes, for example, leave 1016
    // for the plug-in's events.
    out->size = (uint32_t) (outputCapacity - sizeof (LV2_Atom));
    out->type = uridMap.id (LV2_ATOM__Chunk);
}

// Checks the guard first, then decodes each patch:Set event in the output sequence into sent as
// parameter id, value type and value.
void Lv2Strip::readControlOutput()
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (controlOut.data());
    for (size_t i = 0; i < guardBytes; ++i)
        ASSERT_EQ (bytes[outputCapacity + i], guardByte) << "the plug-in wrote past its control output buffer";

    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (controlOut.data());
    // When the plug-in wrote nothing, the Chunk is still in place, so there are no events to read.
    if (sequence->atom.type != uridMap.id (LV2_ATOM__Sequence))
        return;
    // The sequence's claimed size must fit the capacity before the sequence is walked.
    ASSERT_LE (sizeof (LV2_Atom) + sequence->atom.size, outputCapacity) << "the control output claims more than its buffer";

    // Property URIs must be the plug-in URI, a colon and the parameter id; the prefix is stripped
    // before the id is stored in sent.
    const std::string prefix = std::string (pluginUri) + ":";
    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        // Only object atoms, named or blank, can be patch messages; other events are skipped.
        if (event->body.type != uridMap.id (LV2_ATOM__Object) && event->body.type != uridMap.id (LV2_ATOM__Blank))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != uridMap.id (LV2_PATCH__Set))
            continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // Looks up the property and value keys; a missing key leaves its pointer null.
        lv2_atom_object_get (object, uridMap.id (LV2_PATCH__property), &property, uridMap.id (LV2_PATCH__value), &value, 0);
        ASSERT_TRUE (property != nullptr && value != nullptr && property->type == uridMap.id (LV2_ATOM__URID));

        const char* propertyUri = uridMap.uri (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
        const char* typeUri = uridMap.uri (value->type);
        ASSERT_TRUE (propertyUri != nullptr && typeUri != nullptr)
            << "patch:Set of an unmapped property " << reinterpret_cast<const LV2_Atom_URID*> (property)->body << " or type " << value->type
            << " (" << sequence->atom.size << " bytes in the sequence)";
        const std::string uri = propertyUri, type = typeUri;
        ASSERT_EQ (uri.rfind (prefix, 0), 0u) << uri;
        // The value's body starts right after its atom header.
        const void* body = value + 1;
        double v = std::numeric_limits<double>::quiet_NaN();
        // The value is widened to double by type, with a check that the body size matches; a Bool
        // true, for example, arrives as an Int-sized 1 and is stored as 1.0. Any other type fails
        // the test and is still recorded as NaN.
        if (type == LV2_ATOM__Float && value->size == sizeof (float))
            v = *static_cast<const float*> (body);
        else if ((type == LV2_ATOM__Int || type == LV2_ATOM__Bool) && value->size == sizeof (int32_t))
            v = *static_cast<const int32_t*> (body);
        else if (type == LV2_ATOM__Double && value->size == sizeof (double))
            v = *static_cast<const double*> (body);
        else
            ADD_FAILURE() << "patch:Set of " << uri << " with a value of type " << type << " and size " << value->size;
        sent.push_back ({ uri.substr (prefix.size()), type, v });
    }
}

// Calls the plug-in's save with a store callback that copies each key's bytes, type and flags into
// the returned map, where a repeated key overwrites the earlier one. A missing state interface
// fails the test and gives an empty map.
SavedState Lv2Strip::saveState()
{
    SavedState state;
    const auto* iface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (iface == nullptr)
    {
        ADD_FAILURE() << "no state interface";
        return state;
    }
    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
    {
        const auto* bytes = static_cast<const uint8_t*> (value);
        (*static_cast<SavedState*> (handle))[key] = { type, flags, std::vector<uint8_t> (bytes, bytes + size) };
        return LV2_STATE_SUCCESS;
    };
    EXPECT_EQ (iface->save (lilv_instance_get_handle (instance), store, &state, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()),
               LV2_STATE_SUCCESS);
    return state;
}

// Restores from a map like the one saveState() returns. retrieve hands the plug-in pointers into
// state, so state must outlive the call. Returns the plug-in's status, or an unknown error when
// there is no state interface.
LV2_State_Status Lv2Strip::restoreState (const SavedState& state)
{
    const auto* iface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (iface == nullptr)
        return LV2_STATE_ERR_UNKNOWN;
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        const auto& properties = *static_cast<const SavedState*> (handle);
        const auto found = properties.find (key);
        // A null return tells the plug-in the key is absent.
        if (found == properties.end())
            return nullptr;
        *size = found->second.value.size();
        *type = found->second.type;
        *flags = found->second.flags;
        return found->second.value.data();
    };
    return iface->restore (lilv_instance_get_handle (instance), retrieve, const_cast<SavedState*> (&state),
                           LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
}

namespace
{
    // Callback through which lilv passes each port value of a state. It copies the float into the
    // matching control slot and ignores unknown symbols and values that aren't float-sized.
    void setPortValue (const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
    {
        auto& ports = *static_cast<std::map<std::string, float*>*> (user);
        const auto found = ports.find (symbol);
        if (found != ports.end() && size == sizeof (float))
            std::memcpy (found->second, value, sizeof (float));
    }
} // namespace

// Builds a lilv state from the preset's data in the world; a null preset gives false.
bool Lv2Strip::applyPreset (const LilvNode* preset)
{
    return restoreLilvState (preset != nullptr ? lilv_state_new_from_world (world().world, &uridMap.map, preset) : nullptr);
}

// Port values reach controls through setPortValue, and the rest goes through the plug-in's state
// interface. This takes ownership of state and frees it, and returns false only for a null state.
bool Lv2Strip::restoreLilvState (LilvState* state)
{
    if (state == nullptr)
        return false;
    std::map<std::string, float*> ports;
    for (const auto& [symbol, index] : portBySymbol)
        ports[symbol] = &controls[index];
    lilv_state_restore (state, instance, setPortValue, &ports, 0, features.data());
    lilv_state_free (state);
    return true;
}

// Reads the plug-in's settings from its saved state text and returns each parameter's value by id.
// A missing state entry fails the test and gives an empty map.
std::map<std::string, double> Lv2Strip::pluginValues()
{
    const auto state = saveState();
    const auto found = state.find (uridMap.id ((std::string (pluginUri) + ":StateString").c_str()));
    if (found == state.end())
    {
        ADD_FAILURE() << "no state text saved";
        return {};
    }

    // The text is "<length>.<characters>", six bits per character from the lowest bit up,
    // and holds the settings as XML after an eight-byte header.
    const std::string text (found->second.value.begin(), found->second.value.end());
    const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    // The number before the dot is the byte count; without a dot the vector stays empty and the
    // loop below doesn't run.
    std::vector<uint8_t> bytes (dot != std::string::npos ? std::stoul (text.substr (0, dot)) : 0, 0);
    size_t bit = 0;
    // Stops at a NUL character or at the end. Characters outside the alphabet are skipped without
    // using any bits.
    for (size_t i = dot + 1; dot != std::string::npos && i < text.size() && text[i] != 0; ++i)
    {
        const auto value = alphabet.find (text[i]);
        // Bits fill bytes from the lowest bit up; bit 13, for example, sets bit 5 of byte 1. Bits
        // past the declared length are dropped.
        for (size_t b = 0; value != std::string::npos && b < 6; ++b, ++bit)
            if ((value >> b) & 1 && bit / 8 < bytes.size())
                bytes[bit / 8] |= (uint8_t) (1u << (bit % 8));
    }
    // Eight bytes or fewer leave no XML, so the result is an empty map.
    const std::string xml (bytes.size() > 8 ? std::string (bytes.begin() + 8, bytes.end()) : std::string());

    std::map<std::string, double> values;
    // Captures each PARAM element's id and value attributes, with the id written before the value;
    // a later duplicate id replaces an earlier one.
    const std::regex parameter ("<PARAM id=\"([A-Za-z0-9_]+)\" value=\"([^\"]+)\"");
    for (std::sregex_iterator i (xml.begin(), xml.end(), parameter), end; i != end; ++i)
        values[(*i)[1].str()] = std::stod ((*i)[2].str());
    return values;
}

// Saves the instance as a lilv state, reading port values from controls as floats through
// getPortValue, and serialises it to text under a fixed test URI. Returns empty if the state can't
// be made.
std::string Lv2Strip::saveStateAsText()
{
    const auto getPortValue = [] (const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& self = *static_cast<Lv2Strip*> (user);
        const auto found = self.portBySymbol.find (symbol);
        if (found == self.portBySymbol.end())
            return nullptr;
        *size = sizeof (float);
        *type = self.uridMap.id (LV2_ATOM__Float);
        return &self.controls[found->second];
    };
    LilvState* state = lilv_state_new_from_instance (world().plugin, instance, &uridMap.map, nullptr, nullptr, nullptr, nullptr,
                                                     getPortValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    if (state == nullptr)
        return {};
    // lilv allocates the string, so it is copied and then released with lilv_free.
    char* text = lilv_state_to_string (world().world, &uridMap.map, &uridMap.unmap, state, "urn:orvane-test:state", nullptr);
    std::string result = text != nullptr ? text : "";
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

// Parses text such as saveStateAsText produces and restores it; text that doesn't parse gives
// false.
bool Lv2Strip::restoreStateFromText (const std::string& text)
{
    return restoreLilvState (lilv_state_new_from_string (world().world, &uridMap.map, text.c_str()));
}

//==============================================================================
std::vector<float> noise (int length, float amplitude, unsigned seed)
{
    // A fixed seed makes the signal repeat across runs, with values uniform in [-amplitude,
    // amplitude).
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = uniform (random);
    return x;
}

float delayed (const std::vector<float>& x, int i)
{
    // Gives x[i - latency], or 0 before the delay has passed or where that source sample is not
    // finite.
    return i >= latency && std::isfinite (x[(size_t) (i - latency)]) ? x[(size_t) (i - latency)] : 0.0f;
}

} // namespace orvane::test
