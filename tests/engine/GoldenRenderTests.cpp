// Golden renders: a fixed music-like signal through every module and character
// on its own and through everything on, in Digital and Analogue mode, compared
// with renders stored in tests/engine/golden/. Speed work on the engine must not
// change what the user hears: every render stays within -100 dBFS peak error of
// its reference, at every block size, from unaligned buffers and in mono. One case
// has pauses: the music stops with the gate holding and the compressor releasing,
// the strip falls asleep in the silence and a single click wakes it.
//
// Every render runs once through each instruction set the engine's kernels are
// built for (the baseline, and AVX2 with FMA on x86-64; skipped where the
// processor lacks it), each held to the same references.
//
// References are rendered by a strip that never sleeps, in the baseline set.
// Regenerate them on purpose
// (after an intended change of the sound) with
//   ORVANE_REGENERATE_GOLDEN=1 build/tests/engine/orvane_golden_tests

#include "Denormals.h"
#include "EngineTestUtils.h"
#include "SimdIsa.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace orvane
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int length = 12288;
// The case with pauses: 0.41 s of music (it stops at the swell's peak), 1.3 s of
// silence, a click, 0.1 s of silence and 0.2 s of music.
constexpr int pauseMusic = 19680, pauseSilence = 62400, pauseGap = 4800, pauseEnd = 9600;
constexpr int pauseClick = pauseMusic + pauseSilence;
constexpr int pauseLength = pauseClick + 1 + pauseGap + pauseEnd;
constexpr int referenceBlock = 512;
// Samples are stored as 24-bit integers over +-4 (a step of about -126 dBFS), which leaves
// headroom for boosted outputs and keeps the quantisation far below the tolerance.
constexpr double storedFullScale = 4.0;
constexpr double storedSteps = 8388607.0;
constexpr double toleranceDb = -100.0;

struct Config
{
    std::string name;
    std::function<void (StripSettings&)> apply;
    bool pauses = false;
};

std::vector<Config> configurations()
{
    std::vector<Config> modules {
        { "default", [] (StripSettings&) {} },
        { "gate", [] (StripSettings& s) { s.gate.on = true; s.gate.threshold = -30.0f; } },
        { "expander", [] (StripSettings& s) { s.gate.on = s.gate.expander = true; s.gate.threshold = -30.0f; } },
        { "transient", [] (StripSettings& s) { s.transient = { true, 0.6f, 0.4f, 20.0f, 1.0f }; } },
        { "transient_soft", [] (StripSettings& s) { s.transient = { true, -0.5f, -0.7f, 5.0f, 0.7f }; } },
        { "comp_vca", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 0; } },
        { "comp_fet", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 1; s.comp.autoRelease = true; } },
        { "comp_opto", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 2; s.comp.autoMakeup = true; } },
        { "comp_varimu", [] (StripSettings& s) { s.comp.on = true; s.comp.character = 3; s.comp.mix = 0.6f; } },
        { "eq", [] (StripSettings& s) { s.eq.eqGain = { 4.0f, -3.0f, 2.5f, 5.0f }; } },
        { "eq_bells", [] (StripSettings& s) { s.eq.eqGain = { -4.0f, 3.0f, -2.5f, -5.0f }; s.eq.lfBell = s.eq.hfBell = true; } },
        { "deesser_split", [] (StripSettings& s) { s.deEsser = { true, 6500.0f, -30.0f, 8.0f, false, false }; } },
        { "deesser_wide", [] (StripSettings& s) { s.deEsser = { true, 5000.0f, -35.0f, 10.0f, true, false }; } },
        { "drive_tape", [] (StripSettings& s) { s.drive = { true, 0, 12.0f, 0.5f, 1.0f, 0.0f }; } },
        { "drive_tube", [] (StripSettings& s) { s.drive = { true, 1, 12.0f, -0.5f, 0.8f, 0.0f }; } },
        { "drive_transformer", [] (StripSettings& s) { s.drive = { true, 2, 12.0f, 0.5f, 1.0f, -3.0f }; } },
        { "drive_transistor", [] (StripSettings& s) { s.drive = { true, 3, 18.0f, 0.0f, 1.0f, 0.0f }; } },
        { "pass_filters", [] (StripSettings& s) { s.hpf = 80.0f; s.lpf = 12000.0f; } },
        { "output_stage", [] (StripSettings& s) { s.inGain = 3.0f; s.outGain = -2.0f; s.pan = 0.3f; s.width = 1.5f; s.mix = 0.7f; } },
        { "everything_on", test::switchEverythingOn },
    };

    std::vector<Config> all;
    for (const auto& module : modules)
    {
        all.push_back ({ module.name + "_digital", module.apply });
        all.push_back ({ module.name + "_analogue", [apply = module.apply] (StripSettings& s)
                         {
                             apply (s);
                             s.console.analogue = true;
                         } });
    }
    all.push_back ({ "pauses_digital", [everything = modules.back().apply] (StripSettings& s)
                     {
                         everything (s);
                         // Releases that let the strip sleep well within the pause, at 8192-sample blocks too.
                         s.gate.release = 100.0f;
                         s.comp.release = 50.0f;
                     },
                     true });
    // Every console type, driven harder and with its noise audible.
    for (int type = 0; type < 3; ++type)
        all.push_back ({ "console_type" + std::to_string (type), [type] (StripSettings& s)
                         {
                             s.console = { true, type, 0.8f, -80.0f, 7 };
                         } });
    return all;
}

// Decaying noise bursts every 90 ms over a tone that swells and stops three
// times a second, so that gate, compressor, de-esser and transient shaper all move.
std::vector<float> makeSignal (int channel, bool pauses)
{
    std::vector<float> signal ((size_t) (pauses ? pauseLength : length));
    std::uint32_t noise = 0x2468aceu + (std::uint32_t) channel * 977u;
    for (int i = 0; i < (int) signal.size(); ++i)
    {
        if (pauses && i >= pauseMusic && i < pauseLength - pauseEnd)
        {
            signal[(size_t) i] = i == pauseClick ? (channel == 0 ? 0.5f : -0.3f) : 0.0f;
            continue;
        }
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double white = (double) (noise >> 8) * (2.0 / 16777216.0) - 1.0;
        const double t = i / sampleRate;
        const double hit = std::exp (-std::fmod (t, 0.09) * 40.0);
        const double swell = std::max (0.0, std::sin (2.0 * 3.14159265358979 * 3.0 * t));
        const double tone = 0.35 * std::sin (2.0 * 3.14159265358979 * (110.0 + 60.0 * channel) * t) * swell
                            + 0.05 * std::sin (2.0 * 3.14159265358979 * 2900.0 * t) * swell;
        signal[(size_t) i] = (float) (0.6 * hit * white + tone);
    }
    return signal;
}

struct Layout
{
    std::string name;
    std::vector<int> blocks; // repeated until the signal ends
    int offset = 0;          // floats by which the buffers are shifted off their alignment
};

// Renders the signal through the engine; with mono the left input alone through one channel.
// asleepBlocks counts the blocks after which the engine slept.
std::vector<std::vector<float>> render (const StripSettings& settings, const Layout& layout, bool mono, bool pauses,
                                        int* asleepBlocks = nullptr, bool sleepAllowed = true)
{
    const int total = pauses ? pauseLength : length;
    const int maxBlock = *std::max_element (layout.blocks.begin(), layout.blocks.end());
    StripEngine engine;
    engine.setSleepAllowed (sleepAllowed);
    engine.updateSettings (settings);
    engine.prepare (sampleRate, maxBlock);

    const int channels = mono ? 1 : 2;
    std::vector<std::vector<float>> storage ((size_t) channels, std::vector<float> ((size_t) (total + layout.offset)));
    std::vector<std::vector<float>> out ((size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        const auto source = makeSignal (c, pauses);
        std::copy (source.begin(), source.end(), storage[(size_t) c].begin() + layout.offset);
    }

    int position = 0;
    size_t next = 0;
    while (position < total)
    {
        const int n = std::min (layout.blocks[next++ % layout.blocks.size()], total - position);
        // Each block in a buffer of exactly its size, so that the sanitizer sees any read past the end.
        std::vector<std::vector<float>> block ((size_t) channels);
        float* pointers[2] = { nullptr, nullptr };
        for (int c = 0; c < channels; ++c)
        {
            auto& data = storage[(size_t) c];
            block[(size_t) c].assign (data.begin() + layout.offset + position, data.begin() + layout.offset + position + n);
            block[(size_t) c].insert (block[(size_t) c].begin(), (size_t) layout.offset, 0.0f);
            pointers[c] = block[(size_t) c].data() + layout.offset;
        }
        engine.updateSettings (settings);
        engine.process (pointers, channels, n, nullptr, nullptr);
        if (asleepBlocks != nullptr && engine.isAsleep())
            ++*asleepBlocks;
        for (int c = 0; c < channels; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), pointers[c], pointers[c] + n);
        position += n;
    }
    return out;
}

std::string referencePath (const std::string& name)
{
    return std::string (ORVANE_GOLDEN_DIR) + "/" + name + ".pcm";
}

// Interleaved little-endian 24-bit samples.
bool writeReference (const std::string& name, const std::vector<std::vector<float>>& channels)
{
    std::vector<unsigned char> bytes;
    const int samples = (int) channels[0].size();
    for (int i = 0; i < samples; ++i)
        for (const auto& channel : channels)
        {
            const double scaled = std::clamp ((double) channel[(size_t) i] / storedFullScale, -1.0, 1.0) * storedSteps;
            const auto value = (std::int32_t) std::lround (scaled);
            for (int b = 0; b < 3; ++b)
                bytes.push_back ((unsigned char) ((std::uint32_t) value >> (8 * b)));
        }
    std::FILE* file = std::fopen (referencePath (name).c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite (bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose (file) == 0 && ok;
}

bool readReference (const std::string& name, int channels, int samples, std::vector<std::vector<float>>& out)
{
    std::FILE* file = std::fopen (referencePath (name).c_str(), "rb");
    if (file == nullptr)
        return false;
    std::vector<unsigned char> bytes ((size_t) samples * (size_t) channels * 3);
    const bool ok = std::fread (bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose (file);
    if (! ok)
        return false;
    out.assign ((size_t) channels, std::vector<float> ((size_t) samples));
    size_t k = 0;
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c, k += 3)
        {
            auto value = (std::int32_t) (bytes[k] | (bytes[k + 1] << 8) | (bytes[k + 2] << 16));
            if (value & 0x800000)
                value -= 0x1000000;
            out[(size_t) c][(size_t) i] = (float) (value / storedSteps * storedFullScale);
        }
    return true;
}

double peakErrorDb (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    double peak = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
        {
            const double difference = std::abs ((double) a[c][i] - (double) b[c][i]);
            // A non-finite sample is the largest error there is.
            peak = std::isfinite (difference) ? std::max (peak, difference) : 1.0e30;
        }
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -400.0;
}

bool regenerating()
{
    const char* flag = std::getenv ("ORVANE_REGENERATE_GOLDEN");
    return flag != nullptr && std::string (flag) == "1";
}

struct Case
{
    Config config;
    bool mono;
    simd::Isa isa;
    std::string referenceName() const { return config.name + (mono ? "_mono" : ""); }
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const auto isa : { simd::Isa::baseline, simd::Isa::avx2 })
    {
        if (! simd::isaBuilt (isa))
            continue;
        for (const auto& config : configurations())
        {
            all.push_back ({ config, false, isa });
            // The mono layout for the configurations that run every module.
            if (config.name.rfind ("everything_on", 0) == 0 || config.name.rfind ("default", 0) == 0)
                all.push_back ({ config, true, isa });
        }
    }
    return all;
}

class GoldenRender : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override { test::flushDenormals(); }
    void TearDown() override { simd::useIsa (initialIsa); }

    const simd::Isa initialIsa = simd::activeIsa();
};

TEST_P (GoldenRender, MatchesReferenceAtEveryBlockLayout)
{
    const auto& testCase = GetParam();
    if (regenerating() && testCase.isa != simd::Isa::baseline)
        GTEST_SKIP() << "references are rendered in the baseline set";
    if (! simd::useIsa (testCase.isa))
        GTEST_SKIP() << "this processor cannot run the " << simd::isaName (testCase.isa) << " kernels";
    StripSettings settings;
    testCase.config.apply (settings);
    const int channels = testCase.mono ? 1 : 2;

    const Layout reference { "block512", { referenceBlock }, 0 };
    const bool pauses = testCase.config.pauses;
    int asleep = 0;
    // References come from a strip that never sleeps, so that every render checks its sleep too.
    const auto rendered = render (settings, reference, testCase.mono, pauses, &asleep, ! regenerating());
    if (regenerating())
    {
        ASSERT_TRUE (writeReference (testCase.referenceName(), rendered)) << referencePath (testCase.referenceName());
        return;
    }

    std::vector<std::vector<float>> stored;
    ASSERT_TRUE (readReference (testCase.referenceName(), channels, (int) rendered[0].size(), stored))
        << "missing or short reference " << referencePath (testCase.referenceName());

    const std::vector<Layout> layouts {
        reference,
        { "block1", { 1 }, 0 },
        { "block3", { 3 }, 0 },
        { "block31", { 31 }, 0 },
        { "block8192", { 8192 }, 0 },
        { "mixed", { 7, 512, 1, 300, 2048, 64, 33 }, 0 },
        { "unaligned", { 100, 31, 513 }, 1 },
    };
    double worst = -400.0;
    for (const auto& layout : layouts)
    {
        int asleepBlocks = layout.name == reference.name ? asleep : 0;
        const auto output = layout.name == reference.name ? rendered : render (settings, layout, testCase.mono, pauses, &asleepBlocks);
        // The pause is long enough to sleep through at every block size.
        if (pauses)
        {
            EXPECT_GT (asleepBlocks, 0) << testCase.referenceName() << " " << layout.name;
        }
        const double error = peakErrorDb (output, stored);
        worst = std::max (worst, error);
        EXPECT_LE (error, toleranceDb) << testCase.referenceName() << " " << layout.name << " " << simd::isaName (testCase.isa);
    }
    std::printf ("golden %-28s %-4s worst peak error %7.1f dBFS\n", testCase.referenceName().c_str(), simd::isaName (testCase.isa),
                 worst);
}

INSTANTIATE_TEST_SUITE_P (Engine, GoldenRender, ::testing::ValuesIn (cases()), [] (const ::testing::TestParamInfo<Case>& param)
                          { return param.param.referenceName() + "_" + simd::isaName (param.param.isa); });

} // namespace
} // namespace orvane
