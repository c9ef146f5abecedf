/*
 * Checks the console colour stage on its own and inside the strip engine. The tests cover Digital
 * mode staying bit-exact, the drive curve and per-side harmonic amounts, the output-stage
 * roll-off, the input-stage low end and balance, the output-only noise floor, repeatability per
 * channel number, and finite output under hostile settings. The helpers build Analogue settings,
 * then prepare and update a stage in that order with the engine's seeds. They run stereo buffers
 * through the stage in place in blocks and read tone levels only from the second half of a
 * one-second render, so filter start-up transients stay out of the numbers.
 */
#include "ConsoleStage.h"
#include "ConsoleTolerances.h"
#include "EngineTestUtils.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orvane
{

namespace
{
    using test::noise;
    using test::sine;
    using test::toneDb;

    // The default noise of -120 dB is at or below the -119 dB off point tested further down, so
    // stages built with the defaults add no noise.
    ConsoleSettings analogue (int consoleType, float drive = 0.0f, float noiseDb = -120.0f, int channel = 1)
    {
        ConsoleSettings c;
        c.analogue = true;
        c.consoleType = consoleType;
        c.consoleDrive = drive;
        c.noise = noiseDb;
        c.channel = channel;
        return c;
    }

    struct Stereo
    {
        std::vector<float> left, right;
    };

    // The signal is taken by value and processed in place, with a shorter last block when the
    // length is not a multiple. For example, 4096 samples at 333 per block give 12 full blocks and
    // a 100-sample tail.
    Stereo runStage (ConsoleStage& stage, Stereo signal, int blockSize = 512)
    {
        const int length = (int) signal.left.size();
        for (int start = 0; start < length; start += blockSize)
            stage.process (signal.left.data() + start, signal.right.data() + start, std::min (blockSize, length - start));
        return signal;
    }

    // A prepared and updated stage; the engine's seeds: 11 for the input stage, 23 for the output stage.
    ConsoleStage makeStage (double rate, const ConsoleSettings& settings, const ConsoleTolerances& t, int stageIndex)
    {
        ConsoleStage stage;
        // prepare must come before update, and the seed follows the stage index so each stage
        // starts its generators as in the engine.
        stage.prepare (rate, stageIndex == ConsoleStage::inputStage ? 11u : 23u);
        stage.update (settings, t, stageIndex);
        return stage;
    }

    // Level change in dB of a quiet sine (harmonics negligible) through a stage, per side.
    std::array<double, 2> stageGainDb (ConsoleStage& stage, double frequency, double rate)
    {
        // Renders one second of audio. toneDb reads from length / 2 onward, which skips the
        // high-pass and roll-off settling at the start.
        const int length = (int) rate;
        const float amplitude = 0.01f;
        auto in = sine (frequency, rate, length, amplitude);
        const auto out = runStage (stage, { in, in });
        // An amplitude of 0.01 is -40 dB, so a stage that passes the tone unchanged returns 0 dB.
        const double reference = 20.0 * std::log10 (amplitude);
        return { toneDb (out.left, frequency, rate, length / 2, length) - reference,
                 toneDb (out.right, frequency, rate, length / 2, length) - reference };
    }

    struct Harmonics
    {
        double h2, h3, thd; // relative to the fundamental, dB
    };

    // A -18 dBFS (0 VU) 1 kHz sine through a whole Analogue engine.
    Harmonics harmonicsThroughEngine (int consoleType, float drive)
    {
        StripSettings s;
        s.console = analogue (consoleType, drive);
        StripEngine engine;
        test::prepareEngine (engine, s, 48000.0, 512);
        // 10^(-18/20) ≈ 0.126 peak, the level the test treats as 0 VU.
        const float amplitude = (float) std::pow (10.0, -18.0 / 20.0);
        auto left = sine (1000.0, 48000.0, 48000, amplitude), right = left;
        test::runEngine (engine, left, right, 512);

        const double fundamental = toneDb (left, 1000.0, 48000.0, 24000, 48000);
        Harmonics h {};
        double power = 0.0;
        // Each harmonic from 2 through 7 is taken in dB against the fundamental and turned into a
        // power ratio, and the ratios are summed. For example, h2 and h3 both at -40 dB give 2e-4,
        // so thd ≈ -37 dB. The 7th harmonic at 7 kHz is still below the 24 kHz Nyquist limit.
        for (int k = 2; k <= 7; ++k)
        {
            const double db = toneDb (left, 1000.0 * k, 48000.0, 24000, 48000) - fundamental;
            power += std::pow (10.0, db / 10.0);
            if (k == 2)
                h.h2 = db;
            if (k == 3)
                h.h3 = db;
        }
        h.thd = 10.0 * std::log10 (power);
        return h;
    }

    // Zero-lag normalised correlation in the range -1 to 1. The 1e-300 keeps an all-silent pair
    // from dividing by zero and makes it read 0.
    double correlation (const std::vector<float>& a, const std::vector<float>& b)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            ab += (double) a[i] * b[i];
            aa += (double) a[i] * a[i];
            bb += (double) b[i] * b[i];
        }
        return ab / std::sqrt (aa * bb + 1.0e-300);
    }
} // namespace

TEST (ConsoleStageTest, DigitalModeLeavesTheAudioBitExact)
{
    // Full drive, audible noise, the Vintage type and channel 9 are chosen so that any leak of
    // Analogue processing in Digital mode would show.
    ConsoleSettings loudDigital = analogue (2, 1.0f, -60.0f, 9);
    loudDigital.analogue = false;
    for (const int stageIndex : { ConsoleStage::inputStage, ConsoleStage::outputStage })
    {
        // The tolerance seed matches the channel number, as in the other tests.
        auto stage = makeStage (48000.0, loudDigital, makeTolerances (9), stageIndex);
        const Stereo in { noise (4096, 1.0f, 1), noise (4096, 1.0f, 2) };
        const auto out = runStage (stage, in);
        EXPECT_EQ (out.left, in.left);
        EXPECT_EQ (out.right, in.right);
    }

    // Through the engine: console drive, noise, type and channel change nothing in Digital mode.
    StripSettings coloured;
    coloured.console = loudDigital;
    // The test expects an engine with default settings and one with the Digital console settings
    // to produce identical samples.
    StripEngine plain, engine;
    test::prepareEngine (plain, StripSettings {}, 44100.0, 256);
    test::prepareEngine (engine, coloured, 44100.0, 256);
    auto l1 = noise (8820, 0.7f, 3), r1 = noise (8820, 0.7f, 4);
    auto l2 = l1, r2 = r1;
    test::runEngine (plain, l1, r1, 256);
    test::runEngine (engine, l2, r2, 256);
    EXPECT_EQ (l1, l2);
    EXPECT_EQ (r1, r2);
}

TEST (ConsoleStageTest, DriveFactorAndHarmonicAmountsPerSide)
{
    struct Case
    {
        int type, stage;
        float drive;
        // The expected values fit D = 0.05 · 50^drive: 0 % gives 0.05, 100 % gives 2.5, and 50 %
        // gives 0.05·√50 ≈ 0.354. British weights this as odd 1 and even 0.12, American as 0.8 and
        // 0.45, and Vintage as 0.6 and 0.7. The output stage scales D by 0.6; for Vintage at 0 %
        // that gives 0.05·0.6·0.6 = 0.018 odd and 0.05·0.6·0.7 = 0.021 even.
        double odd, even; // before the side's harmonic multiplier
    };
    const Case cases[] = {
        { 0, 0, 0.0f, 0.05, 0.006 },         // British, 0 %: D = 0.05
        { 0, 0, 1.0f, 2.5, 0.3 },            // 100 %: D = 2.5
        { 0, 1, 1.0f, 1.5, 0.18 },           // the output stage runs at 0.6
        { 1, 0, 0.5f, 0.8 * 0.05 * std::sqrt (50.0), 0.45 * 0.05 * std::sqrt (50.0) },
        { 2, 0, 1.0f, 1.5, 1.75 },           // Vintage: rich even harmonics
        { 2, 1, 0.0f, 0.018, 0.021 },
        { 7, 0, 1.0f, 2.5, 0.3 },            // unknown type: British weights
    };
    const auto t = makeTolerances (23);
    for (const auto& c : cases)
    {
        auto stage = makeStage (48000.0, analogue (c.type, c.drive), t, c.stage);
        for (int side = 0; side < 2; ++side)
        {
            // The side's multiplier comes from the seed-23 tolerances that the stage received, so
            // the expected amounts are scaled the same way.
            const double mul = t.harmonicMul[(size_t) side];
            // The tolerance is relative (1e-5 of the value), so the tiny 0 % amounts are held as
            // tightly as the large ones.
            EXPECT_NEAR (stage.oddAmount (side), c.odd * mul, 1e-5 * c.odd) << "type " << c.type << " stage " << c.stage;
            EXPECT_NEAR (stage.evenAmount (side), c.even * mul, 1e-5 * c.even) << "type " << c.type << " stage " << c.stage;
        }
    }
}

// At 0 VU the console adds a trace of harmonics at 0 % drive and clearly
// saturates at 100 %; British leans odd, American and Vintage even.
TEST (ConsoleStageTest, HarmonicsGrowWithConsoleDrive)
{
    // oddLean is h3 minus h2 in dB at full drive; a larger value means the type leans more toward
    // odd harmonics.
    double oddLean[3] {};
    for (int type = 0; type < 3; ++type)
    {
        const auto cold = harmonicsThroughEngine (type, 0.0f);
        const auto hot = harmonicsThroughEngine (type, 1.0f);
        // At 0 % drive THD must sit between -80 and -48 dB: present, but only a trace.
        EXPECT_LT (cold.thd, -48.0) << "type " << type;
        EXPECT_GT (cold.thd, -80.0) << "type " << type; // a trace, not nothing
        EXPECT_GT (hot.thd, -32.0) << "type " << type;
        EXPECT_GT (hot.thd - cold.thd, 25.0) << "type " << type;
        oddLean[type] = hot.h3 - hot.h2;
    }
    // British must lean odd by more than 10 dB over American, and American must lean more odd than
    // Vintage.
    EXPECT_GT (oddLean[0], oddLean[1] + 10.0);
    EXPECT_GT (oddLean[1], oddLean[2]);
}

TEST (ConsoleStageTest, OutputStageRollOffDependsOnVoicingAndRate)
{
    struct Case
    {
        int type;
        // The table pins which type and rate pairs get a first-order low-pass and at what corner.
        // For example, Vintage rolls off at 44.1 and 48 kHz but not at 32 kHz, and British rolls
        // off at 96 kHz but not at 88.2 kHz.
        double rate, rollOffHz; // 0: no roll-off at this rate
    };
    const Case cases[] = {
        { 2, 48000.0, 18000.0 }, { 0, 48000.0, 0.0 },     { 1, 48000.0, 0.0 },   { 2, 44100.0, 18000.0 },
        { 2, 32000.0, 0.0 },     { 0, 96000.0, 40000.0 }, { 1, 96000.0, 32000.0 }, { 1, 88200.0, 32000.0 },
        { 0, 88200.0, 0.0 },     { 3, 192000.0, 0.0 },    { 2, 8000.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        auto stage = makeStage (c.rate, analogue (c.type), neutralTolerances(), ConsoleStage::outputStage);
        EXPECT_EQ (stage.rollOffActive(), c.rollOffHz > 0.0) << "type " << c.type << " at " << c.rate;

        // The probe is 18 kHz at 48 kHz and 0.375 × rate elsewhere, for example 36 kHz at 96 kHz
        // or 16537.5 Hz at 44.1 kHz.
        const double probe = c.rate == 48000.0 ? 18000.0 : 0.375 * c.rate;
        double expected = 0.0;
        if (c.rollOffHz > 0.0)
        {
            Biquad rollOff;
            rollOff.setFirstOrderLowPass (c.rate, c.rollOffHz);
            expected = rollOff.magnitudeDb (c.rate, probe);
            // Requiring at least 0.5 dB of expected loss at the probe makes a missing roll-off
            // filter fail the gain check below.
            ASSERT_LT (expected, -0.5);
        }
        const auto gain = stageGainDb (stage, probe, c.rate);
        // With neutral tolerances both sides must match the reference filter to 0.02 dB.
        EXPECT_NEAR (gain[0], expected, 0.02) << "type " << c.type << " at " << c.rate;
        EXPECT_NEAR (gain[1], expected, 0.02) << "type " << c.type << " at " << c.rate;
    }

    // Vintage at 48 kHz: -3 dB at its 18 kHz corner; the input stage never rolls off.
    auto vintageOut = makeStage (48000.0, analogue (2), neutralTolerances(), ConsoleStage::outputStage);
    // A first-order low-pass is -3.01 dB at its corner.
    EXPECT_NEAR (stageGainDb (vintageOut, 18000.0, 48000.0)[0], -3.01, 0.03);
    auto vintageIn = makeStage (48000.0, analogue (2), neutralTolerances(), ConsoleStage::inputStage);
    EXPECT_FALSE (vintageIn.rollOffActive());
    EXPECT_NEAR (stageGainDb (vintageIn, 18000.0, 48000.0)[0], 0.0, 0.01);
}

TEST (ConsoleStageTest, InputStageLowEndAndBalance)
{
    struct Case
    {
        int type;
        double highPassHz, bumpDb, bumpHz;
    };
    const double rate = 48000.0;
    // Each case gives the Butterworth high-pass corner and the optional peaking bump (Q 0.75) of a
    // type. Unknown type 5 is expected to behave like British.
    for (const auto& c : { Case { 0, 10.0, 0.0, 0.0 }, Case { 1, 12.0, 0.4, 70.0 }, Case { 2, 18.0, 0.8, 45.0 }, Case { 5, 10.0, 0.0, 0.0 } })
    {
        auto stage = makeStage (rate, analogue (c.type), neutralTolerances(), ConsoleStage::inputStage);
        EXPECT_EQ (stage.bumpActive(), c.bumpDb > 0.0) << "type " << c.type;
        Biquad highPass, bump;
        highPass.setHighPass (rate, c.highPassHz, butterworthQ);
        if (c.bumpDb > 0.0)
            bump.setPeaking (rate, c.bumpHz, 0.75, c.bumpDb);
        for (const double f : { 20.0, 45.0, 70.0, 150.0, 1000.0 })
            EXPECT_NEAR (stageGainDb (stage, f, rate)[0], highPass.magnitudeDb (rate, f) + bump.magnitudeDb (rate, f), 0.01)
                << "type " << c.type << ", " << f << " Hz";
    }

    // The channel's balance tolerance is a gain per side in the input stage only.
    const auto t = makeTolerances (30);
    // Channel 30 matches the tolerance seed so that the stage picks up that channel's balance.
    auto input = makeStage (rate, analogue (0, 0.0f, -120.0f, 30), t, ConsoleStage::inputStage);
    const auto inGain = stageGainDb (input, 1000.0, rate);
    // At 1 kHz the 10 Hz high-pass costs almost nothing, so the measured gain is the balance
    // offset alone, within 0.003 dB.
    EXPECT_NEAR (inGain[0], t.balanceDb[0], 0.003);
    EXPECT_NEAR (inGain[1], t.balanceDb[1], 0.003);
    // The same tolerances applied to the output stage must leave both sides at unity.
    auto output = makeStage (rate, analogue (0, 0.0f, -120.0f, 30), t, ConsoleStage::outputStage);
    const auto outGain = stageGainDb (output, 1000.0, rate);
    EXPECT_NEAR (outGain[0], 0.0, 0.003);
    EXPECT_NEAR (outGain[1], 0.0, 0.003);
}

TEST (ConsoleStageTest, NoiseFloorOnlyInTheOutputStageAndUncorrelated)
{
    const double rate = 48000.0;
    const Stereo silence { std::vector<float> (48000, 0.0f), std::vector<float> (48000, 0.0f) };

    // The amplitude is 3 · 10^(dB/20), so -60 dB gives 3 × 1e-3 = 3e-3.
    auto output = makeStage (rate, analogue (1, 0.5f, -60.0f), neutralTolerances(), ConsoleStage::outputStage);
    const double amplitude = 3.0e-3;
    EXPECT_NEAR (output.noiseAmplitude(), amplitude, 1e-8);
    const auto noisy = runStage (output, silence);
    for (const auto* side : { &noisy.left, &noisy.right })
    {
        // Peaks must stay within the amplitude yet reach above 80 % of it over one second.
        EXPECT_LE (test::peakAbs (*side), amplitude);
        EXPECT_GT (test::peakAbs (*side), 0.8 * amplitude);
    }
    EXPECT_LT (std::abs (correlation (noisy.left, noisy.right)), 0.03);

    // The generators start from the seeds 2·23 + 1 and 2·23 + 7 and filter the white draw by half.
    std::uint32_t leftState = 47, rightState = 53;
    // The first output sample is half the first white draw, mapped to the range -1 to 1 and scaled
    // by the amplitude.
    EXPECT_FLOAT_EQ (noisy.left[0], (float) (0.5 * (2.0 * unitFromXorshift (xorshift32 (leftState)) - 1.0) * amplitude));
    EXPECT_FLOAT_EQ (noisy.right[0], (float) (0.5 * (2.0 * unitFromXorshift (xorshift32 (rightState)) - 1.0) * amplitude));

    // Reset clears the filters but does not reseed: the noise goes on.
    output.reset();
    const auto more = runStage (output, silence);
    // After reset the first 64 samples differ from the first render because the generator state is
    // kept.
    EXPECT_NE (std::vector<float> (more.left.begin(), more.left.begin() + 64),
               std::vector<float> (noisy.left.begin(), noisy.left.begin() + 64));

    // The input stage never adds noise, and -119 dB or below is off.
    auto input = makeStage (rate, analogue (1, 0.5f, -60.0f), neutralTolerances(), ConsoleStage::inputStage);
    // The input stage leaves silence at exactly zero even with noise set to -60 dB.
    EXPECT_EQ (test::peakAbs (runStage (input, silence).left), 0.0);
    // -119 dB and anything below it is off and gives exact silence, while -118.9 dB just turns the
    // noise on.
    for (const float off : { -119.0f, -119.5f, -120.0f })
    {
        auto quiet = makeStage (rate, analogue (1, 0.5f, off), neutralTolerances(), ConsoleStage::outputStage);
        const auto out = runStage (quiet, silence);
        EXPECT_EQ (test::peakAbs (out.left) + test::peakAbs (out.right), 0.0) << off;
    }
    auto justOn = makeStage (rate, analogue (1, 0.5f, -118.9f), neutralTolerances(), ConsoleStage::outputStage);
    EXPECT_GT (test::peakAbs (runStage (justOn, silence).left), 0.0);
}

TEST (ConsoleStageTest, EngineNoiseFloorAppearsAtTheOutput)
{
    for (const float noiseDb : { -60.0f, -120.0f })
    {
        StripSettings s;
        s.console = analogue (2, 0.3f, noiseDb, 4);
        StripEngine engine;
        test::prepareEngine (engine, s, 48000.0, 512);
        std::vector<float> left (48000, 0.0f), right (48000, 0.0f);
        test::runEngine (engine, left, right, 512);
        if (noiseDb > -119.0f)
        {
            // These bounds repeat the stage test's: a peak up to 3e-3 (with a 1e-4 relative
            // margin), above 2.4e-3 = 0.8 × 3e-3 on each side, and uncorrelated sides.
            EXPECT_LE (test::peakAbs (left), 3.0e-3 * 1.0001);
            EXPECT_GT (test::peakAbs (left), 2.4e-3);
            EXPECT_GT (test::peakAbs (right), 2.4e-3);
            EXPECT_LT (std::abs (correlation (left, right)), 0.03);
        }
        else
        {
            // At -120 dB the engine's output on silence must be exactly zero on both sides.
            EXPECT_EQ (test::peakAbs (left) + test::peakAbs (right), 0.0);
        }
    }
}

TEST (ConsoleStageTest, AChannelNumberAlwaysSoundsTheSame)
{
    // A high-pass and EQ gains are set so that more of the engine runs on the signal along with
    // the console.
    auto render = [] (int channel)
    {
        StripSettings s;
        s.console = analogue (1, 0.7f, -70.0f, channel);
        s.hpf = 80.0f;
        s.eq.eqGain = { 4.0f, -3.0f, 2.0f, 5.0f };
        StripEngine engine;
        test::prepareEngine (engine, s, 48000.0, 256);
        Stereo x { noise (9600, 0.5f, 5), noise (9600, 0.5f, 6) };
        test::runEngine (engine, x.left, x.right, 256);
        return x;
    };

    // Two renders with the same channel must match bit for bit, so the noise and tolerances depend
    // only on the channel and not on earlier runs.
    const auto a = render (5), b = render (5);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);

    const auto one = render (1), two = render (2);
    double difference = 0.0;
    for (size_t i = 0; i < one.left.size(); ++i)
        difference = std::max (difference, (double) std::abs (one.left[i] - two.left[i]));
    // Different channels must differ somewhere by more than 1e-3.
    EXPECT_GT (difference, 1.0e-3);
}

TEST (ConsoleStageTest, HostileSettingsAndSamplesStayFiniteAtEveryRate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Settings
    {
        int type;
        float drive, noiseDb;
    };
    // The settings cover a NaN drive and noise, a negative drive, an infinite noise, a huge drive,
    // a noise of +100 dB and of 0 dB, an infinite drive, an unknown type 3 and a negative type.
    const Settings settings[] = {
        { 0, nan, nan }, { 1, -1.0f, inf }, { 2, 1.0e9f, 100.0f }, { 3, inf, -inf }, { -4, 1.0f, -60.0f }, { 2, 1.0f, 0.0f },
    };
    for (const double rate : { 8000.0, 11025.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        for (const auto& s : settings)
        {
            for (const int stageIndex : { ConsoleStage::inputStage, ConsoleStage::outputStage })
            {
                auto stage = makeStage (rate, analogue (s.type, s.drive, s.noiseDb, 72), makeTolerances (72), stageIndex);
                Stereo x { noise (4096, 1.0f, 7), noise (4096, 1.0f, 8) };
                x.left[100] = 3.0e38f; // finite but huge, as a hot trim can make it
                x.right[200] = -3.0e38f;
                // 333 does not divide 4096, so the last block is a 100-sample tail.
                const auto out = runStage (stage, x, 333);
                const std::string where = std::to_string (rate) + " Hz, type " + std::to_string (s.type);
                // ASSERT stops at the first non-finite sample instead of reporting thousands of
                // failures.
                for (size_t i = 0; i < out.left.size(); ++i)
                    ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << where;
                // The harmonic curve bounds the signal; the noise is at most 3 (0 dB).
                EXPECT_LT (std::max (test::peakAbs (out.left), test::peakAbs (out.right)), 100.0) << where;
            }
        }
    }
}

} // namespace orvane
