// The built Orvane.lv2 loaded through lilv: what an LV2 host reads from the bundle,
// and what it hears when it runs the plug-in.

#include "ExpectedParameters.h"
#include "Lv2Fixture.h"
#include "processor/ParameterIds.h"

#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace orvane::test
{

// Each check needs the plugin node, so the assertion stops the test before any lilv call could be
// handed a null plugin.
TEST (Lv2Plugin, LoadsWithItsIdentity)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr) << "no <" << pluginUri << "> in " << ORVANE_TEST_LV2_DIR;
    EXPECT_TRUE (lilv_plugin_verify (w.plugin));

    LilvNode* name = lilv_plugin_get_name (w.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Orvane");
    // The name and author nodes lilv returns belong to the caller, so each is freed once its text
    // has been compared.
    lilv_node_free (name);
    LilvNode* author = lilv_plugin_get_author_name (w.plugin);
    ASSERT_NE (author, nullptr);
    EXPECT_STREQ (lilv_node_as_string (author), "Brenmark");
    lilv_node_free (author);
    // The vendor has neither a web page nor an e-mail address.
    EXPECT_EQ (lilv_plugin_get_author_email (w.plugin), nullptr);
    EXPECT_EQ (lilv_plugin_get_author_homepage (w.plugin), nullptr);

    // This is true only when the description declares a latency output port; the run tests read
    // that port through reportedLatency.
    EXPECT_TRUE (lilv_plugin_has_latency (w.plugin));

    // The 16 factory presets are offered as LV2 presets.
    LilvNode* presetClass = lilv_new_uri (w.world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (w.plugin, presetClass);
    std::vector<std::string> labels;
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        // lilv_world_load_resource loads the data describing each preset so that its label can be
        // read; without it w.text could find no label and return "".
        lilv_world_load_resource (w.world, preset);
        labels.push_back (w.text (preset, rdfsLabel));
    }
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
    // The count catches presets that are missing or extra, while only these four labels are
    // checked by name.
    EXPECT_EQ (labels.size(), 16u);
    for (const char* expected : { "Default", "Toms - Gated", "Podcast / Voice-Over", "Analogue Desk Only" })
        EXPECT_NE (std::find (labels.begin(), labels.end(), expected), labels.end()) << expected;
}

TEST (Lv2Plugin, ListsEveryParameterWithItsNameRangeAndDefault)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    auto byId = w.parameters();
    EXPECT_EQ (byId.size(), (size_t) numParameters);

    const std::string minimum = LV2_CORE__minimum, maximum = LV2_CORE__maximum, fallback = LV2_CORE__default;
    for (int i = 0; i < numParameters; ++i)
    {
        const auto found = byId.find (parameterIds[i]);
        ASSERT_NE (found, byId.end()) << parameterIds[i];
        const auto* node = found->second;
        EXPECT_EQ (w.text (node, LV2_CORE__name), hostcheck::expectedParameterNames[i]) << parameterIds[i];
        // number gives NaN for an absent property, and every comparison with NaN is false, so a
        // missing bound or default fails both checks below.
        const double lo = w.number (node, minimum.c_str()), hi = w.number (node, maximum.c_str()), def = w.number (node, fallback.c_str());
        EXPECT_LT (lo, hi) << parameterIds[i];
        EXPECT_TRUE (def >= lo && def <= hi) << parameterIds[i] << " default " << def;
    }

    struct Range
    {
        const char* id;
        double minimum, maximum, defaultValue;
    };
    // Exact ranges for a sample of ports, including a switch (eqOn, 0 to 1) and a choice
    // (consoleType, 0 to 2).
    for (const auto& r : { Range { "inGain", -24, 24, 0 }, Range { "hpf", 16, 500, 16 }, Range { "lpf", 1000, 22000, 22000 },
                           Range { "compRatio", 1, 20, 4 }, Range { "compThr", -60, 0, -20 }, Range { "channel", 1, 72, 1 },
                           Range { "consoleType", 0, 2, 0 }, Range { "outGain", -24, 12, 0 }, Range { "eqOn", 0, 1, 1 },
                           Range { "gateAttack", 0.05, 50, 0.5 } })
    {
        // operator[] inserts a null entry for an unknown symbol instead of throwing, and the
        // assertion below then reports it.
        const auto* node = byId[r.id];
        ASSERT_NE (node, nullptr) << r.id;
        EXPECT_NEAR (w.number (node, minimum.c_str()), r.minimum, 1.0e-6) << r.id;
        EXPECT_NEAR (w.number (node, maximum.c_str()), r.maximum, 1.0e-6) << r.id;
        EXPECT_NEAR (w.number (node, fallback.c_str()), r.defaultValue, 1.0e-6) << r.id;
    }
}

TEST (Lv2Plugin, RunsAsTheInputDelayedByItsLatencyAndStaysFinite)
{
    ASSERT_NE (world().plugin, nullptr);
    struct Case
    {
        double rate;
        int maxBlock, block;
    };
    // The cases reach from 8000 Hz to 384000 Hz and from single-sample blocks up to the announced
    // maximum; the first case makes 20000 calls of one sample each.
    for (const auto& c : { Case { 8000.0, 64, 1 }, Case { 44100.0, 512, 64 }, Case { 48000.0, 512, 512 }, Case { 384000.0, 8192, 8192 } })
    {
        Lv2Strip strip (c.rate, c.maxBlock);
        ASSERT_TRUE (strip.loaded());
        ASSERT_EQ (strip.inputCount(), 4u); // main pair, then the side-chain pair
        ASSERT_EQ (strip.outputCount(), 2u);

        const std::vector<std::vector<float>> input { noise (20000, 0.8f, 1), noise (20000, 0.8f, 2) };
        // With every parameter at its default the test expects the audio to pass unchanged apart
        // from the latency, within 1e-6 per sample.
        const auto output = strip.process (input, c.block);
        // The latency port is read after a run, when the plug-in has written its output ports.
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
        // With a step of 997 over 20000 samples, 21 samples per channel are corrupted, at indices
        // 0, 997, up to 19940.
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
    // Each part is 48000 samples long; the same instance runs all three parts in turn, so the
    // delay line carries across the part boundaries.
    const int second = (int) rate, block = 256;
    Lv2Strip strip (rate, block);
    ASSERT_TRUE (strip.loaded());
    strip.setParameter ("outGain", -6.0f);
    // A gain of -6 dB is 10 raised to -0.3, about 0.501.
    const float gain = std::pow (10.0f, -6.0f / 20.0f);

    const auto input = noise (3 * second, 0.5f, 3);
    std::vector<float> output;
    for (int part = 0; part < 3; ++part)
    {
        // Parts 0 and 2 run enabled and part 1 bypassed, so the bypass is switched on at sample
        // 48000 and off again at sample 96000.
        strip.setEnabled (part != 1);
        const std::vector<float> piece (input.begin() + part * second, input.begin() + (part + 1) * second);
        // Only one channel is passed in; out[0] is the left main output.
        const auto out = strip.process ({ piece }, block);
        output.insert (output.end(), out[0].begin(), out[0].end());
    }

    double processed = 0.0, bypassed = 0.0, outside = 0.0;
    for (int i = 0; i < 3 * second; ++i)
    {
        // delayed indexes the whole input, so the reference continues the same signal across part
        // boundaries.
        const float dry = delayed (input, i);
        const int part = i / second;
        // Only the second half of each part is compared exactly, from sample 24000 of it onward,
        // so that a transition after each switch can settle first.
        if (i % second >= second / 2)
        {
            auto& worst = part == 1 ? bypassed : processed;
            worst = std::max (worst, (double) std::abs (output[(size_t) i] - (part == 1 ? dry : gain * dry)));
        }
        // Over the whole run, transitions included, each sample must lie between the bypassed and
        // the processed value with 1e-4 to spare; a crossfade stays inside that band, while an
        // overshoot or click makes outside positive.
        const float low = std::min (dry, gain * dry) - 1.0e-4f, high = std::max (dry, gain * dry) + 1.0e-4f;
        outside = std::max (outside, (double) std::max (low - output[(size_t) i], output[(size_t) i] - high));
    }
    EXPECT_LT (processed, 1.0e-4);
    EXPECT_LT (bypassed, 1.0e-6);
    EXPECT_LE (outside, 0.0);
}

// The times the threads of this process other than the calling one went to sleep.
static long wakeUpsOfOtherThreads()
{
    long total = 0;
    // gettid gives the kernel thread ID, which is also the name of this thread's directory under
    // /proc/self/task.
    const auto self = std::to_string (gettid());
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        if (task.path().filename() == self)
            continue;
        std::ifstream status (task.path() / "status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol (line.substr (line.find (':') + 1));
    }
    return total;
}

// With no editor and no audio, a loaded plug-in's threads sleep until something happens:
// the framework's own message thread alone looked for work a thousand times a second.
TEST (Lv2Plugin, ALoadedInstanceSleepsWhileNothingHappens)
{
    Lv2Strip strip (48000.0, 512);
    ASSERT_TRUE (strip.loaded());
    // One run first, so that anything the plug-in starts on its first run is already running when
    // counting begins.
    strip.process ({ std::vector<float> (2048, 0.1f), std::vector<float> (2048, 0.1f) }, 512);
    // The 300 ms pause lets start-up activity settle before the baseline is taken.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const long before = wakeUpsOfOtherThreads();
    std::this_thread::sleep_for (std::chrono::seconds (1));
    // The counts only grow while a thread lives, so the difference over one second is the number
    // of wake-ups; a thread that ends between the two readings lowers the total.
    const long wakeUps = wakeUpsOfOtherThreads() - before;
    // The framework's timer thread looks at least ten times a second, the message
    // thread for each timer message; the polling loop gave about 1000.
    EXPECT_LT (wakeUps, 200) << "wake-ups in one second";

    // Still running after the wait.
    const auto out = strip.process ({ std::vector<float> (1024, 0.1f), std::vector<float> (1024, 0.1f) }, 256);
    ASSERT_EQ (out.size(), 2u);
    EXPECT_TRUE (std::all_of (out[0].begin(), out[0].end(), [] (float x) { return std::isfinite (x); }));
}

} // namespace orvane::test
