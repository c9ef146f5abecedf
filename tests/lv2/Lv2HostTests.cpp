// The built Orvane.lv2 loaded through lilv, the reference LV2 host library, with
// the features LV2 hosts give (URID map, options, bounded block length): what an
// LV2 host reads from the bundle, and what it hears when it runs the plug-in.

#include "ExpectedParameters.h"
#include "processor/ParameterIds.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace orvane::test
{

namespace
{
    constexpr const char* pluginUri = "urn:brenmark:orvane";
    constexpr int latency = 15;

    struct UridMap
    {
        std::vector<std::string> uris;

        LV2_URID map (const char* uri)
        {
            const auto found = std::find (uris.begin(), uris.end(), uri);
            if (found != uris.end())
                return (LV2_URID) (found - uris.begin() + 1);
            uris.emplace_back (uri);
            return (LV2_URID) uris.size();
        }

        static LV2_URID callback (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->map (uri); }
    };

    // One world for the whole suite: the LV2 specifications and the freshly built bundle only.
    struct World
    {
        LilvWorld* world = nullptr;
        const LilvPlugin* plugin = nullptr;

        World()
        {
            world = lilv_world_new();
            const std::string path = std::string (ORVANE_TEST_LV2_DIR) + ":/usr/lib/lv2:/usr/local/lib/lv2";
            LilvNode* pathNode = lilv_new_string (world, path.c_str());
            lilv_world_set_option (world, LILV_OPTION_LV2_PATH, pathNode);
            lilv_node_free (pathNode);
            lilv_world_load_all (world);

            LilvNode* uri = lilv_new_uri (world, pluginUri);
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            // The description (dsp.ttl) is read on demand: read it now for the queries below.
            lilv_world_load_resource (world, uri);
            lilv_node_free (uri);
        }

        ~World() { lilv_world_free (world); }

        // A single value of subject's property, as a number (NaN when absent).
        double number (const LilvNode* subject, const char* property) const
        {
            LilvNode* predicate = lilv_new_uri (world, property);
            LilvNode* value = lilv_world_get (world, subject, predicate, nullptr);
            const double result = value != nullptr && lilv_node_is_float (value)  ? (double) lilv_node_as_float (value)
                                  : value != nullptr && lilv_node_is_int (value) ? (double) lilv_node_as_int (value)
                                                                                  : std::numeric_limits<double>::quiet_NaN();
            lilv_node_free (value);
            lilv_node_free (predicate);
            return result;
        }

        std::string text (const LilvNode* subject, const char* property) const
        {
            LilvNode* predicate = lilv_new_uri (world, property);
            LilvNode* value = lilv_world_get (world, subject, predicate, nullptr);
            std::string result = value != nullptr ? lilv_node_as_string (value) : "";
            lilv_node_free (value);
            lilv_node_free (predicate);
            return result;
        }
    };

    World& world()
    {
        static World instance;
        return instance;
    }

    constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

    // The plug-in run as an LV2 host runs it: every port connected, parameters sent as
    // patch:Set messages on the control input, the bypass on the "enabled" port.
    class Lv2Strip
    {
    public:
        Lv2Strip (double sampleRate, int maxBlockSize) : maxBlock (maxBlockSize)
        {
            auto& w = world();
            mapFeatureData = { &urids, &UridMap::callback };
            const LV2_URID intType = urids.map (LV2_ATOM__Int);
            options = {
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
                { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
            };
            mapFeature = { LV2_URID__map, &mapFeatureData };
            optionsFeature = { LV2_OPTIONS__options, options.data() };
            boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
            features = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

            instance = lilv_plugin_instantiate (w.plugin, sampleRate, features.data());
            if (instance == nullptr)
                return;

            LilvNode* audio = lilv_new_uri (w.world, LV2_CORE__AudioPort);
            LilvNode* input = lilv_new_uri (w.world, LV2_CORE__InputPort);
            LilvNode* atom = lilv_new_uri (w.world, LV2_ATOM__AtomPort);
            const uint32_t ports = lilv_plugin_get_num_ports (w.plugin);
            controls.assign (ports, 0.0f);
            for (uint32_t i = 0; i < ports; ++i)
            {
                const LilvPort* port = lilv_plugin_get_port_by_index (w.plugin, i);
                const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (w.plugin, port));
                const bool isInput = lilv_port_is_a (w.plugin, port, input);
                if (lilv_port_is_a (w.plugin, port, audio))
                {
                    audioBuffers.emplace_back ((size_t) maxBlock, 0.0f);
                    (isInput ? audioInputs : audioOutputs).push_back ({ i, audioBuffers.size() - 1 });
                }
                else if (lilv_port_is_a (w.plugin, port, atom))
                {
                    lilv_instance_connect_port (instance, i, isInput ? (void*) controlIn.data() : (void*) controlOut.data());
                }
                else
                {
                    if (symbol == "enabled")
                        controls[i] = 1.0f, enabledPort = (int) i;
                    if (symbol == "latency")
                        latencyPort = (int) i;
                    lilv_instance_connect_port (instance, i, &controls[i]);
                }
            }
            lilv_node_free (audio);
            lilv_node_free (input);
            lilv_node_free (atom);

            for (const auto& p : audioInputs)
                lilv_instance_connect_port (instance, p.port, audioBuffers[p.buffer].data());
            for (const auto& p : audioOutputs)
                lilv_instance_connect_port (instance, p.port, audioBuffers[p.buffer].data());

            lv2_atom_forge_init (&forge, &mapFeatureData);
            lilv_instance_activate (instance);
        }

        ~Lv2Strip()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        bool loaded() const { return instance != nullptr; }
        int mainInputs() const { return 2; } // the first two audio inputs are the main bus, then the side-chain
        size_t inputCount() const { return audioInputs.size(); }
        size_t outputCount() const { return audioOutputs.size(); }
        float reportedLatency() const { return latencyPort >= 0 ? controls[(size_t) latencyPort] : -1.0f; }
        void setEnabled (bool enabled) { controls[(size_t) enabledPort] = enabled ? 1.0f : 0.0f; }

        // Queued for the next run, as plain values.
        void setParameter (const std::string& id, float plainValue) { pending.push_back ({ id, plainValue }); }

        // Processes the main inputs (one or two channels) through the two main outputs.
        std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& in, int block)
        {
            const int total = (int) in[0].size();
            std::vector<std::vector<float>> out (audioOutputs.size(), std::vector<float> ((size_t) total));
            for (int start = 0; start < total; start += block)
            {
                const int n = std::min (block, total - start);
                for (size_t k = 0; k < audioInputs.size(); ++k)
                {
                    auto& buffer = audioBuffers[audioInputs[k].buffer];
                    std::fill (buffer.begin(), buffer.end(), 0.0f);
                    if (k < 2)
                        std::copy_n (in[std::min (k, in.size() - 1)].begin() + start, n, buffer.begin());
                }
                writeControlInput();
                lilv_instance_run (instance, (uint32_t) n);
                for (size_t k = 0; k < audioOutputs.size(); ++k)
                    std::copy_n (audioBuffers[audioOutputs[k].buffer].begin(), n, out[k].begin() + start);
            }
            return out;
        }

    private:
        void writeControlInput()
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.data()), sizeof (controlIn));
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            for (const auto& p : pending)
            {
                const std::string uri = std::string (pluginUri) + ":" + p.id;
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids.map (uri.c_str()));
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
                lv2_atom_forge_float (&forge, p.value);
                lv2_atom_forge_pop (&forge, &object);
            }
            lv2_atom_forge_pop (&forge, &sequence);
            pending.clear();

            // The output port gets the whole buffer to write into, as hosts announce it.
            auto* out = reinterpret_cast<LV2_Atom*> (controlOut.data());
            out->size = (uint32_t) (sizeof (controlOut) - sizeof (LV2_Atom));
            out->type = urids.map (LV2_ATOM__Chunk);
        }

        struct PortBuffer
        {
            uint32_t port;
            size_t buffer;
        };
        struct Pending
        {
            std::string id;
            float value;
        };

        int32_t maxBlock, minBlock = 1;
        UridMap urids;
        LV2_URID_Map mapFeatureData {};
        std::vector<LV2_Options_Option> options;
        LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
        std::vector<const LV2_Feature*> features;
        LilvInstance* instance = nullptr;
        std::vector<std::vector<float>> audioBuffers;
        std::vector<PortBuffer> audioInputs, audioOutputs;
        std::vector<float> controls;
        int enabledPort = -1, latencyPort = -1;
        alignas (8) std::array<uint64_t, 4096> controlIn {}, controlOut {};
        LV2_Atom_Forge forge {};
        std::vector<Pending> pending;
    };

    std::vector<float> noise (int length, float amplitude, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
        std::vector<float> x ((size_t) length);
        for (auto& v : x)
            v = uniform (random);
        return x;
    }

    float delayed (const std::vector<float>& x, int i)
    {
        return i >= latency && std::isfinite (x[(size_t) (i - latency)]) ? x[(size_t) (i - latency)] : 0.0f;
    }
} // namespace

TEST (Lv2Plugin, LoadsWithItsIdentity)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr) << "no <" << pluginUri << "> in " << ORVANE_TEST_LV2_DIR;
    EXPECT_TRUE (lilv_plugin_verify (w.plugin));

    LilvNode* name = lilv_plugin_get_name (w.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Orvane");
    lilv_node_free (name);
    LilvNode* author = lilv_plugin_get_author_name (w.plugin);
    ASSERT_NE (author, nullptr);
    EXPECT_STREQ (lilv_node_as_string (author), "Brenmark");
    lilv_node_free (author);
    // The vendor has neither a web page nor an e-mail address.
    EXPECT_EQ (lilv_plugin_get_author_email (w.plugin), nullptr);
    EXPECT_EQ (lilv_plugin_get_author_homepage (w.plugin), nullptr);

    EXPECT_TRUE (lilv_plugin_has_latency (w.plugin));

    // The 16 factory presets are offered as LV2 presets.
    LilvNode* presetClass = lilv_new_uri (w.world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (w.plugin, presetClass);
    std::vector<std::string> labels;
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (w.world, preset);
        labels.push_back (w.text (preset, rdfsLabel));
    }
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
    EXPECT_EQ (labels.size(), 16u);
    for (const char* expected : { "Default", "Toms - Gated", "Podcast / Voice-Over", "Analogue Desk Only" })
        EXPECT_NE (std::find (labels.begin(), labels.end(), expected), labels.end()) << expected;
}

TEST (Lv2Plugin, ListsEveryParameterWithItsNameRangeAndDefault)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    LilvNode* writable = lilv_new_uri (w.world, LV2_PATCH__writable);
    LilvNodes* parameters = lilv_world_find_nodes (w.world, lilv_plugin_get_uri (w.plugin), writable, nullptr);
    std::map<std::string, const LilvNode*> byId;
    LILV_FOREACH (nodes, i, parameters)
    {
        const LilvNode* node = lilv_nodes_get (parameters, i);
        const std::string uri = lilv_node_as_uri (node);
        byId[uri.substr (uri.rfind (':') + 1)] = node;
    }
    EXPECT_EQ (byId.size(), (size_t) numParameters);

    const std::string minimum = LV2_CORE__minimum, maximum = LV2_CORE__maximum, fallback = LV2_CORE__default;
    for (int i = 0; i < numParameters; ++i)
    {
        const auto found = byId.find (parameterIds[i]);
        ASSERT_NE (found, byId.end()) << parameterIds[i];
        const auto* node = found->second;
        EXPECT_EQ (w.text (node, rdfsLabel), hostcheck::expectedParameterNames[i]) << parameterIds[i];
        const double lo = w.number (node, minimum.c_str()), hi = w.number (node, maximum.c_str()), def = w.number (node, fallback.c_str());
        EXPECT_LT (lo, hi) << parameterIds[i];
        EXPECT_TRUE (def >= lo && def <= hi) << parameterIds[i] << " default " << def;
    }

    struct Range
    {
        const char* id;
        double minimum, maximum, defaultValue;
    };
    for (const auto& r : { Range { "inGain", -24, 24, 0 }, Range { "hpf", 16, 500, 16 }, Range { "lpf", 1000, 22000, 22000 },
                           Range { "compRatio", 1, 20, 4 }, Range { "compThr", -60, 0, -20 }, Range { "channel", 1, 72, 1 },
                           Range { "consoleType", 0, 2, 0 }, Range { "outGain", -24, 12, 0 }, Range { "eqOn", 0, 1, 1 },
                           Range { "gateAttack", 0.05, 50, 0.5 } })
    {
        const auto* node = byId[r.id];
        ASSERT_NE (node, nullptr) << r.id;
        EXPECT_NEAR (w.number (node, minimum.c_str()), r.minimum, 1.0e-6) << r.id;
        EXPECT_NEAR (w.number (node, maximum.c_str()), r.maximum, 1.0e-6) << r.id;
        EXPECT_NEAR (w.number (node, fallback.c_str()), r.defaultValue, 1.0e-6) << r.id;
    }

    // A host's menu for a choice sends the scale point's value, in the parameter's own range.
    LilvNode* scalePoint = lilv_new_uri (w.world, LV2_CORE__scalePoint);
    LilvNode* rdfValue = lilv_new_uri (w.world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    for (const auto& [id, expected] : std::map<std::string, std::map<double, std::string>> {
             { "consoleType", { { 0, "British" }, { 1, "American" }, { 2, "Vintage" } } },
             { "compChar", { { 0, "VCA" }, { 1, "FET" }, { 2, "Opto" }, { 3, "Vari-Mu" } } },
             { "compKey", { { 0, "Internal" }, { 1, "EQ" }, { 2, "External" } } },
             { "gateOn", { { 0, "Off" }, { 1, "On" } } } })
    {
        std::map<double, std::string> seen;
        LilvNodes* points = lilv_world_find_nodes (w.world, byId[id], scalePoint, nullptr);
        LILV_FOREACH (nodes, i, points)
        {
            const LilvNode* point = lilv_nodes_get (points, i);
            seen[w.number (point, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value")] = w.text (point, rdfsLabel);
        }
        lilv_nodes_free (points);
        EXPECT_EQ (seen, expected) << id;
    }
    lilv_node_free (rdfValue);
    lilv_node_free (scalePoint);
    lilv_nodes_free (parameters);
    lilv_node_free (writable);
}

TEST (Lv2Plugin, RunsAsTheInputDelayedByItsLatencyAndStaysFinite)
{
    ASSERT_NE (world().plugin, nullptr);
    struct Case
    {
        double rate;
        int maxBlock, block;
    };
    for (const auto& c : { Case { 8000.0, 64, 1 }, Case { 44100.0, 512, 64 }, Case { 48000.0, 512, 512 }, Case { 384000.0, 8192, 8192 } })
    {
        Lv2Strip strip (c.rate, c.maxBlock);
        ASSERT_TRUE (strip.loaded());
        ASSERT_EQ (strip.inputCount(), 4u); // main pair, then the side-chain pair
        ASSERT_EQ (strip.outputCount(), 2u);

        const std::vector<std::vector<float>> input { noise (20000, 0.8f, 1), noise (20000, 0.8f, 2) };
        const auto output = strip.process (input, c.block);
        EXPECT_EQ (strip.reportedLatency(), (float) latency) << c.rate;
        double worst = 0.0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) output[ch].size(); ++i)
                worst = std::max (worst, (double) std::abs (output[ch][(size_t) i] - delayed (input[ch], i)));
        EXPECT_LT (worst, 1.0e-6) << c.rate << " Hz, block " << c.block;

        // Everything on, noise, hostile samples: the output stays finite.
        for (const char* id : { "gateOn", "trOn", "compOn", "dsOn", "drvOn", "mode", "eqLfBell" })
            strip.setParameter (id, 1.0f);
        strip.setParameter ("noise", -60.0f);
        strip.setParameter ("eq2Gain", 12.0f);
        auto hostile = input;
        for (size_t i = 0; i < hostile[0].size(); i += 997)
        {
            hostile[0][i] = std::numeric_limits<float>::quiet_NaN();
            hostile[1][i] = -std::numeric_limits<float>::infinity();
        }
        for (const auto& channel : strip.process (hostile, c.block))
            for (size_t i = 0; i < channel.size(); ++i)
                ASSERT_TRUE (std::isfinite (channel[i]) && std::fpclassify (channel[i]) != FP_SUBNORMAL) << c.rate << " Hz, sample " << i;
    }
}

// A parameter set by the host, then the host's bypass (the "enabled" port) switched off
// and on: the bypassed output is the input delayed by the latency, and the gain returns
// in place.
TEST (Lv2Plugin, ParametersAndTheHostBypassKeepTheOutputAligned)
{
    ASSERT_NE (world().plugin, nullptr);
    const double rate = 48000.0;
    const int second = (int) rate, block = 256;
    Lv2Strip strip (rate, block);
    ASSERT_TRUE (strip.loaded());
    strip.setParameter ("outGain", -6.0f);
    const float gain = std::pow (10.0f, -6.0f / 20.0f);

    const auto input = noise (3 * second, 0.5f, 3);
    std::vector<float> output;
    for (int part = 0; part < 3; ++part)
    {
        strip.setEnabled (part != 1);
        const std::vector<float> piece (input.begin() + part * second, input.begin() + (part + 1) * second);
        const auto out = strip.process ({ piece }, block);
        output.insert (output.end(), out[0].begin(), out[0].end());
    }

    double processed = 0.0, bypassed = 0.0, outside = 0.0;
    for (int i = 0; i < 3 * second; ++i)
    {
        const float dry = delayed (input, i);
        const int part = i / second;
        if (i % second >= second / 2)
        {
            auto& worst = part == 1 ? bypassed : processed;
            worst = std::max (worst, (double) std::abs (output[(size_t) i] - (part == 1 ? dry : gain * dry)));
        }
        const float low = std::min (dry, gain * dry) - 1.0e-4f, high = std::max (dry, gain * dry) + 1.0e-4f;
        outside = std::max (outside, (double) std::max (low - output[(size_t) i], output[(size_t) i] - high));
    }
    EXPECT_LT (processed, 1.0e-4);
    EXPECT_LT (bypassed, 1.0e-6);
    EXPECT_LE (outside, 0.0);
}

} // namespace orvane::test
