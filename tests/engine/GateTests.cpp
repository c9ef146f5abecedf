#include "EngineTestUtils.h"
#include "Gate.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane
{

namespace
{
    constexpr int latency = StripEngine::latencySamples;

    GateSettings gateOn (float threshold = -45.0f, float range = 40.0f)
    {
        GateSettings s;
        s.on = true;
        s.threshold = threshold;
        s.range = range;
        return s;
    }

    // A gate on DC audio of 1.0: the output is the applied gain itself.
    struct GateProbe
    {
        Gate gate;
        double rate;

        GateProbe (const GateSettings& settings, double sampleRate, const ConsoleTolerances& t = neutralTolerances())
            : rate (sampleRate)
        {
            gate.update (settings, t);
            gate.prepare (sampleRate);
            gate.update (settings, t);
        }

        // One sample with the given key level (DC, dB); returns the output gain.
        float step (float keyDb)
        {
            float l = 1.0f, r = 1.0f;
            const float key = dbToGain (keyDb);
            gate.process (&l, &r, &key, &key, 1);
            return l;
        }

        int samples (double ms) const { return (int) std::lround (ms * 0.001 * rate); }
    };
} // namespace

TEST (GateCurveTest, AttenuationOfBothModes)
{
    struct Case
    {
        bool expander;
        float threshold, range, level, expected;
    };
    const Case cases[] = {
        { false, -45.0f, 40.0f, -45.01f, 40.0f }, // just below: the full range
        { false, -45.0f, 40.0f, -45.0f, 0.0f },   // at the threshold: open
        { false, -45.0f, 40.0f, -10.0f, 0.0f },
        { false, -30.0f, 0.0f, -90.0f, 0.0f },    // range 0 is transparent
        { true, -40.0f, 40.0f, -45.0f, 5.0f },    // 1 dB more per dB below
        { true, -40.0f, 40.0f, -50.0f, 10.0f },
        { true, -40.0f, 40.0f, -90.0f, 40.0f },   // limited to the range
        { true, -40.0f, 40.0f, -40.0f, 0.0f },
        { true, -40.0f, 40.0f, -20.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (gateAttenuationDb (c.expander, c.threshold, c.range, c.level), c.expected)
            << (c.expander ? "expander" : "gate") << " at " << c.level;
}

// Opening, hysteresis, hold and release in real time at every rate.
class GateTimingTest : public testing::TestWithParam<double>
{
};

TEST_P (GateTimingTest, OpensAboveThresholdHoldsThenClosesWithTheRelease)
{
    const double rate = GetParam();
    auto s = gateOn (-45.0f, 40.0f);
    s.hysteresis = 4.0f;
    s.attack = 0.5f;
    s.hold = 20.0f;
    s.release = 50.0f;
    GateProbe p (s, rate);

    // On at prepare: closed from the first sample.
    EXPECT_NEAR (gainToDb (p.step (-120.0f)), -40.0f, 1.0e-3);
    EXPECT_FALSE (p.gate.isOpen());
    // Between the close threshold and the threshold a closed gate stays closed.
    for (int i = 0; i < p.samples (20.0); ++i)
        p.step (-47.0f);
    EXPECT_FALSE (p.gate.isOpen());
    EXPECT_NEAR (gainToDb (p.step (-45.5f)), -40.0f, 1.0e-3);

    // Above the threshold it opens at once and reaches 0 dB with the attack time.
    p.step (-44.5f);
    EXPECT_TRUE (p.gate.isOpen());
    float gain = 0.0f;
    for (int i = 0; i < p.samples (5.0); ++i)
        gain = p.step (-44.5f);
    EXPECT_GT (gain, dbToGain (-0.01f));

    // Down to the close threshold it stays open without holding down the gain.
    for (int i = 0; i < p.samples (100.0); ++i)
    {
        gain = p.step (-48.9f);
        ASSERT_TRUE (p.gate.isOpen()) << i;
    }
    EXPECT_GT (gain, dbToGain (-0.01f));

    // Below it: the detector falls under -49 dB, the hold keeps 0 dB, then the release.
    int belowAt = -1, closedAt = -1;
    for (int i = 0; i < p.samples (200.0) && closedAt < 0; ++i)
    {
        gain = p.step (-70.0f);
        if (belowAt < 0 && p.gate.keyLevelDb() < -49.0f)
            belowAt = i;
        if (! p.gate.isOpen())
            closedAt = i;
        else
            ASSERT_GT (gain, dbToGain (-0.01f)) << "holding, sample " << i;
    }
    ASSERT_GE (belowAt, 0);
    ASSERT_GE (closedAt, 0);
    EXPECT_NEAR (closedAt - belowAt, (int) (20.0 * 0.001 * rate), 1);

    // One release time constant later the gain is 63 % of the way to -40 dB.
    for (int i = 1; i < p.samples (50.0); ++i)
        gain = p.step (-70.0f);
    EXPECT_NEAR (gainToDb (gain), -40.0f * (1.0f - std::exp (-1.0f)), 0.2f);
    EXPECT_NEAR (p.gate.maxAttenuationDb(), -gainToDb (gain), 1.0e-3);

    // The hysteresis band does not reopen it.
    for (int i = 0; i < p.samples (20.0); ++i)
        p.step (-46.0f);
    EXPECT_FALSE (p.gate.isOpen());
}

INSTANTIATE_TEST_SUITE_P (Rates, GateTimingTest, testing::Values (8000.0, 44100.0, 96000.0, 384000.0));

TEST (GateTest, ExpanderTurnsDownOneDecibelPerDecibelBelowTheThreshold)
{
    struct Case
    {
        float keyDb, expectedGainDb;
    };
    for (const auto& c : { Case { -50.0f, -10.0f }, Case { -90.0f, -40.0f }, Case { -42.0f, -2.0f }, Case { -30.0f, 0.0f } })
    {
        auto s = gateOn (-40.0f, 40.0f);
        s.expander = true;
        s.release = 20.0f;
        GateProbe p (s, 48000.0);
        float gain = 0.0f;
        for (int i = 0; i < 48000; ++i)
            gain = p.step (c.keyDb);
        EXPECT_NEAR (gainToDb (gain), c.expectedGainDb, 0.01f) << c.keyDb;
        EXPECT_EQ (p.gate.isOpen(), c.keyDb >= -40.0f);
    }
}

TEST (GateTest, ExpanderHoldsAtZeroDecibelsForTheHoldTime)
{
    auto s = gateOn (-40.0f, 40.0f);
    s.expander = true;
    s.hold = 30.0f;
    GateProbe p (s, 48000.0);
    for (int i = 0; i < 4800; ++i)
        p.step (-30.0f);
    int samplesOpen = 0;
    for (; samplesOpen < 48000; ++samplesOpen)
    {
        p.step (-120.0f);
        if (! p.gate.isOpen())
            break;
    }
    // The detector needs a few samples to fall below -40 dB before the hold starts.
    EXPECT_GE (samplesOpen, 1440);
    EXPECT_LE (samplesOpen, 1440 + 10 * 48);
}

TEST (GateTest, AnalogueThresholdToleranceShiftsTheCurve)
{
    const auto tolerances = makeTolerances (7);
    ASSERT_NE (tolerances.thresholdDb, 0.0f);
    auto s = gateOn (-40.0f, 40.0f);
    s.expander = true;
    GateProbe p (s, 48000.0, tolerances);
    float gain = 0.0f;
    for (int i = 0; i < 48000; ++i)
        gain = p.step (-50.0f);
    EXPECT_NEAR (gainToDb (gain), -(10.0f + tolerances.thresholdDb), 0.01f);
}

TEST (GateTest, KeyFiltersShapeWhatTheDetectorHears)
{
    const double rate = 48000.0;
    const auto low = test::sine (100.0, rate, 24000, 0.3f); // about -10 dB, far above the threshold
    struct Case
    {
        float keyHpf, keyLpf;
        bool expectOpen;
    };
    for (const auto& c : { Case { 20.0f, 20000.0f, true }, Case { 3000.0f, 20000.0f, false }, Case { 20.0f, 500.0f, true } })
    {
        auto s = gateOn (-30.0f, 40.0f);
        s.keyHpf = c.keyHpf;
        s.keyLpf = c.keyLpf;
        Gate gate;
        gate.update (s, neutralTolerances());
        gate.prepare (rate);
        // Only the right channel carries signal: the detector hears both sides.
        auto l = std::vector<float> (low.size(), 0.0f), r = low;
        gate.process (l.data(), r.data(), nullptr, nullptr, (int) l.size());
        EXPECT_EQ (gate.isOpen(), c.expectOpen) << c.keyHpf << " / " << c.keyLpf;
        const double outDb = test::rmsDb (r, 12000, 24000) - test::rmsDb (low, 12000, 24000);
        EXPECT_NEAR (outDb, c.expectOpen ? 0.0 : -40.0, 0.1);
    }
}

TEST (GateTest, KeyListenOutputsTheFilteredKeyWithoutGain)
{
    const double rate = 48000.0;
    const auto audio = test::noise (4800, 0.01f, 1);   // below the threshold: the gate would close
    const auto key = test::noise (4800, 0.5f, 2);

    struct Case
    {
        float keyHpf, keyLpf;
        bool external;
    };
    for (const auto& c : { Case { 20.0f, 20000.0f, true }, Case { 20.0f, 20000.0f, false },
                           Case { 1000.0f, 20000.0f, true }, Case { 20.0f, 2000.0f, false }, Case { 300.0f, 5000.0f, true } })
    {
        auto s = gateOn (-20.0f, 80.0f);
        s.listen = true;
        s.keyHpf = c.keyHpf;
        s.keyLpf = c.keyLpf;
        Gate gate;
        gate.update (s, neutralTolerances());
        gate.prepare (rate);
        auto l = audio, r = audio;
        gate.process (l.data(), r.data(), c.external ? key.data() : nullptr, c.external ? key.data() : nullptr, 4800);

        // The same filters outside the gate.
        Biquad hp, lp;
        hp.setHighPass (rate, c.keyHpf, butterworthQ);
        lp.setLowPass (rate, c.keyLpf, butterworthQ);
        const auto& source = c.external ? key : audio;
        for (size_t i = 0; i < source.size(); ++i)
        {
            float x = source[i];
            if (c.keyHpf > 20.5f)
                x = hp.process (x);
            if (c.keyLpf < 19500.0f)
                x = lp.process (x);
            ASSERT_EQ (l[i], x) << i;
            ASSERT_EQ (r[i], x) << i;
        }
    }
}

TEST (GateTest, RecoversFromANonFiniteKey)
{
    auto s = gateOn (-30.0f, 40.0f);
    s.keyHpf = 100.0f;
    Gate gate;
    gate.update (s, neutralTolerances());
    gate.prepare (48000.0);
    std::vector<float> l (480, 0.5f), r (480, 0.5f), key (480, std::numeric_limits<float>::infinity());
    key[7] = std::numeric_limits<float>::quiet_NaN();
    gate.process (l.data(), r.data(), key.data(), key.data(), 480);
    for (float v : l)
        ASSERT_TRUE (std::isfinite (v));

    // A healthy key afterwards: silent closes it (an infinite key had opened it), loud opens it again.
    const auto quiet = std::vector<float> (48000, 0.0f);
    l.assign (48000, 0.5f);
    r = l;
    gate.process (l.data(), r.data(), quiet.data(), quiet.data(), 48000);
    EXPECT_FALSE (gate.isOpen());
    EXPECT_NEAR (gainToDb (l.back() / 0.5f), -40.0f, 0.1f);
    const auto loud = test::sine (1000.0, 48000.0, 4800, 0.5f);
    gate.process (l.data(), r.data(), loud.data(), loud.data(), 4800);
    EXPECT_TRUE (gate.isOpen());
    EXPECT_NEAR (gate.keyLevelDb(), gainToDb (0.5f), 1.0f); // the 8 ms detector ripples between peaks
}

// Through the strip: the prepare/reset order decides whether a gate starts closed.
TEST (GateStripTest, AGateOnAtPrepareStartsClosedOneSwitchedOnLaterStartsOpen)
{
    const auto quiet = test::sine (1000.0, 48000.0, 4800, dbToGain (-55.0f)); // under the -45 dB threshold

    StripSettings s;
    s.gate = gateOn (-45.0f, 40.0f);
    StripEngine preparedOn;
    test::prepareEngine (preparedOn, s, 48000.0, 480);
    auto l = quiet, r = quiet;
    test::runEngine (preparedOn, l, r, 480);
    EXPECT_NEAR (test::rmsDb (l, latency, latency + 480) - test::rmsDb (quiet, 0, 480), -40.0, 0.1);
    EXPECT_FALSE (preparedOn.report().gateOpen);
    EXPECT_NEAR (preparedOn.report().gateGrDb, 40.0f, 0.01f);
    EXPECT_NEAR (preparedOn.report().gateKeyDb, -55.0f, 1.0f);

    StripSettings off = s;
    off.gate.on = false;
    StripEngine switchedLater;
    test::prepareEngine (switchedLater, off, 48000.0, 480);
    switchedLater.updateSettings (s);
    l = quiet;
    r = quiet;
    test::runEngine (switchedLater, l, r, 480);
    // Starts at 0 dB and falls with the 150 ms release: the first 10 ms lose under 3 dB, not 40.
    EXPECT_GT (test::rmsDb (l, latency, latency + 480) - test::rmsDb (quiet, 0, 480), -3.0);

    // A loud sample opens the prepared-on gate with its attack time.
    auto loudLeft = test::sine (1000.0, 48000.0, 4800, 0.5f);
    auto loudRight = loudLeft;
    test::runEngine (preparedOn, loudLeft, loudRight, 480);
    EXPECT_TRUE (preparedOn.report().gateOpen);
    EXPECT_NEAR (test::rmsDb (loudLeft, 2400, 4800), gainToDb (0.5f / std::sqrt (2.0f)), 0.01);
}

TEST (GateStripTest, ListenOutputsTheExternalSideChain)
{
    StripSettings s;
    s.gate = gateOn (-10.0f, 80.0f);
    s.gate.key = KeySource::External;
    s.gate.listen = true;
    StripEngine engine;
    test::prepareEngine (engine, s, 48000.0, 256);
    const auto side = test::noise (4800, 0.05f, 3);
    auto l = test::noise (4800, 0.7f, 4), r = test::noise (4800, 0.7f, 5);
    test::runEngine (engine, l, r, 256, &side);
    for (size_t i = latency; i < l.size(); ++i)
    {
        ASSERT_NEAR (l[i], side[i - latency], 1.0e-6) << i;
        ASSERT_NEAR (r[i], side[i - latency], 1.0e-6) << i;
    }
}

} // namespace orvane
