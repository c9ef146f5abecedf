#pragma once

// The built Orvane.lv2 loaded through lilv, the reference LV2 host library, with
// the features LV2 hosts give (URID map and unmap, options, bounded block length):
// a shared world for reading the description, and a host-side instance that runs
// the plug-in, talks to it in patch messages and saves and restores its state.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace orvane::test
{

constexpr const char* pluginUri = "urn:brenmark:orvane";
constexpr int latency = 15;
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";

// Host-side URID map and unmap: one table, URIDs from 1 (a deque, so that the texts
// handed out by unmap stay where they are).
struct UridMap
{
    std::deque<std::string> uris;
    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};

    UridMap();
    LV2_URID id (const char* uri);
    const char* uri (LV2_URID urid) const;
};

// One world for the whole run: the LV2 specifications and the freshly built bundle only.
struct World
{
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;

    World();
    ~World();

    // A single value of subject's property, as a number (NaN when absent) or a text ("" when absent).
    double number (const LilvNode* subject, const char* property) const;
    std::string text (const LilvNode* subject, const char* property) const;
    // Whether the statement "subject property object" is in the description.
    bool ask (const LilvNode* subject, const char* property, const char* objectUri) const;
    // The nodes of the parameters' control ports, keyed by symbol (the parameter ID).
    std::map<std::string, const LilvNode*> parameters() const;
    // The factory preset with this label, or nullptr.
    const LilvNode* preset (const std::string& label) const;
};

World& world();

// Which of the optional side-chain ports the host connects to a buffer; the rest get NULL,
// or, with neverConnected, no call at all.
enum class SideChain
{
    connected,
    leftNull,
    rightNull,
    bothNull,
    neverConnected
};

// How the host sets the instance up: which side-chain ports it connects, the bytes it
// gives the plug-in for its control output, and whether it activates it right away.
struct HostSetup
{
    SideChain sideChain = SideChain::connected;
    size_t eventCapacity = 32768;
    bool activate = true;
    // The length of the host's audio buffers, when it means to run longer blocks than it announces.
    int bufferLength = 0;
};

// A patch:Set message the plug-in sent, with the value's atom type.
struct PatchSet
{
    std::string id;   // the parameter ID (the part of the property URI after the plug-in's URI)
    std::string type; // the value's atom type URI
    double value;
};

struct StateProperty
{
    LV2_URID type;
    uint32_t flags;
    std::vector<uint8_t> value;
};
using SavedState = std::map<LV2_URID, StateProperty>;

// The plug-in run as an LV2 host runs it: audio ports connected (the side-chain as
// asked), every control port connected and starting at its default, the bypass on the
// "enabled" port, and what the plug-in writes on its control output collected.
class Lv2Strip
{
public:
    Lv2Strip (double sampleRate, int maxBlockSize, HostSetup setup = {});
    ~Lv2Strip();

    Lv2Strip (const Lv2Strip&) = delete;
    Lv2Strip& operator= (const Lv2Strip&) = delete;

    bool loaded() const { return instance != nullptr; }
    size_t inputCount() const { return audioInputs.size(); }
    size_t outputCount() const { return audioOutputs.size(); }
    float reportedLatency() const { return latencyPort >= 0 ? controls[(size_t) latencyPort] : -1.0f; }
    void setEnabled (bool enabled) { controls[(size_t) enabledPort] = enabled ? 1.0f : 0.0f; }

    void activate();
    void deactivate();

    // A parameter's control port, in plain units as the description declares it: the host
    // writes it before the next run.
    void setParameter (const std::string& id, float plainValue);
    float parameterPort (const std::string& id) const;
    // Connects a parameter's port to nothing, as LV2 lets a host do.
    void disconnectParameter (const std::string& id);

    // Runs the main inputs (one or two channels) and, when given, the side-chain (one or two
    // channels) through the plug-in in blocks; returns the two main outputs.
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& in, int block,
                                             const std::vector<std::vector<float>>& sideChain = {});

    // Everything the plug-in sent as patch:Set since the last take, in order (its parameters
    // are ports: it has nothing to report).
    std::vector<PatchSet> takeSent();

    // The plug-in's state through its state interface, as a host saves and restores it.
    SavedState saveState();
    LV2_State_Status restoreState (const SavedState& state);
    // The plug-in's own parameter values in plain units, read from its saved state.
    std::map<std::string, double> pluginValues();
    // A preset from the bundle restored through lilv, as hosts load presets.
    bool applyPreset (const LilvNode* preset);
    // The state through lilv's own snapshot and its Turtle text, as hosts keep it in sessions.
    std::string saveStateAsText();
    bool restoreStateFromText (const std::string& text);

    UridMap& urids() { return uridMap; }
    LilvInstance* lilvInstance() { return instance; }

private:
    // Restores a lilv state (and frees it) with the control ports written back; false for none.
    bool restoreLilvState (LilvState* state);
    void writeControlInput();
    void readControlOutput();

    struct PortBuffer
    {
        uint32_t port;
        size_t buffer;
        bool sideChain; // an input of the side-chain rather than the main bus
        size_t channel; // within its bus
    };
    int32_t maxBlock, minBlock = 1;
    UridMap uridMap;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;
    bool active = false;
    std::vector<std::vector<float>> audioBuffers;
    std::vector<PortBuffer> audioInputs, audioOutputs;
    std::vector<float> controls;
    std::map<std::string, uint32_t> portBySymbol;
    int enabledPort = -1, latencyPort = -1;
    std::vector<uint64_t> controlIn, controlOut;
    size_t outputCapacity;
    LV2_Atom_Forge forge {};
    std::vector<PatchSet> sent;
};

std::vector<float> noise (int length, float amplitude, unsigned seed);

// x delayed by the plug-in's latency, non-finite samples read as silence.
float delayed (const std::vector<float>& x, int i);

} // namespace orvane::test
