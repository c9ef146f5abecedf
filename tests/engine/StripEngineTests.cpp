/*
 * Exercises StripEngine end to end through the shared test helpers. Each test builds a fresh
 * engine, calls test::prepareEngine with settings, sample rate and maximum block size, and only
 * then feeds it noise, sines or constant buffers, either through runEngine in fixed-size blocks or
 * by calling process directly. Most checks compare the output with the input delayed by
 * StripEngine::latencySamples, using delayedError. The remaining tests read report(), count meter
 * frames through a DynListener, and inspect analysisStats() after switching setAnalysisActive.
 */
#include "EngineTestUtils.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane
{

namespace
{
    using test::noise;
    using test::runEngine;

    // Every delay comparison in this file depends on this value, so a latency change shifts all
    // expected sample positions together.
    constexpr int latency = StripEngine::latencySamples;

    // Largest difference between out and in delayed by the strip's latency.
    double delayedError (const std::vector<float>& out, const std::vector<float>& in, int from = 0)
    {
        // worst only grows, so the result is the single largest deviation over the range, and an
        // empty range returns 0.
        double worst = 0.0;
        for (size_t i = (size_t) from; i < out.size(); ++i)
        {
            // Before the latency has elapsed the engine's delay line still holds silence, so zero
            // is expected. With latency L, out[L + 5] is compared with in[5].
            const double expected = i >= (size_t) latency ? in[i - (size_t) latency] : 0.0;
            // The difference is taken in double so that exact-zero checks such as EXPECT_EQ (…,
            // 0.0) are not blurred by float rounding in the subtraction.
            worst = std::max (worst, std::abs ((double) out[i] - expected));
        }
        return worst;
    }

    // Stores every frame the engine reports, so a test can count frames and read the first and
    // last of them.
    struct FrameCounter : DynListener
    {
        std::vector<MeterFrame> frames;
        void onMeterFrame (const MeterFrame& frame) override { frames.push_back (frame); }
    };
} // namespace

TEST (StripEngineTest, DefaultSettingsDelayTheInputByTheLatency)
{
    // A block size of 1, 64 or the prepared maximum of 512 must give the same delay, so how the
    // host splits the buffer cannot change the result.
    for (const int block : { 1, 64, 512 })
    {
        StripEngine engine;
        // Default settings are expected to leave every stage at unity, so only the latency
        // remains, within 1e-6.
        test::prepareEngine (engine, StripSettings {}, 48000.0, 512);
        const auto inLeft = noise (9600, 0.8f, 1), inRight = noise (9600, 0.8f, 2);
        auto left = inLeft, right = inRight;
        runEngine (engine, left, right, block);
        EXPECT_LT (delayedError (left, inLeft), 1.0e-6) << "block " << block;
        EXPECT_LT (delayedError (right, inRight), 1.0e-6) << "block " << block;
    }
}

TEST (StripEngineTest, MixZeroGivesTheRawInputDelayedWhateverTheChain)
{
    StripSettings s;
    s.mix = 0.0f;
    s.inGain = 12.0f;
    s.polarity = true;
    s.outGain = -10.0f;
    s.pan = 0.7f;
    s.width = 0.0f;
    StripEngine engine;
    test::prepareEngine (engine, s, 44100.0, 256);
    const auto inLeft = noise (8820, 0.5f, 3), inRight = noise (8820, 0.5f, 4);
    auto left = inLeft, right = inRight;
    runEngine (engine, left, right, 256);
    EXPECT_EQ (delayedError (left, inLeft), 0.0);
    EXPECT_EQ (delayedError (right, inRight), 0.0);
}

TEST (StripEngineTest, OneChannelWritesTheMeanOfBothSides)
{
    StripEngine engine;
    test::prepareEngine (engine, StripSettings {}, 48000.0, 512);
    const auto in = noise (4800, 0.5f, 5);
    auto mono = in;
    for (int start = 0; start < 4800; start += 480)
    {
        // A channel count of 1 with a null right pointer. With default settings the output must
        // still be the delayed input.
        float* channels[2] = { mono.data() + start, nullptr };
        // Each call is 480 samples, which is within the prepared maximum of 512.
        engine.process (channels, 1, 480, nullptr, nullptr);
    }
    EXPECT_LT (delayedError (mono, in), 1.0e-6);
}

TEST (StripEngineTest, WidthZeroGivesTheMidSignalOnBothSides)
{
    StripSettings s;
    s.width = 0.0f;
    StripEngine engine;
    test::prepareEngine (engine, s, 48000.0, 512);
    const auto inLeft = noise (4800, 0.5f, 6), inRight = noise (4800, 0.5f, 7);
    auto left = inLeft, right = inRight;
    runEngine (engine, left, right, 512);
    // The mid signal is (L + R) / 2, and width 0 should place it on both outputs.
    std::vector<float> mid (inLeft.size());
    for (size_t i = 0; i < mid.size(); ++i)
        mid[i] = 0.5f * (inLeft[i] + inRight[i]);
    EXPECT_LT (delayedError (left, mid), 1.0e-6);
    EXPECT_LT (delayedError (right, mid), 1.0e-6);
}

TEST (StripEngineTest, PanLawsDependOnTheSource)
{
    struct Case
    {
        bool monoSource;
        float pan;
        double leftGain, rightGain;
    };
    const double root2 = std::sqrt (2.0);
    // Mono sources use a law with unity at centre and √2 on the near side at hard pan. Stereo
    // sources use a balance law that only attenuates the far side, so pan -0.5 leaves the left
    // side at 1 and halves the right side to 0.5.
    const Case cases[] = {
        { true, -1.0f, root2, 0.0 },
        { true, 1.0f, 0.0, root2 },
        { true, 0.0f, 1.0, 1.0 },
        { false, -1.0f, 1.0, 0.0 },
        { false, 1.0f, 0.0, 1.0 },
        { false, -0.5f, 1.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        StripSettings s;
        s.monoSource = c.monoSource;
        s.pan = c.pan;
        StripEngine engine;
        test::prepareEngine (engine, s, 48000.0, 512);
        const auto in = noise (4800, 0.5f, 8);
        // The same noise goes to both channels, so each output is a pure gain times the delayed
        // input.
        auto left = in, right = in;
        runEngine (engine, left, right, 512);
        // Samples 1000 to 1099 lie well past the latency, where i - latency indexes valid input.
        for (size_t i = 1000; i < 1100; ++i)
        {
            ASSERT_NEAR (left[i], c.leftGain * in[i - latency], 1.0e-6) << "mono " << c.monoSource << " pan " << c.pan;
            ASSERT_NEAR (right[i], c.rightGain * in[i - latency], 1.0e-6) << "mono " << c.monoSource << " pan " << c.pan;
        }
    }
}

TEST (StripEngineTest, InvertedPolarityTrimGlidesThroughZeroToItsTarget)
{
    StripSettings s;
    // A constant 0.5 input makes the gliding trim gain readable directly as output / 0.5.
    s.inGain = -24.0f;
    s.polarity = true;
    StripEngine engine;
    test::prepareEngine (engine, s, 48000.0, 512);
    std::vector<float> left (9600, 0.5f), right (9600, 0.5f);
    runEngine (engine, left, right, 512);
    EXPECT_GT (left[latency + 1], 0.0f); // starts from the positive trim gain
    EXPECT_NEAR (left.back() / 0.5f, -0.0631, 1.0e-4);
    EXPECT_NEAR (dbToGain (-24.0f), 0.0631, 1.0e-4);
}

TEST (StripEngineTest, NonFiniteSamplesNeverReachTheOutputAndTheStripRecovers)
{
    StripEngine engine;
    test::prepareEngine (engine, StripSettings {}, 48000.0, 256);
    auto inLeft = noise (4800, 0.5f, 9), inRight = noise (4800, 0.5f, 10);
    // An overflowing sample (left + right is infinite inside the output stage) and non-finite host samples.
    inLeft[100] = inRight[100] = 3.0e38f;
    // The NaN and the infinity each sit in one channel only, to check that the other channel stays
    // untouched.
    inLeft[1000] = std::numeric_limits<float>::quiet_NaN();
    inRight[1500] = std::numeric_limits<float>::infinity();
    auto left = inLeft, right = inRight;
    runEngine (engine, left, right, 256);

    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
    }
    // Every corrupt input sample must appear as exactly 0 at its delayed position.
    EXPECT_EQ (left[100 + latency], 0.0f);
    EXPECT_EQ (right[100 + latency], 0.0f);
    EXPECT_EQ (left[1000 + latency], 0.0f);
    EXPECT_EQ (right[1500 + latency], 0.0f);

    // The overflow restarts the signal path after its block; from then on the
    // output is the delayed input again, host NaN and Inf counting as silence.
    auto cleanLeft = inLeft, cleanRight = inRight;
    // Host NaN and Inf samples are expected to behave as silence, so the reference replaces them
    // with 0.
    cleanLeft[1000] = 0.0f;
    cleanRight[1500] = 0.0f;
    // Comparison starts after the first 256-sample block, which held the overflow, plus the
    // latency.
    EXPECT_LT (delayedError (left, cleanLeft, 256 + latency), 1.0e-6);
    EXPECT_LT (delayedError (right, cleanRight, 256 + latency), 1.0e-6);
    // The RMS readings must also recover from the non-finite samples and end up finite.
    for (const float rms : { engine.report().inputRmsDb, engine.report().outputRmsDb })
        EXPECT_TRUE (std::isfinite (rms));
}

TEST (StripEngineTest, MeterFramesEveryTenMilliseconds)
{
    struct Case
    {
        double rate;
        int period;
    };
    // The period is rate / 100, for example 44100 / 100 = 441. Because blocks of 100 do not divide
    // it, frame timing has to carry over across block boundaries, giving exactly 10 frames from 10
    // periods.
    for (const auto& c : { Case { 44100.0, 441 }, Case { 8000.0, 80 }, Case { 48000.0, 480 }, Case { 384000.0, 3840 } })
    {
        StripEngine engine;
        test::prepareEngine (engine, StripSettings {}, c.rate, 100);
        FrameCounter counter;
        // The left channel is at 0.25 and the right at 0.5, and both peaks are expected at
        // 20·log10(0.5) ≈ -6.02 dB, so the peak is taken over both channels.
        std::vector<float> left ((size_t) c.period * 10, 0.25f), right ((size_t) c.period * 10, 0.5f);
        runEngine (engine, left, right, 100, nullptr, nullptr, &counter);
        ASSERT_EQ (counter.frames.size(), 10u) << c.rate;
        EXPECT_NEAR (counter.frames.back().inputPeakDb, 20.0 * std::log10 (0.5), 1e-4);
        EXPECT_NEAR (counter.frames.back().outputPeakDb, 20.0 * std::log10 (0.5), 1e-4);
        // Default settings leave compressor and gate inactive, so they report no gain reduction.
        EXPECT_EQ (counter.frames.front().compGrDb, 0.0f);
        EXPECT_EQ (counter.frames.front().gateGrDb, 0.0f);
    }
}

TEST (StripEngineTest, ReportAfterResetAndZeroSampleCalls)
{
    StripEngine engine;
    test::prepareEngine (engine, StripSettings {}, 48000.0, 512);
    const auto& r = engine.report();
    EXPECT_EQ (r.inputPeak, 0.0f);
    EXPECT_EQ (r.outputPeak, 0.0f);
    // -120 dB is the floor these meters report for silence straight after prepare.
    EXPECT_EQ (r.inputRmsDb, -120.0f);
    EXPECT_EQ (r.outputRmsDb, -120.0f);
    EXPECT_EQ (r.gateKeyDb, -120.0f);
    EXPECT_EQ (r.compKeyDb, -120.0f);
    EXPECT_EQ (r.deEssKeyDb, -120.0f);
    EXPECT_FALSE (r.gateOpen);
    EXPECT_FALSE (r.eqKeying);

    std::vector<float> left (512, 0.5f), right (512, -0.25f);
    runEngine (engine, left, right, 512);
    EXPECT_FLOAT_EQ (engine.report().inputPeak, 0.5f);
    EXPECT_TRUE (engine.report().gateOpen); // gate off counts as open
    const auto before = engine.report().inputRmsDb;

    float value = 0.75f;
    float* channels[2] = { &value, &value };
    // A zero-length call must neither write the buffer nor move the meters.
    engine.process (channels, 2, 0, nullptr, nullptr);
    EXPECT_EQ (value, 0.75f);
    EXPECT_EQ (engine.report().inputRmsDb, before);
}

TEST (StripEngineTest, ABlockLongerThanPreparedIsCutToTheMaximum)
{
    StripEngine engine;
    // Preparing for 64 samples and then passing 200 means only the first 64 samples are processed.
    test::prepareEngine (engine, StripSettings {}, 48000.0, 64);
    std::vector<float> left (200, 0.5f), right (200, 0.5f);
    float* channels[2] = { left.data(), right.data() };
    engine.process (channels, 2, 200, nullptr, nullptr);
    EXPECT_EQ (engine.lastBlockSize(), 64);
    EXPECT_EQ (left[64], 0.5f); // beyond the prepared maximum nothing is touched
    EXPECT_EQ (left[63], 0.5f); // inside it the delayed signal has arrived
    EXPECT_EQ (left[10], 0.0f);
}

TEST (StripEngineTest, CorruptOrderDigitsAreSkipped)
{
    StripSettings s;
    s.order = unpackOrder ((std::int32_t) 0xBFFFFFFFu); // bit 31 set, every digit 7
    StripEngine engine;
    test::prepareEngine (engine, s, 48000.0, 512);
    // The left channel uses the default noise seed and the right channel uses seed 2.
    auto left = noise (2048, 0.5f), right = noise (2048, 0.5f, 2);
    runEngine (engine, left, right, 512);
    for (float v : left)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (StripEngineTest, EveryRateAndBlockSizeStaysFiniteWithHostileInput)
{
    for (const double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        for (const int block : { 1, 17, 512, 8192 })
        {
            StripSettings s;
            // Every optional module is switched on, with a narrow 500 Hz to 1000 Hz band and 18 dB
            // EQ gains, to stress the whole chain at once.
            s.gate.on = s.comp.on = s.transient.on = s.deEsser.on = s.drive.on = true;
            s.console.analogue = true;
            s.console.noise = -60.0f;
            s.hpf = 500.0f;
            s.lpf = 1000.0f;
            s.eq.eqGain = { 18.0f, -18.0f, 18.0f, 18.0f };
            StripEngine engine;
            test::prepareEngine (engine, s, rate, block);
            auto left = noise (16384, 1.0f, 11), right = noise (16384, 1.0f, 12);
            // Because 997 is prime, the NaN, -Inf and subnormal samples land at different offsets
            // within blocks of every size tested.
            for (size_t i = 0; i < left.size(); i += 997)
            {
                left[i] = std::numeric_limits<float>::quiet_NaN();
                right[i] = -std::numeric_limits<float>::infinity();
                if (i + 1 < left.size())
                    left[i + 1] = 1.0e-42f; // subnormal
            }
            runEngine (engine, left, right, block);
            for (size_t i = 0; i < left.size(); ++i)
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << rate << " Hz, block " << block;
            EXPECT_TRUE (std::isfinite (engine.report().outputRmsDb));
        }
    }
}

TEST (StripEngineTest, AnalysisGathersTenMillisecondWindowsWhileActive)
{
    StripEngine engine;
    test::prepareEngine (engine, StripSettings {}, 48000.0, 480);
    // A sine at -30 dBFS RMS: its level bins at -30 and its peaks about 3 dB higher.
    const float amplitude = (float) (std::pow (10.0, -30.0 / 20.0) * std::sqrt (2.0));
    auto left = test::sine (1000.0, 48000.0, 48000, amplitude), right = left;

    // Analysis is off after prepare, so a full second of audio leaves windows at 0.
    runEngine (engine, left, right, 480); // inactive: nothing is counted
    EXPECT_EQ (engine.analysisStats().windows, 0u);

    engine.setAnalysisActive (true);
    left = test::sine (1000.0, 48000.0, 48000, amplitude);
    right = left;
    runEngine (engine, left, right, 480);
    const auto& stats = engine.analysisStats();
    // 48000 samples in 480-sample windows make 100 windows.
    EXPECT_EQ (stats.windows, 100u);

    // Returns the index of the fullest histogram bin, the first one on ties.
    auto mostCommon = [] (const std::array<std::uint32_t, analysisBins>& h)
    {
        return (int) (std::max_element (h.begin(), h.end()) - h.begin());
    };
    // The +0.001 keeps the expected level off the exact bin edge at -30.
    EXPECT_EQ (mostCommon (stats.level), analysisBin (-30.0f + 0.001f));
    // Bin b is read here as -100 + b / 2 dB, so bins are half a decibel wide.
    EXPECT_NEAR (-100.0 + mostCommon (stats.peak) / 2.0, -27.0, 0.6);
    EXPECT_LT (-100.0 + mostCommon (stats.sibilance) / 2.0, -70.0); // 1 kHz is far below the 5 kHz high-pass

    // Only a switch from off to on clears the counts, so repeating true keeps them.
    engine.setAnalysisActive (true); // staying active keeps the counts
    EXPECT_EQ (engine.analysisStats().windows, 100u);
    engine.setAnalysisActive (false);
    engine.setAnalysisActive (true); // switching on again clears them
    EXPECT_EQ (engine.analysisStats().windows, 0u);
}

} // namespace orvane
