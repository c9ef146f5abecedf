/*
 * Tests the level assistant at two depths. histogramLevel and analyseStats get hand-built
 * half-decibel histograms, so each trim, threshold and switch can be traced by hand.
 * StripProcessor instances get synthetic tones and noise through processBlock between
 * startAssistant and finishAssistant, and are then checked through their parameters, saved state
 * and message. Bin b stands for -100 + 0.5·b + 0.25 dB, so bin 140 reads as -29.75. Processor
 * tests call prepareToPlay first, and results are applied only when a run heard at least 100
 * ten-millisecond windows of non-silent input.
 */
#include "StateTestUtils.h"
#include "processor/Assistant.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane
{

using namespace test;

namespace
{
    // All generated signals and prepareToPlay use this rate, so seconds times rate gives sample
    // counts, and 100 analysis windows make one second.
    constexpr double rate = 48000.0;

    // Bins not listed stay at zero; a bin listed twice keeps its last count.
    AnalysisHistogram histogram (std::initializer_list<std::pair<int, std::uint32_t>> bins)
    {
        AnalysisHistogram h {};
        for (const auto& [bin, count] : bins)
            h[(size_t) bin] = count;
        return h;
    }

    // Level, peak and sibilance each in one bin, for `windows` windows.
    AnalysisStats steadyStats (int levelBin, int peakBin, int sibilanceBin, std::uint32_t windows)
    {
        AnalysisStats stats;
        stats.level[(size_t) levelBin] = windows;
        stats.peak[(size_t) peakBin] = windows;
        stats.sibilance[(size_t) sibilanceBin] = windows;
        // The window total equals each histogram's total, as in a real run; 99 fails as too few
        // and 100 passes.
        stats.windows = windows;
        return stats;
    }

    float rmsToAmplitude (float rmsDb)
    {
        // A sine's peak is √2 times its RMS: -30 dB RMS gives a peak of about 0.0447.
        return std::sqrt (2.0f) * std::pow (10.0f, rmsDb / 20.0f);
    }

    // Runs a stereo signal (the same on both channels) through processBlock in 512-sample blocks.
    void play (StripProcessor& p, const std::vector<float>& signal)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (size_t start = 0; start < signal.size(); start += 512)
        {
            // The last block is shorter when the length is not a multiple of 512; setSize with
            // avoidReallocating shrinks the buffer without reallocating it.
            const int len = (int) std::min<size_t> (512, signal.size() - start);
            buffer.setSize (2, len, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal.data() + start, len);
            p.processBlock (buffer, midi);
        }
    }

    std::vector<float> sine (double seconds, float frequency, float rmsDb)
    {
        const float amplitude = rmsToAmplitude (rmsDb);
        std::vector<float> x ((size_t) (seconds * rate));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate);
        return x;
    }

    // Uniform noise with the given RMS level.
    std::vector<float> noise (double seconds, float rmsDb, int seed)
    {
        juce::Random random (seed);
        // Uniform noise on [-a, a] has an RMS of a/√3, so a is √3 times the wanted RMS amplitude.
        const float a = std::sqrt (3.0f) * std::pow (10.0f, rmsDb / 20.0f);
        std::vector<float> x ((size_t) (seconds * rate));
        for (auto& v : x)
            v = a * (random.nextFloat() * 2.0f - 1.0f);
        return x;
    }

    StripProcessor& prepared (StripProcessor& p)
    {
        p.prepareToPlay (rate, 512);
        return p;
    }

    std::string messageOf (const AssistantResult& r)
    {
        return r.message;
    }
} // namespace

TEST (HistogramLevelTest, Cases)
{
    struct Case
    {
        const char* label;
        AnalysisHistogram h;
        float q, floorDb, expected;
    };
    // histogramLevel counts the windows in bins at or above the floor and takes the
    // ceil(q·count)-th of them in rising order, with q clamped to 0...1 and at least the first
    // window. It returns that bin's centre, or -120 when no window counts. For bins 20 and 30 with
    // 10 windows each, q 0.5 gives the 10th window, in bin 20 (-89.75), and q 0.51 gives the
    // ceil(10.2) = 11th, in bin 30 (-84.75).
    const Case cases[] = {
        { "empty", histogram ({}), 0.5f, -100.0f, -120.0f },
        { "one bin", histogram ({ { 140, 10 } }), 0.5f, -100.0f, -29.75f },
        { "q 0 gives the first counted bin", histogram ({ { 20, 1 }, { 140, 99 } }), 0.0f, -100.0f, -89.75f },
        { "q 1 gives the last counted bin", histogram ({ { 20, 1 }, { 140, 99 }, { 150, 1 } }), 1.0f, -100.0f, -24.75f },
        { "ceil of the fraction", histogram ({ { 20, 10 }, { 30, 10 } }), 0.5f, -100.0f, -89.75f },
        { "just past half", histogram ({ { 20, 10 }, { 30, 10 } }), 0.51f, -100.0f, -84.75f },
        { "floor excludes lower bins", histogram ({ { 20, 90 }, { 140, 10 } }), 0.1f, -50.0f, -29.75f },
        { "nothing above the floor", histogram ({ { 20, 90 } }), 0.5f, -50.0f, -120.0f },
        { "floor above the top clamps to the last bin", histogram ({ { 199, 3 } }), 0.5f, 40.0f, -0.25f },
        { "floor below the bottom clamps to the first bin", histogram ({ { 0, 3 } }), 0.5f, -300.0f, -99.75f },
        { "fraction above 1 is 1", histogram ({ { 10, 1 }, { 11, 1 } }), 7.0f, -100.0f, -94.25f },
        { "negative fraction is 0", histogram ({ { 10, 1 }, { 11, 1 } }), -1.0f, -100.0f, -94.75f },
        // 2^24 + 3 windows: in single precision the target rounds up beyond the count.
        { "target beyond the count", histogram ({ { 150, 16777219u } }), 1.0f, -100.0f, -0.25f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (histogramLevel (c.h, c.q, c.floorDb), c.expected) << c.label;
}

TEST (AnalyseStatsTest, TooFewWindowsOrSilenceFail)
{
    // One window short of the minimum; otherwise these are the stats that SteadyToneAtMinus30
    // finds valid.
    const auto few = analyseStats (steadyStats (140, 146, 20, 99), 4.0f);
    EXPECT_FALSE (few.valid);
    EXPECT_EQ (messageOf (few), "not enough audio");

    // A level in bin 49 counts as silence, while bin 50 passes further down.
    const auto silent = analyseStats (steadyStats (49, 49, 0, 1000), 4.0f); // -75.5 dB
    EXPECT_FALSE (silent.valid);
    EXPECT_EQ (messageOf (silent), "not enough audio (input is silent)");

    // Failure values.
    EXPECT_EQ (silent.trim, 0.0f);
    EXPECT_FALSE (silent.gateOn);
    EXPECT_EQ (silent.gateThreshold, -60.0f);
    EXPECT_EQ (silent.compThreshold, -20.0f);
    EXPECT_FALSE (silent.deEssOn);
    EXPECT_EQ (silent.deEssThreshold, -30.0f);

    EXPECT_TRUE (analyseStats (steadyStats (50, 50, 0, 100), 4.0f).valid); // -74.75 dB is enough
}

TEST (AnalyseStatsTest, SteadyToneAtMinus30)
{
    // The body is in bin 140 (-29.75), so the trim is -18 + 29.75 = 11.75, rounded to the half
    // decibel at 12. The compressor threshold is the peak bin 146 (-26.75) plus the trim, less 5 /
    // (1 - 1/4) at ratio 4, which gives -21.42.
    const auto r = analyseStats (steadyStats (140, 146, 20, 500), 4.0f);
    ASSERT_TRUE (r.valid);
    EXPECT_FLOAT_EQ (r.trim, 12.0f);
    EXPECT_FALSE (r.gateOn);
    EXPECT_FALSE (r.deEssOn);
    EXPECT_NEAR (r.compThreshold, -26.75f + 12.0f - 5.0f / 0.75f, 1.0e-4f);
    EXPECT_EQ (messageOf (r), "trim +12.0 dB (body -29.8 dBFS RMS -> -18), compressor threshold -21.4 dB");
}

TEST (AnalyseStatsTest, CompressorOffsetFollowsTheRatio)
{
    const auto stats = steadyStats (140, 146, 20, 500);
    const float base = -26.75f + 12.0f;
    struct Case
    {
        float ratio, offset;
    };
    // The offset is 5 / (1 - 1/ratio): 10 at ratio 2 and 15 at ratio 1.5. Ratios up to 1.5, zero
    // and NaN all get 15.
    for (const auto& c : { Case { 1.0f, 15.0f }, Case { 0.0f, 15.0f }, Case { std::nanf (""), 15.0f }, Case { 1.5f, 15.0f },
                           Case { 2.0f, 10.0f }, Case { 4.0f, 5.0f / 0.75f }, Case { 20.0f, 5.0f / 0.95f } })
        EXPECT_NEAR (analyseStats (stats, c.ratio).compThreshold, base - c.offset, 1.0e-4f) << c.ratio;

    // Clamped to -50...-3: loud peaks with the trim at +24, quiet peaks with the trim at -18.
    EXPECT_FLOAT_EQ (analyseStats (steadyStats (100, 199, 20, 500), 1.0f).compThreshold, -3.0f);
    // This case gives -29.75 - 18 - 15 = -62.75, clamped to -50. The line above gives -0.25 + 24 -
    // 15 = 8.75, clamped to -3.
    EXPECT_FLOAT_EQ (analyseStats (steadyStats (199, 140, 20, 500), 1.0f).compThreshold, -50.0f);
}

TEST (AnalyseStatsTest, TrimIsClampedAndMovesInHalfDecibels)
{
    // A quiet track: body -49.75 dB would need +31.75 dB.
    EXPECT_FLOAT_EQ (analyseStats (steadyStats (100, 110, 20, 500), 4.0f).trim, 24.0f);
    // Body -20.25 dB: +2.25 dB rounds away from zero to +2.5 dB.
    EXPECT_FLOAT_EQ (analyseStats (steadyStats (159, 165, 20, 500), 4.0f).trim, 2.5f);
    // Body -0.25 dB: the histograms end at 0 dB, so the trim never reaches its lower clamp.
    EXPECT_FLOAT_EQ (analyseStats (steadyStats (199, 199, 20, 500), 4.0f).trim, -18.0f);
}

TEST (AnalyseStatsTest, GateAndDeEsserWhenTheMaterialCallsForThem)
{
    AnalysisStats stats;
    stats.level[(size_t) 80] = 400;  // noise floor around -59.75
    stats.level[(size_t) 160] = 600; // material around -19.75
    stats.peak[(size_t) 70] = 400;   // peaks of the pauses: below the floor
    stats.peak[(size_t) 166] = 600;  // peaks of the material -16.75
    stats.sibilance[(size_t) 158] = 1000;
    stats.windows = 1000;

    // The loud level (99 % of level windows) is bin 160 at -19.75, so peaks count only from -49.75
    // up and the pause peaks in bin 70 drop out. The 10 % peak is then -16.75, and the 10 % level,
    // the noise floor, is -59.75.
    const auto r = analyseStats (stats, 4.0f);
    ASSERT_TRUE (r.valid);
    EXPECT_FLOAT_EQ (r.trim, 2.0f); // (-18 + 19.75) * 2 = 3.5 rounds to 4
    EXPECT_TRUE (r.gateOn);
    EXPECT_FLOAT_EQ (r.gateThreshold, (-16.75f + -59.75f) / 2.0f + 2.0f);
    EXPECT_TRUE (r.deEssOn);
    // Sibilance bin 158 is -20.75; the threshold adds the trim and sits 5 dB below that.
    EXPECT_FLOAT_EQ (r.deEssThreshold, 2.0f + -20.75f - 5.0f);
    EXPECT_EQ (messageOf (r), "trim +2.0 dB (body -19.8 dBFS RMS -> -18), compressor threshold -21.4 dB, gate on, de-esser on");
}

TEST (AssistantTest, SineAtMinus30SetsTrimAndCompressorOnly)
{
    StripProcessor p;
    prepared (p);
    ASSERT_EQ (p.startAssistant(), 0);
    // -29.99 rather than -30.00: the level must land inside a bin, not on its lower edge.
    const auto tone = sine (5.0, 1000.0f, -29.99f);
    play (p, tone);
    // The 11 ms tolerance covers one 512-sample block, which is about 10.7 ms.
    EXPECT_NEAR (p.assistantSeconds.load(), 5.0, 0.011);

    const auto message = p.finishAssistant();
    EXPECT_EQ (message, "Assistant: trim +12.0 dB (body -29.8 dBFS RMS -> -18), compressor threshold -21.4 dB");
    EXPECT_EQ (p.assistantState.load(), 0);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::inGain), 12.0f);
    EXPECT_EQ (plain (p, ParamIndex::compOn), 1.0f);
    EXPECT_NEAR (plain (p, ParamIndex::compThr), -21.4f, 1.0e-4f);
    EXPECT_EQ (plain (p, ParamIndex::gateOn), 0.0f);
    EXPECT_EQ (plain (p, ParamIndex::dsOn), 0.0f);

    // The strip now brings the tone to 0 VU (-18 dBFS RMS) at its input stage.
    play (p, sine (2.0, 1000.0f, -29.99f));
    // -29.99 dB plus the 12 dB trim.
    EXPECT_NEAR (p.liveLevels.inputRmsDb.load(), -17.99f, 0.1f);
}

TEST (AssistantTest, NotEnoughAudioChangesNothing)
{
    struct Case
    {
        const char* label;
        std::vector<float> signal;
        const char* message;
    };
    const Case cases[] = {
        { "10 s of silence", std::vector<float> ((size_t) (10 * rate), 0.0f),
          "Assistant: not enough audio (input is silent) - play the track for 5-30 seconds" },
        { "0.5 s of audio", sine (0.5, 1000.0f, -20.0f), "Assistant: not enough audio - play the track for 5-30 seconds" },
    };
    for (const auto& c : cases)
    {
        StripProcessor p;
        prepared (p);
        setPlain (p, ParamId::inGain, -4.0f);
        // A run that applies nothing must leave this state unchanged, including the -4 dB trim set
        // above.
        const auto before = savedState (p);
        p.startAssistant();
        play (p, c.signal);
        EXPECT_EQ (p.finishAssistant(), c.message) << c.label;
        EXPECT_EQ (savedState (p), before) << c.label;
        EXPECT_EQ (p.assistantState.load(), 0);
    }
}

TEST (AssistantTest, MaterialWithPausesTurnsTheGateOnBetweenNoiseAndPeaks)
{
    StripProcessor p;
    prepared (p);
    // 300 ms of a tone at -20 dBFS RMS, then 200 ms of the noise floor at -60 dBFS RMS, for 8 s.
    auto signal = noise (8.0, -60.0f, 3);
    const auto tone = sine (8.0, 440.0f, -20.0f);
    // A period of 24000 samples with a burst of 14400: the tone is added for the first 60 % of
    // each half second.
    const size_t period = (size_t) (0.5 * rate), burst = (size_t) (0.3 * rate);
    for (size_t i = 0; i < signal.size(); ++i)
        if (i % period < burst)
            signal[i] += tone[i];

    p.startAssistant();
    play (p, signal);
    const auto message = p.finishAssistant();
    EXPECT_TRUE (message.contains (", gate on")) << message;
    EXPECT_FALSE (message.contains ("de-esser")) << message;

    // The statistics the decision came from.
    const auto& stats = p.lastAssistantStats();
    // These repeat the assistant's quantiles. The 99 % level sets a floor 30 dB below it, but
    // never below -90, for the 10 % peak, which skips the pause noise. The 10 % level is the noise
    // floor.
    const float loud = histogramLevel (stats.level, 0.99f, -100.0f);
    const float floorDb = std::max (loud - 30.0f, -90.0f);
    const float noiseFloor = histogramLevel (stats.level, 0.1f, -100.0f);
    const float lowPeak = histogramLevel (stats.peak, 0.1f, floorDb);
    EXPECT_NEAR (noiseFloor, -60.0f, 1.0f);
    EXPECT_NEAR (lowPeak, -17.0f, 1.0f);

    const float trim = plain (p, ParamIndex::inGain);
    // Tone bursts give a body near -20 dB, which needs about +2 dB to reach -18.
    EXPECT_FLOAT_EQ (trim, 2.0f);
    EXPECT_EQ (plain (p, ParamIndex::gateOn), 1.0f);
    const float threshold = plain (p, ParamIndex::gateThr);
    EXPECT_NEAR (threshold, (lowPeak + noiseFloor) / 2.0f + trim, 0.051f);
    // The threshold sits more than 10 dB from both the trimmed noise floor and the trimmed peaks.
    EXPECT_GT (threshold, noiseFloor + trim + 10.0f);
    EXPECT_LT (threshold, lowPeak + trim - 10.0f);
}

TEST (AssistantTest, BrightNoiseTurnsTheDeEsserOn)
{
    StripProcessor p;
    prepared (p);
    p.startAssistant();
    play (p, noise (5.0, -20.0f, 4));
    const auto message = p.finishAssistant();
    EXPECT_TRUE (message.endsWith (", de-esser on")) << message;
    EXPECT_EQ (plain (p, ParamIndex::dsOn), 1.0f);

    const auto& stats = p.lastAssistantStats();
    const float loud = histogramLevel (stats.level, 0.99f, -100.0f);
    // The de-esser reads the 95 % sibilance level, counted from 20 dB below the level floor, and
    // sets its threshold 5 dB under it plus the trim.
    const float sibilance = histogramLevel (stats.sibilance, 0.95f, std::max (loud - 30.0f, -90.0f) - 20.0f);
    EXPECT_NEAR (sibilance, -21.0f, 1.0f); // white noise: about 79 % of its power lies above 5 kHz
    EXPECT_NEAR (plain (p, ParamIndex::dsThr), plain (p, ParamIndex::inGain) + sibilance - 5.0f, 0.051f);
}

TEST (AssistantTest, NothingIsSwitchedOff)
{
    StripProcessor p;
    prepared (p);
    setPlain (p, ParamId::gateOn, 1.0f);
    setPlain (p, ParamId::gateThr, -33.0f);
    setPlain (p, ParamId::dsOn, 1.0f);
    setPlain (p, ParamId::dsThr, -12.0f);
    p.startAssistant();
    // A steady tone turns neither the gate nor the de-esser on, so both keep their earlier
    // settings, thresholds included.
    play (p, sine (5.0, 1000.0f, -29.99f));
    const auto message = p.finishAssistant();
    EXPECT_FALSE (message.contains ("gate on"));
    EXPECT_EQ (plain (p, ParamIndex::gateOn), 1.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::gateThr), -33.0f);
    EXPECT_EQ (plain (p, ParamIndex::dsOn), 1.0f);
    EXPECT_FLOAT_EQ (plain (p, ParamIndex::dsThr), -12.0f);
}

TEST (AssistantTest, ASecondStartWhileListeningKeepsCounting)
{
    StripProcessor p;
    prepared (p);
    // 0 means a fresh run; 1 means a run was already listening, and that run keeps its counts.
    EXPECT_EQ (p.startAssistant(), 0);
    play (p, sine (1.0, 1000.0f, -20.0f));
    EXPECT_EQ (p.startAssistant(), 1);
    play (p, sine (1.0, 1000.0f, -20.0f));
    // Two seconds at 48 kHz: 96000 samples and 200 ten-millisecond windows.
    EXPECT_EQ (p.assistantSamples.load(), (std::int64_t) (2 * rate));
    EXPECT_NEAR (p.assistantSeconds.load(), 2.0, 1.0e-9);
    EXPECT_EQ (p.getEngine().analysisStats().windows, 200u);
}

TEST (AssistantTest, FinishingWhenNotListeningDoesNothing)
{
    StripProcessor p;
    prepared (p);
    const auto before = savedState (p);
    // An empty message means that no run was listening.
    EXPECT_EQ (p.finishAssistant(), "");
    EXPECT_EQ (p.assistantState.load(), 0);
    EXPECT_EQ (savedState (p), before);
}

TEST (AssistantTest, FinishingWithNoBlocksArrivingGivesUp)
{
    // The stop waits a bounded time for an answer that never comes, and returns.
    StripProcessor p;
    prepared (p);
    p.startAssistant();
    const auto message = p.finishAssistant();
    EXPECT_EQ (message, "Assistant: not enough audio - play the track for 5-30 seconds");
    EXPECT_EQ (p.assistantState.load(), 0);

    // The next block switches the engine's analysis off; a new start counts from zero.
    play (p, sine (0.1, 1000.0f, -20.0f));
    EXPECT_EQ (p.startAssistant(), 0);
    // Counting restarts from zero instead of continuing the abandoned run's samples.
    EXPECT_EQ (p.assistantSamples.load(), 0);
}

// Each run analyses only the blocks it heard itself, even when no block came
// between the stop of one run and the start of the next, so that none answered
// the stop: 0.74 s, then 0.37 s, then nothing are each not enough audio (100
// windows are), and nothing is applied.
TEST (AssistantTest, EachRunAnalysesOnlyItsOwnBlocks)
{
    StripProcessor p;
    prepared (p);
    const auto before = savedState (p);
    const struct
    {
        double seconds;
        std::uint32_t windows;
    } runs[] = { { 0.74, 74 }, { 0.37, 37 }, { 0.0, 0 } };

    for (const auto& run : runs)
    {
        ASSERT_EQ (p.startAssistant(), 0);
        if (run.seconds > 0.0)
            play (p, sine (run.seconds, 1000.0f, -20.0f));
        EXPECT_EQ (p.finishAssistant(), "Assistant: not enough audio - play the track for 5-30 seconds") << run.seconds << " s";
        // lastAssistantStats holds the finished run's statistics even when nothing was applied.
        EXPECT_EQ (p.lastAssistantStats().windows, run.windows) << run.seconds << " s";
    }
    EXPECT_EQ (savedState (p), before);
}

} // namespace orvane
