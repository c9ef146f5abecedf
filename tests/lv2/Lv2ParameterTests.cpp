// The host's view of the parameters: hosts ask for the current values with patch:Get
// and follow the patch:Set messages the plug-in sends when it changes a parameter
// itself (a restored state, a preset). Every reply and message is checked against the
// values the host should see, and against the value type the description declares.

#include "Lv2Fixture.h"
#include "processor/ParameterIds.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvane::test
{

namespace
{
    constexpr const char* rdfsRange = "http://www.w3.org/2000/01/rdf-schema#range";

    // Plain values by parameter ID.
    using Values = std::map<std::string, double>;

    // The description's defaults, with some values replaced.
    Values defaultsWith (const Values& changes)
    {
        Values values;
        for (const auto& [id, node] : world().parameters())
            values[id] = world().number (node, LV2_CORE__default);
        for (const auto& [id, value] : changes)
            values[id] = value;
        return values;
    }

    std::string declaredType (const std::string& id)
    {
        const auto parameters = world().parameters();
        const auto found = parameters.find (id);
        return found != parameters.end() ? world().text (found->second, rdfsRange) : "";
    }

    bool sameValue (double a, double b)
    {
        return std::abs (a - b) <= 1.0e-4 * std::max (1.0, std::abs (b));
    }

    // A host that starts from the description's defaults and follows the plug-in's messages.
    struct HostView
    {
        Values values = defaultsWith ({});

        void follow (const std::vector<PatchSet>& messages)
        {
            for (const auto& m : messages)
            {
                EXPECT_EQ (m.type, declaredType (m.id)) << m.id;
                values[m.id] = m.value;
            }
        }
    };

    void expectValues (const Values& seen, const Values& expected, const char* what)
    {
        ASSERT_EQ (seen.size(), (size_t) numParameters) << what;
        for (const auto& [id, value] : expected)
        {
            const auto found = seen.find (id);
            ASSERT_NE (found, seen.end()) << what << ": " << id;
            EXPECT_TRUE (sameValue (found->second, value)) << what << ": " << id << " is " << found->second << ", expected " << value;
        }
    }

    // One patch:Get for every parameter, answered in the next run: every parameter once,
    // with its value and the declared type.
    void expectAnswers (Lv2Strip& strip, const Values& expected)
    {
        strip.requestAllValues();
        strip.process ({ std::vector<float> (64) }, 64);
        const auto replies = strip.takeSent();
        Values answered;
        for (const auto& r : replies)
        {
            EXPECT_EQ (answered.count (r.id), 0u) << r.id << " answered twice";
            EXPECT_EQ (r.type, declaredType (r.id)) << r.id;
            answered[r.id] = r.value;
        }
        EXPECT_EQ (replies.size(), (size_t) numParameters);
        expectValues (answered, expected, "patch:Get");
    }

    const std::vector<std::vector<float>> shortBlock { std::vector<float> (64) };
} // namespace

// A state saved by one instance and restored into a fresh one (a session reopened): the
// host learns every restored value, and patch:Get answers all of them, or the one named.
TEST (Lv2Parameters, AStateRestoredIsReportedAndAnsweredOnPatchGet)
{
    ASSERT_NE (world().plugin, nullptr);
    // Set by the host with the value types hosts use: floats, integers for the choices,
    // booleans for the switches, and a double.
    const Values set {
        { "mode", 1 },        { "consoleType", 2 }, { "channel", 33 },    { "inGain", 3.5 },   { "polarity", 1 },
        { "hpf", 120 },       { "gateMode", 1 },    { "gateThr", -52.5 }, { "compOn", 1 },     { "compChar", 3 },
        { "compRatio", 2.5 }, { "compKey", 2 },     { "eqLfBell", 1 },    { "eq3Freq", 3300 }, { "eq3Q", 2.2 },
        { "dsListen", 1 },    { "drvType", 3 },     { "width", 150 },     { "mix", 80 },
    };
    Lv2Strip saved (48000.0, 256);
    ASSERT_TRUE (saved.loaded());
    for (const auto& [id, value] : set)
    {
        const auto type = declaredType (id);
        saved.setParameter (id, (float) value, id == "compRatio" ? LV2_ATOM__Double : type.c_str());
    }
    saved.process (shortBlock, 64);
    // The host is not told back what it set itself.
    EXPECT_TRUE (saved.takeSent().empty());
    const auto state = saved.saveState();

    Lv2Strip restored (48000.0, 256);
    ASSERT_TRUE (restored.loaded());
    ASSERT_EQ (restored.restoreState (state), LV2_STATE_SUCCESS);
    restored.process (shortBlock, 64);
    HostView host;
    host.follow (restored.takeSent());
    const auto expected = defaultsWith (set);
    expectValues (host.values, expected, "after the restore");
    expectAnswers (restored, expected);

    // One parameter asked for by name; a name that is not a parameter gets no answer.
    restored.requestValue ("compRatio");
    restored.requestValue ("noSuchParameter");
    restored.process (shortBlock, 64);
    const auto one = restored.takeSent();
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0].id, "compRatio");
    EXPECT_TRUE (sameValue (one[0].value, 2.5));

    // Nothing changed, nothing asked: nothing sent.
    restored.process (shortBlock, 64);
    EXPECT_TRUE (restored.takeSent().empty());
}

// A factory preset loaded by the host (an LV2 preset of the bundle) resets every
// parameter and applies its own values: the host hears of each change and patch:Get
// answers the preset's values.
TEST (Lv2Parameters, APresetIsReportedAndAnsweredOnPatchGet)
{
    ASSERT_NE (world().plugin, nullptr);
    Lv2Strip strip (44100.0, 512);
    ASSERT_TRUE (strip.loaded());
    HostView host;
    // Settings the preset does not name: it puts them back to their defaults.
    for (const auto& [id, value] : Values { { "compChar", 2 }, { "trOn", 1 }, { "width", 150 }, { "channel", 9 } })
    {
        strip.setParameter (id, (float) value, declaredType (id).c_str());
        host.values[id] = value;
    }
    strip.process (shortBlock, 64);
    EXPECT_TRUE (strip.takeSent().empty());

    ASSERT_TRUE (strip.applyPreset (world().preset ("Podcast / Voice-Over")));
    strip.process (shortBlock, 64);
    host.follow (strip.takeSent());
    const auto expected = defaultsWith ({ { "hpf", 80 },
                                          { "gateOn", 1 },
                                          { "gateMode", 1 },
                                          { "gateThr", -50 },
                                          { "gateRange", 15 },
                                          { "compOn", 1 },
                                          { "compThr", -24 },
                                          { "compRatio", 4 },
                                          { "compAutoGain", 1 },
                                          { "eq2Freq", 250 },
                                          { "eq2Gain", -2 },
                                          { "eq3Freq", 3000 },
                                          { "eq3Gain", 2 },
                                          { "dsOn", 1 },
                                          { "dsThr", -30 } });
    expectValues (host.values, expected, "after the preset");
    expectAnswers (strip, expected);
}

// A host that gives the plug-in less room for its messages than they need (here about a
// dozen at a time) still learns every change and every answer, in the following blocks;
// the plug-in never writes past the room it was given.
TEST (Lv2Parameters, EveryChangeReachesAHostThatGivesLittleRoom)
{
    ASSERT_NE (world().plugin, nullptr);
    Lv2Strip strip (48000.0, 128, { SideChain::connected, 1024 });
    ASSERT_TRUE (strip.loaded());
    HostView host;
    const auto runs = [&strip] (int count)
    {
        std::vector<PatchSet> all;
        for (int run = 0; run < count; ++run)
        {
            strip.process (shortBlock, 64);
            const auto sent = strip.takeSent();
            EXPECT_LE (sent.size(), 14u);
            all.insert (all.end(), sent.begin(), sent.end());
        }
        return all;
    };

    ASSERT_TRUE (strip.applyPreset (world().preset ("Toms - Gated")));
    host.follow (runs (20));
    expectValues (host.values,
                  defaultsWith ({ { "hpf", 50 },
                                  { "gateOn", 1 },
                                  { "gateThr", -32 },
                                  { "gateRange", 40 },
                                  { "gateAttack", 0.2 },
                                  { "gateHold", 80 },
                                  { "gateRelease", 300 },
                                  { "gateKeyHpf", 60 },
                                  { "gateKeyLpf", 2000 },
                                  { "eq2Freq", 400 },
                                  { "eq2Gain", -4 },
                                  { "eq3Freq", 4000 },
                                  { "eq3Gain", 2 } }),
                  "after the preset");

    strip.requestAllValues();
    std::set<std::string> answered;
    for (const auto& m : runs (20))
    {
        EXPECT_EQ (answered.count (m.id), 0u) << m.id << " answered twice";
        answered.insert (m.id);
        EXPECT_TRUE (sameValue (m.value, host.values[m.id])) << m.id;
    }
    EXPECT_EQ (answered.size(), (size_t) numParameters);
}

} // namespace orvane::test
