// What an LV2 host reads from the bundle's description, read through lilv as hosts read
// it: the side-chain, the parameters' control ports, the plug-in's classes,
// description, vendor and version.

#include "ExpectedParameters.h"
#include "Lv2Fixture.h"
#include "processor/ParameterIds.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvane::test
{

namespace
{
    // Loads the plug-in's description once through the shared world() fixture and uses lilv
    // queries to check what a host would read from it. audioPorts() gathers each audio port's
    // symbol, name, group and properties in port-index order. The first test compares that order
    // and checks the side-chain flags and groups. The second walks every parameter control port
    // from World::parameters() and checks its properties, units, range and scale points against
    // tables of switches, choices and logarithmic ranges. The third checks the plug-in class, the
    // description text, the author and the release version.
    constexpr const char* rdfsComment = "http://www.w3.org/2000/01/rdf-schema#comment";
    constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
    // Namespace prefix only; the third test appends "description", "release" and "revision" to it
    // to build full property URIs.
    constexpr const char* doap = "http://usefulinc.com/ns/doap#";
    // Built by string-literal concatenation with the core prefix, so it is a compile-time URI that
    // lilv_new_uri can take.
    constexpr const char* isSideChain = LV2_CORE_PREFIX "isSideChain";

    // One audio port as audioPorts() reads it. group is the first port-group URI, or empty when
    // the port names none. audio is always true, since only audio ports are collected.
    struct Port
    {
        std::string symbol, name, group;
        bool input, audio, optional, sideChain;
    };

    // Returns the plug-in's audio ports in port-index order, so tests can compare symbol lists
    // directly. Every lilv node created here is freed before returning.
    std::vector<Port> audioPorts()
    {
        auto& w = world();
        LilvNode* audio = lilv_new_uri (w.world, LV2_CORE__AudioPort);
        LilvNode* input = lilv_new_uri (w.world, LV2_CORE__InputPort);
        LilvNode* optional = lilv_new_uri (w.world, LV2_CORE__connectionOptional);
        LilvNode* sideChain = lilv_new_uri (w.world, isSideChain);
        LilvNode* group = lilv_new_uri (w.world, LV2_PORT_GROUPS__group);
        std::vector<Port> ports;
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (w.plugin); ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (w.plugin, i);
            // Control and atom ports are skipped; only ports typed as audio become entries.
            if (! lilv_port_is_a (w.plugin, port, audio))
                continue;
            LilvNode* name = lilv_port_get_name (w.plugin, port);
            // Returns null when the port has no group, and the ternary below turns that into an
            // empty group string.
            LilvNodes* groups = lilv_port_get_value (w.plugin, port, group);
            // The strings are copied into std::string before name and groups are freed below, so a
            // Port never points into freed lilv memory.
            ports.push_back ({ lilv_node_as_string (lilv_port_get_symbol (w.plugin, port)), lilv_node_as_string (name),
                               groups != nullptr ? lilv_node_as_uri (lilv_nodes_get_first (groups)) : "",
                               lilv_port_is_a (w.plugin, port, input), true, lilv_port_has_property (w.plugin, port, optional),
                               lilv_port_has_property (w.plugin, port, sideChain) });
            lilv_nodes_free (groups);
            lilv_node_free (name);
        }
        for (auto* node : { audio, input, optional, sideChain, group })
            lilv_node_free (node);
        return ports;
    }
} // namespace

// The side-chain ports say what they are, so that a host offers them as a side-chain and
// feeds a track's own signal only to the main inputs, which keep their symbols.
TEST (Lv2Description, TheSideChainIsDeclaredAsASideChain)
{
    ASSERT_NE (world().plugin, nullptr);
    const auto ports = audioPorts();
    std::vector<std::string> symbols, names;
    for (const auto& p : ports)
    {
        symbols.push_back (p.symbol);
        names.push_back (p.name);
    }
    // Port-index order is two main inputs, then the two side-chain inputs, then the outputs. The
    // group checks below rely on this order through indexes 0 and 2.
    EXPECT_EQ (symbols,
               (std::vector<std::string> { "audio_in_1", "audio_in_2", "sidechain_in_1", "sidechain_in_2", "audio_out_1", "audio_out_2" }));
    EXPECT_EQ (names,
               (std::vector<std::string> { "Audio In 1", "Audio In 2", "Sidechain In 1", "Sidechain In 2", "Audio Out 1", "Audio Out 2" }));
    for (const auto& p : ports)
    {
        // rfind from position 0 only matches a prefix: "sidechain_in_1" gives 0, while
        // "audio_in_1" gives npos.
        const bool expectSideChain = p.symbol.rfind ("sidechain", 0) == 0;
        EXPECT_EQ (p.sideChain, expectSideChain) << p.symbol;
        // The side-chain must also be connection-optional, which is the property Lv2Strip uses to
        // recognise it; main ports must not be.
        EXPECT_EQ (p.optional, expectSideChain) << p.symbol;
        // Direction follows from the symbol: "_in_" marks an input, so "audio_out_1" must not be
        // one.
        EXPECT_EQ (p.input, p.symbol.find ("_in_") != std::string::npos) << p.symbol;
    }

    // The side-chain's group is the side-chain of the main input group.
    auto& w = world();
    // Index 2 is the first side-chain port and index 0 the first main input, as fixed by the
    // symbol order checked above.
    const std::string sideChainGroup = ports[2].group, mainGroup = ports[0].group;
    // An empty group would make the URI queries below meaningless, so the test stops here.
    ASSERT_FALSE (sideChainGroup.empty());
    EXPECT_EQ (ports[3].group, sideChainGroup);
    LilvNode* groupNode = lilv_new_uri (w.world, sideChainGroup.c_str());
    // Asks the store directly whether the side-chain group names the main group as the group it is
    // the side-chain of.
    EXPECT_TRUE (w.ask (groupNode, LV2_PORT_GROUPS__sideChainOf, mainGroup.c_str()));
    // The main group must also be announced on the plug-in itself as its main input.
    EXPECT_TRUE (w.ask (lilv_plugin_get_uri (w.plugin), LV2_PORT_GROUPS__mainInput, mainGroup.c_str()));
    lilv_node_free (groupNode);
}

// Hosts show a toggle, whole-number steps or a menu from a control port's properties and
// scale points: switches are toggled integers, choices enumerated integers with their
// names at their plain values, the channel an integer. Units, the logarithmic scale of the
// ranges skewed towards their low end, and the two listen switches kept out of automation
// are declared too. The parameters are ports only, no longer properties as well.
TEST (Lv2Description, EveryParameterIsAControlPortWithItsKind)
{
    ASSERT_NE (world().plugin, nullptr);
    auto& w = world();
    // Keyed by port symbol, so the tables below are looked up by parameter id.
    const auto parameters = w.parameters();
    // Every parameter must be a port; parameters() has already excluded the framework's enabled
    // and freeWheeling inputs.
    ASSERT_EQ (parameters.size(), (size_t) numParameters);

    const std::set<std::string> switches { "polarity", "gateOn",   "gateListen", "trOn", "compOn",   "compAutoRel", "compAutoGain",
                                           "eqOn",     "eqLfBell", "eqHfBell",   "dsOn", "dsListen", "drvOn" };
    // Each choice's names are listed in the order of their plain values, starting from 0.
    const std::map<std::string, std::vector<std::string>> choices {
        { "mode", { "Digital", "Analogue" } },
        { "consoleType", { "British", "American", "Vintage" } },
        { "gateMode", { "Gate", "Expander" } },
        { "gateKey", { "Internal", "EQ", "External" } },
        { "compChar", { "VCA", "FET", "Opto", "Vari-Mu" } },
        { "compKey", { "Internal", "EQ", "External" } },
        { "dsMode", { "Split", "Wide" } },
        { "drvType", { "Tape", "Tube", "Transformer", "Transistor" } },
    };
    const std::set<std::string> logarithmic { "hpf",        "lpf",       "gateAttack", "gateRelease", "gateKeyHpf", "gateKeyLpf",
                                              "trSpeed",    "compRatio", "compAttack", "compRelease", "compScHpf",  "eq1Freq",
                                              "eq1Q",       "eq2Freq",   "eq2Q",       "eq3Freq",     "eq3Q",       "eq4Freq",
                                              "eq4Q",       "dsFreq" };
    // Only the listed ids have their unit checked. An empty unit means the port must declare none,
    // because text() returns an empty string for a missing value.
    const std::map<std::string, std::string> units { { "gateThr", "db" }, { "hpf", "hz" }, { "gateHold", "ms" },
                                                     { "mix", "pc" },     { "compRatio", "" } };

    LilvNode* scalePoint = lilv_new_uri (w.world, LV2_CORE__scalePoint);
    for (const auto& [id, node] : parameters)
    {
        // Asks whether this port node carries the given lv2:portProperty; the node is captured by
        // copy for this iteration's port.
        const auto property = [&w, node = node] (const char* uri) { return w.ask (node, LV2_CORE__portProperty, uri); };
        const bool toggled = property (LV2_CORE__toggled), enumeration = property (LV2_CORE__enumeration),
                   integer = property (LV2_CORE__integer);
        EXPECT_EQ (property (LV2_PORT_PROPS__logarithmic), logarithmic.count (id) != 0) << id;
        // Only the two listen switches may be kept out of automation.
        EXPECT_EQ (property (LV2_PORT_PROPS__notAutomatic), id == "gateListen" || id == "dsListen") << id;
        if (units.count (id) != 0)
        {
            // Units are compared as full URIs; for example, "hz" becomes the units prefix followed
            // by "hz".
            EXPECT_EQ (w.text (node, LV2_UNITS__unit), units.at (id).empty() ? "" : LV2_UNITS_PREFIX + units.at (id)) << id;
        }

        // Scale points are keyed by their numeric value, so the map orders them by value, and a
        // duplicate value keeps the last label found.
        std::map<double, std::string> points;
        // A null object in the query matches every scale point of this port.
        LilvNodes* found = lilv_world_find_nodes (w.world, node, scalePoint, nullptr);
        LILV_FOREACH (nodes, i, found)
        {
            const LilvNode* point = lilv_nodes_get (found, i);
            points[w.number (point, rdfValue)] = w.text (point, rdfsLabel);
        }
        lilv_nodes_free (found);

        // The branches are exclusive: switches, then choices, then the channel, then all remaining
        // parameters, which must be continuous.
        if (switches.count (id) != 0)
        {
            EXPECT_TRUE (toggled && integer && ! enumeration) << id;
            EXPECT_EQ (w.number (node, LV2_CORE__minimum), 0.0) << id;
            EXPECT_EQ (w.number (node, LV2_CORE__maximum), 1.0) << id;
        }
        else if (choices.count (id) != 0)
        {
            EXPECT_TRUE (enumeration && integer && ! toggled) << id;
            std::map<double, std::string> expected;
            for (const auto& name : choices.at (id))
                expected[(double) expected.size()] = name;
            EXPECT_EQ (points, expected) << id;
            EXPECT_EQ (w.number (node, LV2_CORE__minimum), 0.0) << id;
            // The maximum is the last value, the count minus one; for example, 3 for the four
            // drvType choices.
            EXPECT_EQ (w.number (node, LV2_CORE__maximum), (double) expected.size() - 1) << id;
        }
        else if (id == "channel")
        {
            // The channel steps in whole numbers without a menu, so it has no scale points.
            EXPECT_TRUE (integer && ! enumeration && ! toggled);
            EXPECT_TRUE (points.empty());
        }
        else
        {
            // Continuous parameters carry none of the stepping properties and no scale points.
            EXPECT_FALSE (integer || enumeration || toggled) << id;
            EXPECT_TRUE (points.empty()) << id;
        }
    }
    lilv_node_free (scalePoint);

    // patch:writable entries on the plug-in would mean parameters are still exposed as properties;
    // any count above zero fails.
    LilvNode* writable = lilv_new_uri (w.world, LV2_PATCH__writable);
    LilvNodes* properties = lilv_world_find_nodes (w.world, lilv_plugin_get_uri (w.plugin), writable, nullptr);
    EXPECT_EQ (lilv_nodes_size (properties), 0u) << "parameters still declared as properties";
    lilv_nodes_free (properties);
    lilv_node_free (writable);
}

// The plug-in is listed under dynamics and EQ, with a description, and the vendor and
// version the VST3 shows.
TEST (Lv2Description, ClassesDescriptionVendorAndVersion)
{
    ASSERT_NE (world().plugin, nullptr);
    auto& w = world();
    // This URI node is owned by lilv and is not freed here.
    const LilvNode* plugin = lilv_plugin_get_uri (w.plugin);

    // A host lists the plug-in under one class: dynamics, as the VST3's first category.
    const LilvPluginClass* pluginClass = lilv_plugin_get_class (w.plugin);
    // lilv reports a single class; the EQ class is checked separately below as an extra rdf:type.
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__DynamicsPlugin);
    EXPECT_TRUE (w.ask (plugin, rdfType, LV2_CORE__EQPlugin));

    const auto description = w.text (plugin, rdfsComment);
    // The description must be longer than 20 characters and hold no line break.
    EXPECT_GT (description.size(), 20u);
    EXPECT_EQ (description.find ('\n'), std::string::npos);
    // The doap description must repeat the rdfs comment exactly.
    EXPECT_EQ (w.text (plugin, (std::string (doap) + "description").c_str()), description);

    LilvNode* author = lilv_plugin_get_author_name (w.plugin);
    ASSERT_NE (author, nullptr);
    EXPECT_STREQ (lilv_node_as_string (author), hostcheck::expectedVendor);
    lilv_node_free (author);

    // doap:release [ doap:revision "0.1.0" ], and the LV2 version numbers from the same.
    LilvNode* release = lilv_new_uri (w.world, (std::string (doap) + "release").c_str());
    // lilv_world_get returns the release node itself, which is the caller's to free.
    LilvNode* version = lilv_world_get (w.world, plugin, release, nullptr);
    ASSERT_NE (version, nullptr);
    EXPECT_EQ (w.text (version, (std::string (doap) + "revision").c_str()), hostcheck::expectedVersion);
    lilv_node_free (version);
    lilv_node_free (release);
    const std::string expected = hostcheck::expectedVersion;
    // The version is split at its first and last dot. For "0.1.0" the dots are at 1 and 3, so the
    // minor part is substr(2, 1) = "1" and the micro part is substr(4) = "0".
    const auto firstDot = expected.find ('.'), secondDot = expected.rfind ('.');
    EXPECT_EQ (w.number (plugin, LV2_CORE__minorVersion), std::stod (expected.substr (firstDot + 1, secondDot - firstDot - 1)));
    EXPECT_EQ (w.number (plugin, LV2_CORE__microVersion), std::stod (expected.substr (secondDot + 1)));
}

} // namespace orvane::test
