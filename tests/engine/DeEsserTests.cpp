/*
 * Checks the de-esser's gain-reduction curve, its split and wide modes, range zero, the listen
 * output, mono-sum detection, when the filters are redesigned, its level reports and its behaviour
 * under hostile input. prepareDeEsser applies the settings in the engine's order: update, prepare,
 * then update again. run feeds the same signal to both channels in blocks of 256 samples and
 * expects the two outputs to stay equal, so each check reads the left side only. Levels are
 * measured over samples 12000 to 24000 of a half-second render, after the detector has settled.
 */
#include "DeEsser.h"
#include "EngineTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orvane
{

namespace
{
    constexpr double fs = 48000.0;

    DeEsserSettings deEsser (float frequency, float threshold, float range, bool wide, bool listen = false)
    {
        DeEsserSettings s;
        s.on = true;
        s.frequency = frequency;
        s.threshold = threshold;
        s.range = range;
        s.wide = wide;
        s.listen = listen;
        return s;
    }

    // As the engine does it: settings in, prepare, then the first update of the block.
    void prepareDeEsser (DeEsser& module, const DeEsserSettings& settings, double sampleRate = fs)
    {
        // The update after prepare acts as the first block's update, and later update calls in the
        // tests apply on top of the state it leaves.
        module.update (settings);
        module.prepare (sampleRate);
        module.update (settings);
    }

    // Runs the same signal on both channels in blocks of 256; returns the left output.
    std::vector<float> run (DeEsser& module, const std::vector<float>& input)
    {
        auto left = input, right = input;
        for (size_t start = 0; start < input.size(); start += 256)
        {
            const int n = (int) std::min<size_t> (256, input.size() - start);
            module.process (left.data() + start, right.data() + start, n);
        }
        // Identical inputs must give identical channels, since the detector drives both sides with
        // one gain.
        EXPECT_EQ (left, right);
        return left;
    }

    std::vector<float> sum (const std::vector<float>& a, const std::vector<float>& b)
    {
        // b must be at least as long as a.
        auto out = a;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += b[i];
        return out;
    }
} // namespace

// Over the threshold by 2, 10 and 30 dB with a range of 8 dB: the 4 dB soft knee,
// then 5:1, then the range.
TEST (DeEsserTest, ReductionFollowsTheKneeTheRatioAndTheRange)
{
    struct Case
    {
        float overDb, expectedDb;
    };
    // A 10 kHz sine at 0.1 peak is -20 dB, the level that the detector is expected to read.
    const auto in = test::sine (10000.0, fs, 24000, 0.1f);

    // The detector level of this sine, read with the threshold far above it.
    DeEsser probe;
    // A threshold of 0 dB sits far above the tone, so this run only measures the detector and
    // reduces nothing.
    prepareDeEsser (probe, deEsser (5000.0f, 0.0f, 8.0f, true), fs);
    run (probe, in);
    const float level = probe.keyLevelDb();
    EXPECT_NEAR (level, -20.0f, 0.5f);
    EXPECT_EQ (probe.maxGrDb(), 0.0f);

    // The expected values fit a knee that starts at the threshold and spans 4 dB, followed by 5:1.
    // At 2 dB over, 0.8·2²/(2·4) = 0.4. At 10 dB over, 0.8·(10 − 2) = 6.4. At 30 dB over, 22.4 is
    // capped at the 8 dB range.
    for (const auto c : { Case { 2.0f, 0.4f }, Case { 10.0f, 6.4f }, Case { 30.0f, 8.0f } })
    {
        DeEsser module;
        prepareDeEsser (module, deEsser (5000.0f, level - c.overDb, 8.0f, true), fs);
        const auto out = run (module, in);
        // The reduction is the drop in RMS between input and output over the settled second half.
        const double reduction = test::rmsDb (in, 12000, 24000) - test::rmsDb (out, 12000, 24000);
        EXPECT_NEAR (reduction, c.expectedDb, 0.1) << c.overDb << " dB over";
        EXPECT_NEAR (module.maxGrDb(), c.expectedDb, 0.1) << c.overDb << " dB over";
        EXPECT_NEAR (module.keyLevelDb(), level, 0.1);
    }
}

TEST (DeEsserTest, SplitTurnsDownOnlyTheUpperBand)
{
    const auto sibilance = test::sine (12000.0, fs, 24000, 0.3f);
    const auto voice = test::sine (300.0, fs, 24000, 0.3f);
    const auto in = sum (sibilance, voice);

    DeEsser split;
    // The threshold sits far below both tones, so the upper band takes the full 6 dB range while
    // the 300 Hz voice must pass within 0.05 dB.
    prepareDeEsser (split, deEsser (6000.0f, -40.0f, 6.0f, false), fs);
    const auto out = run (split, in);
    EXPECT_NEAR (test::toneDb (out, 300.0, fs, 12000, 24000) - test::toneDb (in, 300.0, fs, 12000, 24000), 0.0, 0.05);
    EXPECT_NEAR (test::toneDb (out, 12000.0, fs, 12000, 24000) - test::toneDb (in, 12000.0, fs, 12000, 24000), -6.0, 0.15);
    EXPECT_NEAR (split.maxGrDb(), 6.0f, 0.01f);

    DeEsser wide;
    // Wide mode applies the same gain to the whole signal, so the voice drops by 6 dB too.
    prepareDeEsser (wide, deEsser (6000.0f, -40.0f, 6.0f, true), fs);
    const auto wideOut = run (wide, in);
    EXPECT_NEAR (test::toneDb (wideOut, 300.0, fs, 12000, 24000) - test::toneDb (in, 300.0, fs, 12000, 24000), -6.0, 0.05);
}

TEST (DeEsserTest, RangeZeroIsFlatInSplitAndUntouchedInWide)
{
    // The probe frequencies sit on both sides of the 6.5 kHz crossover and across the band.
    for (const double f : { 50.0, 1000.0, 4000.0, 5200.0, 6500.0, 9000.0, 16000.0 })
    {
        const auto in = test::sine (f, fs, 24000, 0.5f);

        DeEsser split;
        prepareDeEsser (split, deEsser (6500.0f, -60.0f, 0.0f, false), fs);
        const auto splitOut = run (split, in);
        // With no reduction, the split bands must sum back to a flat response within 0.02 dB.
        EXPECT_NEAR (test::rmsDb (splitOut, 12000, 24000), test::rmsDb (in, 12000, 24000), 0.02) << f << " Hz";
        EXPECT_EQ (split.maxGrDb(), 0.0f);

        DeEsser wide;
        prepareDeEsser (wide, deEsser (6500.0f, -60.0f, 0.0f, true), fs);
        // Wide mode with range 0 must return the input bit for bit.
        EXPECT_EQ (run (wide, in), in) << f << " Hz";
    }
}

TEST (DeEsserTest, ListenPassesTheCrossoverHighBandNotTheDetectorBand)
{
    // The crossover sits at 0.8 x 8 kHz = 6.4 kHz: the fourth-order Linkwitz-Riley high band,
    // 1 / (1 + (fc / f)^4) on the bilinear frequency scale, is -6 dB there where the detector's
    // Butterworth band at 8 kHz would give -8.4 dB.
    const double crossover = 6400.0;
    for (const double f : { 1600.0, 3200.0, 6400.0, 16000.0 })
    {
        // Prewarped ratio of the bilinear transform. At 3.2 kHz it is tan(0.419)/tan(0.209) ≈
        // 2.09, giving -20·log10(1 + 19.2) ≈ -26.1 dB.
        const double ratio = std::tan (pi * crossover / fs) / std::tan (pi * f / fs);
        const double expectedDb = -20.0 * std::log10 (1.0 + std::pow (ratio, 4.0));
        const auto in = test::sine (f, fs, 24000, 0.5f);
        DeEsser module;
        // The 0 dB threshold keeps gain reduction out of the listen measurement.
        prepareDeEsser (module, deEsser (8000.0f, 0.0f, 8.0f, false, true), fs);
        const auto out = run (module, in);
        EXPECT_NEAR (test::rmsDb (out, 12000, 24000) - test::rmsDb (in, 12000, 24000), expectedDb, 0.05) << f << " Hz";
        if (f == crossover)
        {
            EXPECT_NEAR (expectedDb, -6.02, 0.01);
        }
    }
}

TEST (DeEsserTest, DetectorListensToTheMonoSum)
{
    // Sibilance in opposite polarity on the two sides cancels in the sum, so nothing is reduced.
    const auto in = test::sine (10000.0, fs, 9600, 0.5f);
    auto left = in, right = in;
    for (auto& v : right)
        v = -v;
    DeEsser module;
    prepareDeEsser (module, deEsser (5000.0f, -40.0f, 10.0f, true), fs);
    // A single 9600-sample call, so block boundaries play no part.
    module.process (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (module.maxGrDb(), 0.0f);
    EXPECT_EQ (left, in);
    // -120 dB is the reported floor when the sum is silent.
    EXPECT_EQ (module.keyLevelDb(), -120.0f);
}

TEST (DeEsserTest, RedesignsOnlyWhenTheFrequencyMovesMoreThanHalfAHertz)
{
    const auto in = test::noise (4800, 0.5f, 3);
    DeEsser reference;
    prepareDeEsser (reference, deEsser (6500.0f, -30.0f, 8.0f, false), fs);
    const auto expected = run (reference, in);

    for (const float moved : { 6500.4f, 6499.6f, 6501.0f, 6499.0f })
    {
        DeEsser module;
        prepareDeEsser (module, deEsser (6500.0f, -30.0f, 8.0f, false), fs);
        module.update (deEsser (moved, -30.0f, 8.0f, false));
        const auto out = run (module, in);
        // In float, 6500.4f and 6499.6f lie within 0.5 Hz of the design and must change nothing,
        // while a move of 1 Hz redesigns the filters.
        if (std::abs (moved - 6500.0f) < 0.5f)
        {
            EXPECT_EQ (out, expected) << moved;
        }
        else
        {
            EXPECT_NE (out, expected) << moved;
        }
    }

    // Small steps add up: the design follows once the total drift passes 0.5 Hz.
    DeEsser drifting;
    prepareDeEsser (drifting, deEsser (6500.0f, -30.0f, 8.0f, false), fs);
    // Each step is under 0.5 Hz from the request before it, but 6500.6 is 0.6 Hz from the last
    // designed 6500 Hz. Drift is therefore measured against the last design, not against the last
    // request.
    drifting.update (deEsser (6500.3f, -30.0f, 8.0f, false));
    drifting.update (deEsser (6500.6f, -30.0f, 8.0f, false));
    EXPECT_NE (run (drifting, in), expected);
}

TEST (DeEsserTest, ReportsOfAnEmptyRunAndOfSilence)
{
    DeEsser module;
    prepareDeEsser (module, deEsser (6500.0f, -50.0f, 12.0f, true), fs);
    auto loud = test::sine (9000.0, fs, 4800, 0.8f);
    run (module, loud);
    // The loud tone drives the reduction to the full 12 dB range.
    EXPECT_NEAR (module.maxGrDb(), 12.0f, 0.01f);
    EXPECT_GT (module.keyLevelDb(), -10.0f);

    float none = 0.0f;
    // An empty call resets both reports, so they describe the most recent process call only.
    module.process (&none, &none, 0);
    EXPECT_EQ (module.maxGrDb(), 0.0f);
    EXPECT_EQ (module.keyLevelDb(), -120.0f);

    DeEsser quiet;
    prepareDeEsser (quiet, deEsser (6500.0f, -50.0f, 12.0f, true), fs);
    run (quiet, std::vector<float> (4800, 0.0f));
    // Silence reports no reduction and the -120 dB floor.
    EXPECT_EQ (quiet.maxGrDb(), 0.0f);
    EXPECT_EQ (quiet.keyLevelDb(), -120.0f);
}

TEST (DeEsserTest, HostileInputRatesAndSettingsStayFiniteAndWithinTheRange)
{
    auto hostile = test::noise (9600, 1.0f, 4);
    // Full-scale noise with alternating ±1 spikes every 50 samples.
    for (size_t i = 0; i < hostile.size(); i += 50)
        hostile[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    for (const double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        for (const bool wide : { false, true })
        {
            for (const float frequency : { 2000.0f, 16000.0f })
            {
                DeEsser module;
                prepareDeEsser (module, deEsser (frequency, -60.0f, 20.0f, wide), rate);
                const auto out = run (module, hostile);
                for (const float v : out)
                    ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 4.0f) << rate << " Hz";
                EXPECT_LE (module.maxGrDb(), 20.0f + 1.0e-4f);
                EXPECT_TRUE (std::isfinite (module.keyLevelDb()));
            }
        }
    }

    // Non-finite settings fall back to the defaults, a negative range never boosts.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DeEsser module;
    prepareDeEsser (module, deEsser (nan, nan, nan, true), fs);
    const auto out = run (module, hostile);
    for (const float v : out)
        ASSERT_TRUE (std::isfinite (v));
    // With NaN settings the reduction must stay within the default range.
    EXPECT_LE (module.maxGrDb(), DeEsserSettings {}.range + 1.0e-4f);

    DeEsser negative;
    prepareDeEsser (negative, deEsser (6000.0f, -60.0f, -10.0f, true), fs);
    const auto negativeOut = run (negative, hostile);
    // A negative range must leave the signal bit for bit unchanged.
    EXPECT_EQ (negativeOut, hostile);
}

} // namespace orvane
