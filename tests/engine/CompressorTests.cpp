/*
 * Tests the compressor by itself and then inside the strip engine. CompProbe calls update with the
 * settings before prepare with the rate, then feeds whole signals in runs and records the maximum
 * reduction of each run. The tests compare those records and the processed audio against the
 * static curve functions (soft knee, effective ratio and knee, gain reduction), and against an
 * independent bisection for the feedback topology, which the analogue mode selects. Further tests
 * cover timing, character colour, mix and makeup, key filtering and recovery from non-finite keys.
 * The last group drives StripEngine to check key routing, one-channel side chains, EQ keying and
 * finite output under hostile input at every rate and block size.
 */
#include "Compressor.h"
#include "EngineTestUtils.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane
{

namespace
{
    // The default sample rate of the probes and of the signal helpers.
    constexpr double rate = 48000.0;

    // Returns enabled settings. Unless given, these are VCA, −20 dB threshold, 4:1 and a hard
    // knee, and every other field keeps its CompSettings default.
    CompSettings compOn (int character = Compressor::vca, float threshold = -20.0f, float ratio = 4.0f, float knee = 0.0f)
    {
        CompSettings s;
        s.on = true;
        s.character = character;
        s.threshold = threshold;
        s.ratio = ratio;
        s.knee = knee;
        return s;
    }

    // The analogue flag selects the feedback topology, as the check of isFeedback against it
    // shows.
    ConsoleSettings mode (bool analogue)
    {
        ConsoleSettings c;
        c.analogue = analogue;
        return c;
    }

    // A compressor driven over whole signals in runs, keeping the reduction of every run.
    struct CompProbe
    {
        // Persists across calls to run, so a later run continues from the detector and gain state
        // the earlier one left.
        Compressor comp;
        double sampleRate;
        // One entry per call to process, so a run length of 1 records every sample.
        std::vector<float> reduction; // maxGrDb of each run

        // The default tolerances are neutral, so the threshold is not offset unless a test passes
        // a channel's record.
        CompProbe (const CompSettings& s, bool analogue, double fs = rate, const ConsoleTolerances& t = neutralTolerances())
            : sampleRate (fs)
        {
            comp.update (s, mode (analogue), t);
            comp.prepare (fs);
        }

        // Processes in place in runs of runLength. The final run may be shorter.
        void run (std::vector<float>& left, std::vector<float>& right, int runLength = 64,
                  const std::vector<float>* key = nullptr)
        {
            for (size_t start = 0; start < left.size(); start += (size_t) runLength)
            {
                const int n = (int) std::min ((size_t) runLength, left.size() - start);
                // The same key pointer goes to both key inputs, so an external key here is mono
                // and advances with the audio.
                const float* k = key != nullptr ? key->data() + start : nullptr;
                comp.process (left.data() + start, right.data() + start, k, k, n);
                reduction.push_back (comp.maxGrDb());
            }
        }

        // Mean reduction of the runs in the last `ms` milliseconds.
        double meanReduction (double ms, int runLength = 64) const
        {
            const size_t runs = std::max<size_t> (1, (size_t) (ms * 0.001 * sampleRate / runLength));
            double sum = 0.0;
            for (size_t i = reduction.size() - runs; i < reduction.size(); ++i)
                sum += reduction[i];
            return sum / (double) runs;
        }
    };

    std::vector<float> constant (int length, float value)
    {
        return std::vector<float> ((size_t) length, value);
    }

    std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // Rounds to the nearest sample count. For example, 200 ms at 48 kHz is 9600.
    int samples (double ms, double fs = rate)
    {
        return (int) std::lround (ms * 0.001 * fs);
    }

    // The static reduction of the feedback design, found independently: the detector
    // reads the output, level - G, so G solves G = softKnee(level - G - T, R - 1, knee).
    double feedbackReduction (double level, double threshold, double ratio, double knee)
    {
        // The root lies between no reduction and the full overshoot plus the knee plus 1 dB. For
        // example, level 0 with threshold −20 and a hard knee gives hi = 21.
        double lo = 0.0, hi = std::max (0.0, level - threshold) + knee + 1.0;
        // 100 halvings shrink the bracket far below double resolution.
        for (int i = 0; i < 100; ++i)
        {
            const double g = 0.5 * (lo + hi);
            // f falls as g rises. A positive f means the curve asks for more reduction than g, so
            // the root lies above g and lo moves up.
            const double f = softKneeDb ((float) (level - g - threshold), (float) (ratio - 1.0), (float) knee) - g;
            (f > 0.0 ? lo : hi) = g;
        }
        return 0.5 * (lo + hi);
    }
} // namespace

TEST (CompressorCurveTest, SoftKneeRatioAndKneeValues)
{
    struct KneeCase
    {
        float over, slope, knee, expected;
    };
    // The slope is 1 − 1/R, so 4:1 gives 0.75. Inside the knee the reduction is slope·(over +
    // knee/2)²/(2·knee). At the threshold this is 0.75·9/12 = 0.5625, and at +3 it is 0.75·36/12 =
    // 2.25, which meets the line slope·over.
    const KneeCase knees[] = {
        { 0.0f, 0.75f, 6.0f, 0.5625f }, // the quadratic at the threshold
        { -3.0f, 0.75f, 6.0f, 0.0f },   // knee start
        { 3.0f, 0.75f, 6.0f, 2.25f },   // knee end meets the line
        { -4.0f, 0.75f, 6.0f, 0.0f },
        { 10.0f, 0.75f, 6.0f, 7.5f },
        { 10.0f, 0.75f, 0.0f, 7.5f },   // hard knee
        { 10.0f, 0.75f, 0.01f, 7.5f },
        { -0.1f, 0.75f, 0.0f, 0.0f },
        { 12.0f, 0.0f, 6.0f, 0.0f },    // no slope, no reduction
        { 12.0f, -1.0f, 0.0f, 0.0f },
    };
    for (const auto& c : knees)
        EXPECT_FLOAT_EQ (softKneeDb (c.over, c.slope, c.knee), c.expected) << c.over << ", " << c.slope << ", " << c.knee;

    struct RatioCase
    {
        int character;
        float ratio, over, expected;
    };
    // The Vari-Mu ratio is 1 + (R − 1)·f. f is 0.15 at the floor, so 1 + 3·0.15 = 1.45. It is 0.5
    // at 1 dB over and 1 from 8 dB over. A ratio below 1 yields 1, and VCA ignores the overshoot.
    const RatioCase ratios[] = {
        { Compressor::variMu, 4.0f, -6.0f, 1.45f }, // the 0.15 floor
        { Compressor::variMu, 4.0f, -30.0f, 1.45f },
        { Compressor::variMu, 4.0f, 1.0f, 2.5f },   // half way
        { Compressor::variMu, 4.0f, 8.0f, 4.0f },   // full ratio from 8 dB over
        { Compressor::variMu, 4.0f, 30.0f, 4.0f },
        { Compressor::variMu, 0.5f, 8.0f, 1.0f },
        { Compressor::vca, 4.0f, -6.0f, 4.0f },
        { Compressor::opto, 0.5f, 0.0f, 1.0f },
    };
    for (const auto& c : ratios)
        EXPECT_FLOAT_EQ (compEffectiveRatio (c.character, c.ratio, c.over), c.expected) << c.character << " at " << c.over;

    // The expected values show how each character changes the knee: VCA keeps 6, FET narrows 6 to
    // 3 but keeps 2, opto widens 6 to 10 but keeps 14, and Vari-Mu doubles 6 to 12.
    EXPECT_EQ (compEffectiveKnee (Compressor::vca, 6.0f), 6.0f);
    EXPECT_EQ (compEffectiveKnee (Compressor::fet, 6.0f), 3.0f);
    EXPECT_EQ (compEffectiveKnee (Compressor::fet, 2.0f), 2.0f);
    EXPECT_EQ (compEffectiveKnee (Compressor::opto, 6.0f), 10.0f);
    EXPECT_EQ (compEffectiveKnee (Compressor::opto, 14.0f), 14.0f);
    EXPECT_EQ (compEffectiveKnee (Compressor::variMu, 6.0f), 12.0f);

    // 0 dB is 20 dB over, and 0.75·20 = 15. At the threshold with a 6 dB knee the result is the
    // quadratic value 0.5625. A ratio at or below 1 gives none.
    EXPECT_FLOAT_EQ (compGainReductionDb (0.0f, -20.0f, 4.0f, 0.0f), 15.0f);
    EXPECT_FLOAT_EQ (compGainReductionDb (-20.0f, -20.0f, 4.0f, 6.0f), 0.5625f);
    EXPECT_EQ (compGainReductionDb (0.0f, -20.0f, 1.0f, 0.0f), 0.0f);
    EXPECT_EQ (compGainReductionDb (0.0f, -20.0f, 0.5f, 6.0f), 0.0f);
}

// The reference case: a steady 0 dBFS sine, threshold -20, ratio 4, hard knee.
TEST (CompressorTest, SteadySineSettlesAtTheStaticReductionInBothTopologies)
{
    // A channel with a nonzero threshold offset, so that the cases can show which mode applies it.
    const auto tolerances = makeTolerances (5);
    ASSERT_NE (tolerances.thresholdDb, 0.0f);
    struct Case
    {
        bool analogue;
        float ratio;
        double expected;
    };
    const Case cases[] = {
        { false, 4.0f, 15.0 },
        { true, 4.0f, 0.75 * (20.0 - tolerances.thresholdDb) }, // the channel's threshold offset
        { false, 1.0f, 0.0 },
        { true, 1.0f, 0.0 },
    };
    for (const auto& c : cases)
    {
        // Each case gets a fresh probe; the tolerances passed here replace the neutral default.
        CompProbe p (compOn (Compressor::vca, -20.0f, c.ratio), c.analogue, rate, tolerances);
        EXPECT_EQ (p.comp.isFeedback(), c.analogue);
        const auto in = test::sine (1000.0, rate, 96000, 1.0f);
        auto l = in, r = in;
        p.run (l, r);
        // The mean covers the last 500 ms (375 runs), and the audio check compares the RMS of the
        // final 24000 samples before and after processing.
        EXPECT_NEAR (p.meanReduction (500.0), c.expected, 0.5) << (c.analogue ? "analogue" : "digital") << " ratio " << c.ratio;
        const double measured = test::rmsDb (in, 72000, 96000) - test::rmsDb (l, 72000, 96000);
        EXPECT_NEAR (measured, c.expected, 0.5);
        if (c.ratio <= 1.0f)
        {
            // At 1:1 the peak must come through bit-exact.
            EXPECT_EQ (test::peakAbs (l), test::peakAbs (in));
        }
    }
}

// DC keeps the peak detector free of ripple, so the processed level must match the curve exactly.
TEST (CompressorTest, ProcessedStaticCurveMatchesTheCurveFunctions)
{
    struct Case
    {
        bool analogue;
        float levelDb, ratio, knee;
    };
    const Case cases[] = {
        { false, 0.0f, 4.0f, 0.0f },   { false, -10.0f, 2.0f, 0.0f }, { false, -20.0f, 4.0f, 6.0f },
        { false, -18.0f, 8.0f, 6.0f }, { false, -30.0f, 4.0f, 6.0f }, { false, -5.0f, 20.0f, 12.0f },
        { true, 0.0f, 4.0f, 0.0f },    { true, -10.0f, 2.0f, 0.0f },  { true, -20.0f, 4.0f, 6.0f },
        { true, -18.0f, 8.0f, 6.0f },  { true, -30.0f, 4.0f, 6.0f },  { true, -5.0f, 20.0f, 12.0f },
    };
    for (const auto& c : cases)
    {
        auto s = compOn (Compressor::vca, -20.0f, c.ratio, c.knee);
        // With a 1 ms attack and a second of DC, the gain has long settled by the last sample.
        s.attack = 1.0f;
        s.release = 50.0f;
        CompProbe p (s, c.analogue);
        const float a = dbToGain (c.levelDb);
        auto l = constant (48000, a), r = l;
        p.run (l, r);
        const double expected = c.analogue ? feedbackReduction (c.levelDb, -20.0, c.ratio, c.knee)
                                           : compGainReductionDb (c.levelDb, -20.0f, c.ratio, c.knee);
        // The reduction is read from the audio itself as the output-to-input ratio of the last
        // sample, and must also agree with the detector's report.
        EXPECT_NEAR (-gainToDb (l.back() / a), expected, 0.01) << (c.analogue ? "feedback " : "feed-forward ") << c.levelDb
                                                              << " dB, " << c.ratio << ":1, knee " << c.knee;
        EXPECT_NEAR (p.reduction.back(), expected, 0.01);
    }
    // Above the knee both topologies hold the ratio; at the threshold the feedback knee is softer.
    EXPECT_NEAR (feedbackReduction (0.0, -20.0, 4.0, 0.0), 15.0, 1.0e-6);
    EXPECT_NEAR (feedbackReduction (-20.0, -20.0, 4.0, 6.0), 1.0, 1.0e-6);
}

// The feedback loop's smoothing floor of (R - 1)/R per sample: a step settles without a
// burst of excess reduction (a dropout) at the fastest attack.
TEST (CompressorTest, FeedbackStepSettlesWithoutOvershoot)
{
    for (const float ratio : { 2.0f, 4.0f, 20.0f })
    {
        for (const double fs : { 8000.0, 48000.0, 384000.0 })
        {
            auto s = compOn (Compressor::vca, -20.0f, ratio, 0.0f);
            // A zero attack uses the fastest time the compressor allows.
            s.attack = 0.0f;
            CompProbe p (s, true, fs);
            // 100 samples of silence, then a 200 ms full-scale step, in one-sample runs so that
            // any single-sample overshoot appears in the record.
            auto l = concat (constant (100, 0.0f), constant ((int) (fs * 0.2), 1.0f)), r = l;
            p.run (l, r, 1);
            // The step is 20 dB over, so the reduction settles at 20·(1 − 1/R): 10 dB at 2:1, 15
            // dB at 4:1 and 19 dB at 20:1.
            const double expected = 20.0 * (1.0 - 1.0 / ratio);
            EXPECT_LT (*std::max_element (p.reduction.begin(), p.reduction.end()), expected + 0.01)
                << ratio << ":1 at " << fs << " Hz";
            EXPECT_NEAR (p.reduction.back(), expected, 0.01) << ratio << ":1 at " << fs << " Hz";
        }
    }

    // Every character, a sine starting from silence: no burst beyond the settled reduction.
    for (int character = 0; character < 4; ++character)
    {
        auto s = compOn (character, -20.0f, 8.0f, 0.0f);
        s.attack = 0.0f;
        CompProbe p (s, true);
        // 10 ms of silence before a one-second full-scale sine. The limit on the peak allows 1 dB
        // above the mean of the last 100 ms.
        auto l = concat (constant (480, 0.0f), test::sine (1000.0, rate, 48000, 1.0f)), r = l;
        p.run (l, r, 48);
        const double settled = p.meanReduction (100.0, 48);
        EXPECT_GT (settled, 10.0) << "character " << character;
        EXPECT_LT (*std::max_element (p.reduction.begin(), p.reduction.end()), settled + 1.0) << "character " << character;
    }
}

// Opto and Vari-Mu read a sine's mean square; their reduction follows the curve of the display.
TEST (CompressorTest, MeanSquareCharactersFollowTheirEffectiveRatioAndKnee)
{
    // The overshoots cover full ratio, the Vari-Mu ramp, the knee and below the knee.
    for (const int character : { (int) Compressor::opto, (int) Compressor::variMu })
    {
        for (const float over : { 12.0f, 8.0f, 2.0f, -3.0f, -10.0f })
        {
            CompProbe p (compOn (character, -20.0f, 4.0f, 6.0f), false);
            const float level = -20.0f + over;
            const auto in = test::sine (1000.0, rate, 96000, dbToGain (level));
            auto l = in, r = in;
            p.run (l, r);
            // The expectation takes the ratio at the sine's peak overshoot but compares RMS, since
            // these characters detect mean square.
            const double expected = compGainReductionDb (level, -20.0f, compEffectiveRatio (character, 4.0f, over),
                                                         compEffectiveKnee (character, 6.0f));
            const double measured = test::rmsDb (in, 72000, 96000) - test::rmsDb (l, 72000, 96000);
            EXPECT_NEAR (measured, expected, 0.1) << "character " << character << ", " << over << " dB over";
        }
    }
}

TEST (CompressorTest, AttackTimesFollowTheCharacter)
{
    struct Case
    {
        int character;
        float attackMs;
        double effectiveMs;
    };
    // The VCA floor of 0.02 ms is about one sample at 48 kHz (0.0208 ms). FET runs at a quarter of
    // its setting until it reaches the same floor.
    const Case cases[] = {
        { Compressor::vca, 10.0f, 10.0 },
        { Compressor::vca, 0.0f, 0.02 },   // the attack floor
        { Compressor::fet, 10.0f, 2.5 },   // a quarter of the setting
        { Compressor::fet, 0.05f, 0.02 },
    };
    for (const auto& c : cases)
    {
        auto s = compOn (c.character, -20.0f, 4.0f, 0.0f);
        s.attack = c.attackMs;
        CompProbe p (s, false);
        // DC at 0 dBFS asks for a 15 dB step of reduction.
        auto l = constant (4800, 1.0f), r = l;
        p.run (l, r, 1);
        // A step of 15 dB of reduction reaches 63 % of it after one time constant.
        const auto reached = std::find_if (p.reduction.begin(), p.reduction.end(),
                                           [] (float gr) { return gr >= 15.0f * (1.0f - std::exp (-1.0f)); });
        // A zero-based index plus one gives a sample count, and the tolerance is one sample.
        const double ms = (double) (reached - p.reduction.begin() + 1) * 1000.0 / rate;
        EXPECT_NEAR (ms, c.effectiveMs, 1000.0 / rate + 1.0e-9) << "character " << c.character << ", attack " << c.attackMs;
    }
}

TEST (CompressorTest, FetGritGrowsWithReductionAndIsMilderInDigitalMode)
{
    struct Case
    {
        bool analogue;
        float levelDb;      // DC level; threshold -20, ratio 4 gives 12 or 4.8 dB of reduction
        double reduction, amount;
    };
    // The amount is h/24 capped at 0.4: 12 dB gives 0.5, capped to 0.4, and 4.8 dB gives 0.2.
    // Digital mode scales these by 0.35, to 0.14 and 0.07.
    const Case cases[] = {
        { true, -4.0f, 12.0, 0.4 },   // capped from 9.6 dB on
        { false, -4.0f, 12.0, 0.14 },
        { true, -13.6f, 4.8, 0.2 },
        { false, -13.6f, 4.8, 0.07 },
    };
    for (const auto& c : cases)
    {
        CompProbe p (compOn (Compressor::fet, -20.0f, 4.0f, 0.0f), c.analogue);
        const float a = dbToGain (c.levelDb);
        auto l = constant (48000, a), r = l;
        p.run (l, r, 1);
        const double h = p.reduction.back();
        // In feedback the detector hears the gritted output, so the reduction lands a little lower.
        EXPECT_NEAR (h, c.reduction, c.analogue ? 0.5 : 0.01);
        // Recover the amount of the tanh curve from the processed sample.
        const double y = a * dbToGain ((float) -h);
        const double amount = ((double) l.back() - y) / (std::tanh (1.5 * y) / 1.5 - y);
        EXPECT_NEAR (amount, std::clamp (h / 24.0, 0.0, 0.4) * (c.analogue ? 1.0 : 0.35), 0.005);
        EXPECT_NEAR (amount, c.amount, c.analogue ? 0.02 : 0.002) << (c.analogue ? "analogue " : "digital ") << c.levelDb;
    }
}

TEST (CompressorTest, OptoReleaseSlowsAfterLongCompression)
{
    // The release time constant measured 100...140 ms after the signal stops.
    auto releaseMs = [] (int loudMs)
    {
        auto s = compOn (Compressor::opto, -20.0f, 4.0f, 6.0f);
        s.release = 200.0f;
        CompProbe p (s, false);
        const auto loud = test::sine (1000.0, rate, samples (loudMs), 1.0f);
        auto l = concat (loud, constant (samples (300.0), 0.0f)), r = l;
        p.run (l, r, 16);
        // The index of the first run of silence, with 16-sample runs. 100 ms is 4800 samples,
        // which is 300 runs further on.
        const size_t stop = loud.size() / 16;
        const double g1 = p.reduction[stop + (size_t) samples (100.0) / 16];
        const double g2 = p.reduction[stop + (size_t) samples (140.0) / 16];
        // The reduction must still be well above zero for the log ratio to measure a time
        // constant.
        EXPECT_GT (g2, 3.0);
        return 40.0 / std::log (g1 / g2);
    };
    const double afterLong = releaseMs (8000);
    const double afterShort = releaseMs (20);
    // 3.1 times the release after long compression, about 0.6 times after a short peak.
    EXPECT_NEAR (afterLong / 200.0, 3.1, 0.15);
    EXPECT_GT (afterShort / 200.0, 0.6);
    EXPECT_LT (afterShort / 200.0, 0.9);
}

TEST (CompressorTest, AutoReleaseHoldsAfterLongCompressionAndRecoversFastAfterPeaks)
{
    struct Case
    {
        bool autoRelease;
        int loudMs;
        double minReduction, maxReduction; // 200 ms after the signal stops
    };
    const Case cases[] = {
        { true, 3000, 12.5, 14.0 }, // the slow follower: 15 dB falling with 1.6 s
        { true, 50, 0.0, 4.0 },     // a short peak moves the follower only a little
        { false, 3000, 0.0, 1.0 },  // a plain 60 ms release
    };
    for (const auto& c : cases)
    {
        auto s = compOn (Compressor::vca, -20.0f, 4.0f, 0.0f);
        // A 60 ms release with the signal stopped for 200 ms: a plain release would have all but
        // let go.
        s.attack = 5.0f;
        s.release = 60.0f;
        s.autoRelease = c.autoRelease;
        CompProbe p (s, false);
        const auto loud = test::sine (1000.0, rate, samples (c.loudMs), 1.0f);
        // The last recorded run ends 200 ms after the signal stops.
        auto l = concat (loud, constant (samples (200.0), 0.0f)), r = l;
        p.run (l, r, 48);
        EXPECT_GE (p.reduction.back(), c.minReduction) << c.autoRelease << ", " << c.loudMs << " ms";
        EXPECT_LE (p.reduction.back(), c.maxReduction) << c.autoRelease << ", " << c.loudMs << " ms";
    }
}

TEST (CompressorTest, AutoMakeupHoldsWhileTheKeyIsFarBelowTheThreshold)
{
    struct Case
    {
        float quietKeyDb;
        bool holds;
    };
    for (const auto& c : { Case { -120.0f, true }, Case { -50.0f, true }, Case { -30.0f, false } })
    {
        auto s = compOn (Compressor::vca, -20.0f, 4.0f, 0.0f);
        s.autoMakeup = true;
        s.key = KeySource::External;
        CompProbe p (s, false);

        // The audio at −30 dB stays 10 dB below the threshold, so only the key causes reduction.
        // The full-scale key asks for 15 dB for 4 s, then drops to the case's level for 2 s.
        const auto audio = test::sine (1000.0, rate, samples (6000.0), dbToGain (-30.0f));
        const auto key = concat (test::sine (1000.0, rate, samples (4000.0), 1.0f),
                                 test::sine (1000.0, rate, samples (2000.0), dbToGain (c.quietKeyDb)));
        auto l = audio, r = audio;
        const int loudEnd = samples (4000.0);
        p.run (l, r, 480, &key);

        // The same run stopped at the end of the loud part.
        CompProbe q (s, false);
        auto ql = std::vector<float> (audio.begin(), audio.begin() + loudEnd), qr = ql;
        const auto loudKey = std::vector<float> (key.begin(), key.begin() + loudEnd);
        q.run (ql, qr, 480, &loudKey);
        const float afterLoud = q.comp.autoMakeupDb();
        // The makeup follows the 15 dB with a 1.5 s time constant: after 4 s that is 15·(1 −
        // e^(−4/1.5)) ≈ 13.96 dB.
        EXPECT_NEAR (afterLoud, 15.0 * (1.0 - std::exp (-4.0 / 1.5)), 0.3);

        if (c.holds)
        {
            // Once the key falls far below the threshold, the makeup stays exactly where the loud
            // part left it.
            EXPECT_FLOAT_EQ (p.comp.autoMakeupDb(), afterLoud) << c.quietKeyDb;
            // The reduction is gone, the held makeup lifts the audio.
            const double gain = test::rmsDb (l, samples (5500.0), samples (6000.0))
                              - test::rmsDb (audio, samples (5500.0), samples (6000.0));
            EXPECT_NEAR (gain, afterLoud, 0.05);
        }
        else
        {
            // Within 24 dB of the threshold it keeps following the (now zero) reduction.
            EXPECT_LT (p.comp.autoMakeupDb(), afterLoud - 5.0f) << c.quietKeyDb;
        }
    }

    // Off: nothing is reported or applied.
    CompProbe off (compOn (Compressor::vca), false);
    auto l = test::sine (1000.0, rate, 48000, 1.0f), r = l;
    off.run (l, r);
    EXPECT_EQ (off.comp.autoMakeupDb(), 0.0f);
}

TEST (CompressorTest, MixZeroPassesTheInputWhileTheDetectorReports)
{
    for (const bool analogue : { false, true })
    {
        // Even with 6 dB of manual makeup, mix 0 must return the input bit-exact, while the
        // detector and meters still run.
        auto s = compOn (Compressor::fet, -30.0f, 8.0f, 0.0f);
        s.mix = 0.0f;
        s.makeup = 6.0f;
        CompProbe p (s, analogue);
        const auto in = test::noise (24000, 0.9f, 3);
        auto l = in, r = in;
        p.run (l, r, 512);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (l[i], in[i]) << i;
        EXPECT_GT (p.comp.maxGrDb(), 10.0f);
        // The key meter reports the noise peak of 0.9, about −0.92 dB.
        EXPECT_NEAR (p.comp.keyLevelDb(), gainToDb (0.9f), 1.5f);
    }

    // Half mix in feed-forward: the average of the dry input and the full-mix output.
    auto full = compOn (Compressor::vca, -30.0f, 8.0f, 0.0f);
    auto half = full;
    half.mix = 0.5f;
    CompProbe pf (full, false), ph (half, false);
    const auto in = test::noise (24000, 0.9f, 4);
    auto fl = in, fr = in, hl = in, hr = in;
    pf.run (fl, fr, 512);
    ph.run (hl, hr, 512);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (hl[i], 0.5f * (fl[i] + in[i]), 1.0e-6f) << i;
}

TEST (CompressorTest, ManualMakeupStartsAtItsValueAndGlidesWhenChanged)
{
    struct Case
    {
        float ratio, makeup;
        double expectedDb; // DC at 0 dBFS, threshold -20, hard knee
    };
    // 4:1 with 6 dB makeup gives −15 + 6 = −9 dB. At 1:1 there is no reduction, so the output
    // equals the makeup, from −12 to +24 dB.
    for (const auto& c : { Case { 4.0f, 6.0f, -9.0 }, Case { 1.0f, -12.0f, -12.0 }, Case { 1.0f, 24.0f, 24.0 } })
    {
        auto s = compOn (Compressor::vca, -20.0f, c.ratio, 0.0f);
        s.makeup = c.makeup;
        s.attack = 1.0f;
        CompProbe p (s, false);
        auto l = constant (24000, 1.0f), r = l;
        p.run (l, r);
        EXPECT_NEAR (gainToDb (l.back()), c.expectedDb, 0.01) << c.ratio << ", " << c.makeup;
        if (c.ratio <= 1.0f)
        {
            EXPECT_FLOAT_EQ (l.front(), dbToGain (c.makeup)); // no glide after reset
        }
    }

    // A change glides with 30 ms.
    auto s = compOn (Compressor::vca, -20.0f, 1.0f, 0.0f);
    CompProbe p (s, false);
    auto l = constant (4800, 0.5f), r = l;
    p.run (l, r);
    s.makeup = 12.0f;
    // update without prepare keeps the running state, so the new makeup glides instead of jumping.
    p.comp.update (s, mode (false), neutralTolerances());
    l = constant (samples (30.0), 0.5f);
    r = l;
    p.run (l, r, 1);
    // One 30 ms time constant covers 63.2 % of the linear gain step: 1 + (3.981 − 1)·0.632 ≈ 2.88.
    EXPECT_NEAR (l.back() / 0.5f, 1.0 + (dbToGain (12.0f) - 1.0) * (1.0 - std::exp (-1.0)), 0.01);
}

TEST (CompressorTest, SideChainHighPassFiltersTheDetectorNotTheKeyMeter)
{
    struct Case
    {
        float scHpf;
        double expected;
    };
    // A 50 Hz sine at 0 dBFS: a 20 Hz side-chain high-pass lets the full 15 dB through, while a
    // 300 Hz one removes the tone from the detector.
    for (const auto& c : { Case { 20.0f, 15.0 }, Case { 300.0f, 0.0 } })
    {
        auto s = compOn (Compressor::vca, -20.0f, 4.0f, 0.0f);
        s.scHpf = c.scHpf;
        CompProbe p (s, false);
        // Only the right channel carries signal: detector and key meter hear both sides.
        auto r = test::sine (50.0, rate, 96000, 1.0f), l = std::vector<float> (r.size(), 0.0f);
        p.run (l, r);
        EXPECT_NEAR (p.meanReduction (500.0), c.expected, 0.6) << c.scHpf;
        // The raw key: its peak, decaying with 60 ms between the peaks of the 50 Hz sine.
        EXPECT_NEAR (p.comp.keyLevelDb(), 0.0f, 0.8f);
    }
}

TEST (CompressorTest, AnalogueVariMuAddsAnEvenHarmonicWithoutDc)
{
    for (const bool analogue : { false, true })
    {
        CompProbe p (compOn (Compressor::variMu, -20.0f, 4.0f, 6.0f), analogue);
        auto l = test::sine (1000.0, rate, 96000, 1.0f), r = l;
        p.run (l, r);
        // The second harmonic relative to the fundamental, over the second half of the run.
        const double second = test::toneDb (l, 2000.0, rate, 48000, 96000) - test::toneDb (l, 1000.0, rate, 48000, 96000);
        double mean = 0.0;
        for (size_t i = 48000; i < 96000; ++i)
            mean += l[i];
        mean /= 48000.0;
        if (analogue)
        {
            EXPECT_GT (second, -46.0);
            EXPECT_LT (second, -34.0);
            // The mean over the same half stays near zero, so the added even harmonic brings no DC
            // offset.
            EXPECT_LT (std::abs (mean), 1.0e-4);
        }
        else
        {
            EXPECT_LT (second, -90.0);
        }
    }
}

// Floors, every character and topology, from 8 kHz to 384 kHz: a full-scale square settles
// to a steady reduction instead of oscillating, and nothing goes non-finite.
TEST (CompressorTest, FloorsAndFullScaleSquaresStayStableAtEveryRate)
{
    for (const double fs : { 8000.0, 44100.0, 192000.0, 384000.0 })
    {
        for (const bool analogue : { false, true })
        {
            for (int character = 0; character < 4; ++character)
            {
                // The square is 60 dB over at 20:1. Zero attack and release test the time floors,
                // and auto makeup plus 24 dB manual makeup push the gain path to its extreme.
                auto s = compOn (character, -60.0f, 20.0f, 0.0f);
                s.attack = 0.0f;
                s.release = 0.0f;
                s.autoMakeup = true;
                s.makeup = 24.0f;
                CompProbe p (s, analogue, fs);
                const int length = (int) fs;
                std::vector<float> l ((size_t) length), r;
                // 1 kHz: slow enough a square for the Vari-Mu colour's 10 Hz high-pass not to tilt it.
                const int half = std::max (1, (int) (fs / 2000.0));
                for (int i = 0; i < length; ++i)
                    l[(size_t) i] = (i / half) % 2 == 0 ? 1.0f : -1.0f;
                r = l;
                // A quarter second of silence follows the square, so the release from full
                // reduction must also stay finite.
                auto silent = constant (length / 4, 0.0f);
                l = concat (l, silent);
                r = concat (r, silent);
                p.run (l, r, 32);

                for (size_t i = 0; i < l.size(); ++i)
                    ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << fs << " Hz, character " << character;
                // The checked window covers the last 30 % of the square's runs, where the
                // reduction should have settled.
                const size_t squareRuns = (size_t) length / 32;
                const auto first = p.reduction.begin() + (std::ptrdiff_t) (squareRuns * 7 / 10);
                const auto last = p.reduction.begin() + (std::ptrdiff_t) squareRuns;
                const auto [lo, hi] = std::minmax_element (first, last);
                EXPECT_GT (*lo, 40.0f) << fs << " Hz, " << (analogue ? "analogue" : "digital") << ", character " << character;
                EXPECT_LT (*hi - *lo, 1.0f) << fs << " Hz, " << (analogue ? "analogue" : "digital") << ", character " << character;
            }
        }
    }
}

TEST (CompressorTest, RecoversFromANonFiniteKey)
{
    auto s = compOn (Compressor::opto, -20.0f, 4.0f, 6.0f);
    s.scHpf = 80.0f;
    s.autoRelease = true;
    s.autoMakeup = true;
    CompProbe p (s, false);
    auto l = test::noise (960, 0.5f, 5), r = l;
    // Both runs see an infinite key, with a NaN at index 3.
    auto key = constant (960, std::numeric_limits<float>::infinity());
    key[3] = std::numeric_limits<float>::quiet_NaN();
    p.run (l, r, 480, &key);

    // With a healthy key it compresses as if nothing had happened.
    const auto in = test::sine (1000.0, rate, 96000, 1.0f);
    l = in;
    r = in;
    // The sine is its own key, so the key meter should read its 0 dBFS peak.
    p.run (l, r, 480, &in);
    for (float v : l)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_NEAR (p.comp.keyLevelDb(), 0.0f, 0.1f);
    EXPECT_GT (p.comp.maxGrDb(), 10.0f);
    EXPECT_TRUE (std::isfinite (p.comp.autoMakeupDb()));
}

// Through the strip: the key routing of both dynamics modules.
TEST (DynamicsRoutingTest, ExternalKeyDrivesTheCompressorAndFallsBackWithoutASideChain)
{
    StripSettings s;
    s.comp = compOn (Compressor::vca, -20.0f, 4.0f, 0.0f);
    s.comp.key = KeySource::External;
    // Noise with a peak of about −26 dB, far below the threshold.
    const auto quiet = test::noise (48000, 0.05f, 6); // far below the threshold
    const auto loud = test::sine (1000.0, rate, 48000, 1.0f);

    struct Case
    {
        const std::vector<float>* main;
        const std::vector<float>* side;
        double expected;
    };
    // With a side chain, the reduction follows the side chain whatever the main level. Without
    // one, the key falls back to the main input.
    for (const auto& c : { Case { &quiet, &loud, 15.0 }, Case { &loud, &quiet, 0.0 }, Case { &loud, nullptr, 15.0 }, Case { &quiet, nullptr, 0.0 } })
    {
        StripEngine engine;
        test::prepareEngine (engine, s, rate, 480);
        auto l = *c.main, r = *c.main;
        test::runEngine (engine, l, r, 480, c.side);
        EXPECT_NEAR (engine.report().compGrDb, c.expected, 0.6);
        // The output window is shifted by the engine's latency so that it lines up with the
        // matching input samples.
        const double gain = test::rmsDb (l, 24000 + StripEngine::latencySamples, 48000)
                          - test::rmsDb (*c.main, 24000, 48000 - StripEngine::latencySamples);
        EXPECT_NEAR (gain, -c.expected, 0.6);
        const auto& key = c.side != nullptr ? *c.side : *c.main;
        // The key meter follows the peak of whichever signal keyed the compressor, over its last
        // 1000 samples.
        EXPECT_NEAR (engine.report().compKeyDb, gainToDb ((float) test::peakAbs (key, 47000, 48000)), 1.0);
    }
}

TEST (DynamicsRoutingTest, AOneChannelSideChainKeysBothSides)
{
    StripSettings s;
    s.comp = compOn (Compressor::vca, -20.0f, 4.0f, 0.0f);
    s.comp.key = KeySource::External;
    s.gate = GateSettings {};
    s.gate.on = true;
    s.gate.key = KeySource::External;
    const auto main = test::noise (9600, 0.3f, 7);
    // The side chain carries a NaN and a negative infinity.
    auto side = test::sine (1000.0, rate, 9600, 0.8f);
    side[100] = std::numeric_limits<float>::quiet_NaN();
    side[200] = -std::numeric_limits<float>::infinity();

    auto runWith = [&] (bool secondChannel)
    {
        StripEngine engine;
        test::prepareEngine (engine, s, rate, 480);
        auto l = main, r = main;
        for (int start = 0; start < 9600; start += 480)
        {
            float* channels[2] = { l.data() + start, r.data() + start };
            // The side chain's second channel is either absent or the same as the first.
            const float* sideChain[2] = { side.data() + start, secondChannel ? side.data() + start : nullptr };
            engine.process (channels, 2, 480, sideChain, nullptr);
        }
        return l;
    };
    const auto withAbsentChannel = runWith (false);
    const auto withBoth = runWith (true);
    for (size_t i = 0; i < withBoth.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (withAbsentChannel[i]));
        // Bit-identical output shows that an absent second channel is keyed as a copy of the
        // first.
        ASSERT_EQ (withAbsentChannel[i], withBoth[i]) << i;
    }
}

TEST (DynamicsRoutingTest, EqKeyingTakesTheEqOutOfTheAudioPath)
{
    struct Case
    {
        bool eqOn, gateOn;
        KeySource gateKey;
        bool compOn;
        KeySource compKey;
        bool keying;
    };
    // Keying needs the EQ on and at least one enabled module keyed from it.
    const Case cases[] = {
        { true, true, KeySource::Eq, false, KeySource::Internal, true },
        { true, false, KeySource::Internal, true, KeySource::Eq, true },
        { true, true, KeySource::Eq, true, KeySource::Eq, true },
        { false, true, KeySource::Eq, true, KeySource::Eq, false },   // EQ off: own input
        { true, false, KeySource::Eq, false, KeySource::Eq, false },  // keyed modules off
        { true, true, KeySource::External, true, KeySource::Internal, false },
    };
    for (const auto& c : cases)
    {
        StripSettings s;
        s.eq.on = c.eqOn;
        s.gate.on = c.gateOn;
        s.gate.key = c.gateKey;
        s.comp.on = c.compOn;
        s.comp.key = c.compKey;
        StripEngine engine;
        test::prepareEngine (engine, s, rate, 256);
        auto l = test::noise (512, 0.5f), r = l;
        test::runEngine (engine, l, r, 256);
        EXPECT_EQ (engine.report().eqKeying, c.keying);

        // Switching the keyed modules off gives the EQ back to the audio.
        s.gate.on = s.comp.on = false;
        engine.updateSettings (s);
        test::runEngine (engine, l, r, 256);
        EXPECT_FALSE (engine.report().eqKeying);
    }
}

// Every rate, one-sample to 8192-sample blocks, hostile main and side-chain input,
// both modules keyed externally: nothing non-finite and the meters stay finite.
TEST (DynamicsRoutingTest, HostileSideChainAtEveryRateAndBlockSizeStaysFinite)
{
    for (const double fs : { 8000.0, 22050.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        for (const int block : { 1, 333, 8192 })
        {
            for (const bool analogue : { false, true })
            {
                StripSettings s;
                s.console.analogue = analogue;
                s.gate.on = true;
                s.gate.key = KeySource::External;
                // A key band whose high-pass sits above its low-pass, so the gate's key filters
                // nearly cancel each other.
                s.gate.keyHpf = 4000.0f;
                s.gate.keyLpf = 500.0f;
                s.gate.attack = 0.0f;
                s.gate.release = 0.0f;
                s.comp = compOn (Compressor::fet, -60.0f, 20.0f, 0.0f);
                s.comp.key = KeySource::External;
                s.comp.attack = 0.0f;
                s.comp.release = 0.0f;
                s.comp.scHpf = 500.0f;
                s.comp.autoRelease = true;
                s.comp.autoMakeup = true;
                StripEngine engine;
                test::prepareEngine (engine, s, fs, block);

                const int length = 16384;
                std::vector<float> l ((size_t) length), side ((size_t) length);
                for (int i = 0; i < length; ++i)
                {
                    // The side chain is a square with an 11-sample half period. Every 701st sample
                    // is replaced by NaN or infinity depending on its index.
                    l[(size_t) i] = i < 4096 ? 0.0f : ((i / 37) % 2 == 0 ? 1.0f : -1.0f); // silence, then a square
                    side[(size_t) i] = (i / 11) % 2 == 0 ? 1.0f : -1.0f;
                }
                for (int i = 0; i < length; i += 701)
                    side[(size_t) i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
                auto r = l;
                test::runEngine (engine, l, r, block, &side);
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i])) << fs << " Hz, block " << block;
                const auto& report = engine.report();
                // Every meter in the report, including both key levels and the auto makeup, must
                // stay finite after the hostile run.
                for (const float v : { report.compGrDb, report.compKeyDb, report.gateGrDb, report.gateKeyDb, report.autoMakeupDb })
                    EXPECT_TRUE (std::isfinite (v)) << fs << " Hz, block " << block;
            }
        }
    }
}

} // namespace orvane
