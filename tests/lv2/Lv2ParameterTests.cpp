// The parameters as LV2 hosts set them: a control input port each, in plain units. Each
// check reads the plug-in's own values back from its saved state.

#include "Lv2Fixture.h"
#include "processor/ParameterIds.h"

#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace orvane::test
{

namespace
{
    using Values = std::map<std::string, double>;

    const std::vector<std::vector<float>> shortBlock { std::vector<float> (64) };

    bool sameValue (double a, double b)
    {
        return std::abs (a - b) <= 1.0e-4 * std::max (1.0, std::abs (b));
    }

    void expectValues (const Values& seen, const Values& expected, const std::string& what)
    {
        for (const auto& [id, value] : expected)
        {
            const auto found = seen.find (id);
            ASSERT_NE (found, seen.end()) << what << ": " << id;
            EXPECT_TRUE (sameValue (found->second, value)) << what << ": " << id << " is " << found->second << ", expected " << value;
        }
    }

    // The value of each port the preset names (lv2:port [ lv2:symbol ; pset:value ]).
    Values presetPortValues (const LilvNode* preset)
    {
        auto& w = world();
        LilvNode* portPredicate = lilv_new_uri (w.world, LV2_CORE__port);
        LilvNodes* ports = lilv_world_find_nodes (w.world, preset, portPredicate, nullptr);
        Values values;
        LILV_FOREACH (nodes, i, ports)
        {
            const LilvNode* port = lilv_nodes_get (ports, i);
            values[w.text (port, LV2_CORE__symbol)] = w.number (port, LV2_PRESETS__value);
        }
        lilv_nodes_free (ports);
        lilv_node_free (portPredicate);
        return values;
    }

    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
} // namespace

// Every port the host writes sets its parameter at the next run; values outside a port's
// range are clamped, a switch is on above zero (as LV2 has it), whole numbers round, and a
// value that is not a number leaves the parameter as it was. Nothing is reported back on
// the control output, and the audio stays finite.
TEST (Lv2Parameters, PortsSetTheParametersAndOddValuesAreClampedOrHeld)
{
    ASSERT_NE (world().plugin, nullptr);
    Lv2Strip strip (48000.0, 256);
    ASSERT_TRUE (strip.loaded());
    strip.process (shortBlock, 64);
    const auto defaults = strip.pluginValues();
    ASSERT_EQ (defaults.size(), (size_t) numParameters);
    for (const auto& [id, node] : world().parameters())
        EXPECT_TRUE (sameValue (defaults.at (id), world().number (node, LV2_CORE__default))) << id;

    struct Case
    {
        const char* id;
        float written;
        double expected;
    };
    const Case cases[] = {
        { "gateThr", -52.5f, -52.5 }, { "compRatio", 2.5f, 2.5 },  { "eq3Freq", 3300.0f, 3300.0 }, { "hpf", 1.0e6f, 500.0 },
        { "inGain", -99.0f, -24.0 },  { "compOn", 0.3f, 1.0 },     { "polarity", -1.0f, 0.0 },    { "compChar", 2.6f, 3.0 },
        { "drvType", 9.0f, 3.0 },     { "channel", 17.4f, 17.0 },  { "eqOn", 0.0f, 0.0 },         { "width", 150.0f, 150.0 },
        { "outGain", nan, 0.0 },      { "compThr", inf, -20.0 },   { "mix", -inf, 100.0 },        { "dsListen", 1.0f, 1.0 },
    };
    for (const auto& c : cases)
        strip.setParameter (c.id, c.written);
    const auto out = strip.process ({ noise (4096, 0.5f, 1), noise (4096, 0.5f, 2) }, 256);
    const auto values = strip.pluginValues();
    for (const auto& c : cases)
        expectValues (values, { { c.id, c.expected } }, std::string ("written ") + std::to_string (c.written));
    for (const auto& channel : out)
        for (float x : channel)
            ASSERT_TRUE (std::isfinite (x));
    EXPECT_TRUE (strip.takeSent().empty());

    // A port the host leaves unconnected keeps its parameter where it is.
    strip.disconnectParameter ("gateThr");
    strip.process (shortBlock, 64);
    expectValues (strip.pluginValues(), { { "gateThr", -52.5 } }, "unconnected");
}

// A session saved before the parameters were ports holds only the plug-in's state; the
// host restores it into an instance whose ports stand at their defaults. The restored
// settings hold until the host moves a port, which then applies as before.
TEST (Lv2Parameters, ARestoredStateHoldsUntilAPortMoves)
{
    ASSERT_NE (world().plugin, nullptr);
    const Values set { { "mode", 1 }, { "gateThr", -52.5 }, { "compOn", 1 }, { "compChar", 3 }, { "eq3Q", 2.2 }, { "width", 150 } };
    Lv2Strip saved (48000.0, 256);
    ASSERT_TRUE (saved.loaded());
    for (const auto& [id, value] : set)
        saved.setParameter (id, (float) value);
    saved.process (shortBlock, 64);
    const auto state = saved.saveState();
    const auto expected = saved.pluginValues();

    Lv2Strip restored (48000.0, 256);
    ASSERT_TRUE (restored.loaded());
    restored.process (shortBlock, 64);
    ASSERT_EQ (restored.restoreState (state), LV2_STATE_SUCCESS);
    for (int run = 0; run < 3; ++run)
        restored.process (shortBlock, 64);
    EXPECT_EQ (restored.pluginValues(), expected);

    restored.setParameter ("width", 50.0f);
    restored.process (shortBlock, 64);
    auto moved = expected;
    moved["width"] = 50.0;
    EXPECT_EQ (restored.pluginValues(), moved);
}

// Every factory preset carries the value of every port, and they are the values the preset
// gives the plug-in: a host that shows the ports after loading one shows the truth.
TEST (Lv2Parameters, EveryPresetCarriesItsPortValues)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);
    LilvNode* presetClass = lilv_new_uri (w.world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (w.plugin, presetClass);
    EXPECT_EQ (lilv_nodes_size (presets), 16u);
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (w.world, preset);
        const auto label = w.text (preset, rdfsLabel);
        const auto ports = presetPortValues (preset);
        EXPECT_EQ (ports.size(), (size_t) numParameters) << label;

        Lv2Strip strip (48000.0, 256);
        ASSERT_TRUE (strip.loaded());
        // Away from the defaults first, so that a value the preset does not set shows.
        strip.setParameter ("width", 180.0f);
        strip.setParameter ("compChar", 1.0f);
        strip.process (shortBlock, 64);
        ASSERT_TRUE (strip.applyPreset (preset)) << label;
        strip.process (shortBlock, 64);
        const auto values = strip.pluginValues();
        expectValues (values, ports, label);
        for (const auto& [id, value] : ports)
            EXPECT_TRUE (sameValue (strip.parameterPort (id), value)) << label << ": the host's port " << id;
    }
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
}

} // namespace orvane::test
