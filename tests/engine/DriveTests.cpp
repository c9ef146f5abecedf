/*
 * Tests the drive stage, its half-band oversampling filter and its shaping curves through Drive,
 * HalfBandFir and driveShape, plus one StripEngine run for the strip's latency. The helpers build
 * settings with one curve fully on, give a fresh Drive its settings before prepare, feed one mono
 * signal to both channels in blocks, and read single tones with a plain or a Blackman-Harris
 * windowed DFT bin. The tests cover the filter design and its block forms, the curve values and
 * bounds, latency in every state, level compensation, harmonics, tone tilt, setting glides,
 * aliasing, and hostile input or settings.
 */
#include "Drive.h"
#include "EngineTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace orvane
{

namespace
{
    // Alignment reference for every delay check below; the tests expect it to be fifteen samples.
    constexpr int latency = Drive::latencySamples;

    // Baseline used throughout: the given curve and drive in dB, tone 0, mix 1 (fully wet), output
    // 0; tests then change single fields.
    DriveSettings driveOn (int type, float driveDb)
    {
        DriveSettings s;
        s.on = true;
        s.type = type;
        s.drive = driveDb;
        s.tone = 0.0f;
        s.mix = 1.0f;
        s.output = 0.0f;
        return s;
    }

    // Settings go in before prepare, the order every fresh Drive in these tests uses.
    void prepareDrive (Drive& drive, const DriveSettings& settings, double sampleRate)
    {
        drive.update (settings);
        drive.prepare (sampleRate);
    }

    // Runs a mono signal through both channels in blocks; returns the left output and checks the right matches.
    std::vector<float> runDrive (Drive& drive, const std::vector<float>& input, int blockSize = 256)
    {
        // Both channels start as copies of the input and are processed in place.
        auto left = input, right = input;
        for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
        {
            // The last block may be shorter, e.g. 1000 samples in blocks of 256 run as 256, 256,
            // 256 and 232.
            const int n = (int) std::min ((size_t) blockSize, input.size() - start);
            drive.process (left.data() + start, right.data() + start, n);
        }
        // Both channels carried the same signal, so any difference means the channels are treated
        // differently.
        EXPECT_EQ (left, right);
        return left;
    }

    std::vector<float> impulse (int length, int position, float amplitude)
    {
        std::vector<float> x ((size_t) length, 0.0f);
        x[(size_t) position] = amplitude;
        return x;
    }

    int peakIndex (const std::vector<float>& x)
    {
        // Only a strictly larger magnitude replaces the best index, so ties keep the earliest
        // sample.
        int best = 0;
        for (int i = 1; i < (int) x.size(); ++i)
            if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
                best = i;
        return best;
    }

    // Amplitude in dB of one frequency under a 4-term Blackman-Harris window, whose
    // -92 dB side lobes let small components be read next to a loud fundamental.
    double windowedToneDb (const std::vector<float>& x, double frequency, double sampleRate, int start, int length)
    {
        // Dividing by the window sum removes the window's coherent gain, so a sine of amplitude A
        // reads about 20 log10 A.
        double re = 0.0, im = 0.0, windowSum = 0.0;
        for (int i = 0; i < length; ++i)
        {
            // Symmetric window: the phase runs from 0 at the first sample to 2 pi at the last.
            const double phase = 2.0 * pi * i / (length - 1);
            const double w = 0.35875 - 0.48829 * std::cos (phase) + 0.14128 * std::cos (2.0 * phase) - 0.01168 * std::cos (3.0 * phase);
            const double v = w * x[(size_t) (start + i)];
            // The phase uses the absolute sample index; only the magnitude is returned, so the
            // offset does not change the reading.
            const double arg = 2.0 * pi * frequency * (start + i) / sampleRate;
            re += v * std::cos (arg);
            im += v * std::sin (arg);
            windowSum += w;
        }
        // The factor 2 turns the one-sided bin into the sine's amplitude; the 1e-30 keeps the log
        // finite on silence.
        return 20.0 * std::log10 (2.0 * std::sqrt (re * re + im * im) / windowSum + 1.0e-30);
    }

    // Largest component that is the alias of a harmonic above Nyquist, in dB relative to the fundamental.
    double worstAliasDb (const std::vector<float>& y, double f0, double fs, int start, int length)
    {
        const double fundamental = windowedToneDb (y, f0, fs, start, length);
        std::vector<double> harmonics;
        // Every multiple of f0 below Nyquist, against which folded components are checked for
        // collisions.
        for (int k = 1; k * f0 < 0.5 * fs; ++k)
            harmonics.push_back (k * f0);

        // If every alias collides, the result stays at -300 dB minus the fundamental.
        double worst = -300.0;
        // Harmonics up to the 63rd are folded back; those below Nyquist are real harmonics and
        // skipped.
        for (int k = 2; k <= 63; ++k)
        {
            const double f = k * f0;
            if (f < 0.5 * fs)
                continue;
            // Example at 9973 Hz and 48 kHz: the 3rd harmonic, 29919 Hz, folds to 18081 Hz; the
            // 5th, 49865 Hz, folds to 1865 Hz.
            double folded = std::fmod (f, fs);
            if (folded > 0.5 * fs)
                folded = fs - folded;
            // An alias within 20 Hz of DC or Nyquist, or within 40 Hz of a real harmonic, cannot
            // be told apart from it, so it is not measured.
            bool clash = folded < 20.0 || folded > 0.5 * fs - 20.0;
            for (const double h : harmonics)
                clash = clash || std::abs (folded - h) < 40.0;
            if (! clash)
                worst = std::max (worst, windowedToneDb (y, folded, fs, start, length));
        }
        return worst - fundamental;
    }
} // namespace

//==============================================================================
TEST (HalfBandFirTest, TapsAreAUnityGainSymmetricHalfBand)
{
    const auto h = HalfBandFir::designTaps();
    double sum = 0.0;
    // The indices 30 - n and 15 assume 31 taps with the centre at 15.
    for (int n = 0; n < HalfBandFir::numTaps; ++n)
    {
        sum += h[(size_t) n];
        EXPECT_EQ (h[(size_t) n], h[(size_t) (30 - n)]) << n;
        const int m = n - HalfBandFir::centre;
        // Half-band rule: every tap an even, nonzero distance from the centre must be exactly
        // zero.
        if (m != 0 && m % 2 == 0)
        {
            EXPECT_EQ (h[(size_t) n], 0.0) << n;
        }
    }
    // The outermost tap sits an even distance (15 is odd, so 0 is odd... ) from nothing; it is
    // required to be zero outright, with unit DC gain and a centre of 0.5.
    EXPECT_EQ (h[0], 0.0);
    EXPECT_NEAR (sum, 1.0, 1.0e-12);
    EXPECT_NEAR (h[15], 0.5, 1.0e-4);
}

// The block forms must give bit for bit what the per-sample calls give, whatever the block lengths.
TEST (HalfBandFirTest, BlocksEqualSampleBySample)
{
    // Block sizes include 1 and lengths that do not divide 1000, so partial final blocks and state
    // carried across block edges are exercised.
    const auto input = test::noise (1000, 0.9f, 3);
    for (const int block : { 1, 3, 4, 7, 16, 63, 64 })
    {
        HalfBandFir upSingle, upBlocked, downSingle, downBlocked;
        std::vector<float> doubledSingle, decimatedSingle, doubledBlocked (2 * input.size()), decimatedBlocked (input.size());
        for (const float x : input)
        {
            float first, second;
            upSingle.upsample (x, first, second);
            doubledSingle.push_back (first);
            doubledSingle.push_back (second);
            // The decimator gets the tanh of the upsampled pair, a nonlinear signal like the drive
            // path's.
            decimatedSingle.push_back (downSingle.downsample (std::tanh (first), std::tanh (second)));
        }
        for (size_t start = 0; start < input.size(); start += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, input.size() - start);
            upBlocked.upsampleBlock (input.data() + start, doubledBlocked.data() + 2 * start, n);
            // This block's 2n upsampled samples, shaped and then decimated, mirroring the
            // per-sample path.
            std::vector<float> shaped (doubledBlocked.begin() + (long) (2 * start), doubledBlocked.begin() + (long) (2 * start + 2 * (size_t) n));
            for (auto& z : shaped)
                z = std::tanh (z);
            downBlocked.downsampleBlock (shaped.data(), decimatedBlocked.data() + start, n);
        }
        // Exact equality: the block forms may not reorder arithmetic in any way that changes a
        // bit.
        EXPECT_EQ (doubledBlocked, doubledSingle) << "block " << block;
        EXPECT_EQ (decimatedBlocked, decimatedSingle) << "block " << block;
    }
}

TEST (HalfBandFirTest, InterpolationAndDecimationEqualTheFull31TapConvolution)
{
    // Reference: the plain filter with a doubled 2 x 31 history, every tap evaluated.
    struct Reference
    {
        // The Reference keeps every sample twice, so the last 31 inputs always sit contiguously
        // after the write index.
        std::array<double, 31> h = HalfBandFir::designTaps();
        std::array<float, 62> history {};
        int index = 0;

        float push (float x)
        {
            history[(size_t) index] = x;
            history[(size_t) index + 31] = x;
            double y = 0.0;
            for (size_t i = 0; i < 31; ++i)
                y += (double) (float) h[i] * history[(size_t) index + 1 + i];
            // The write index wraps over 31, so the slots just after it hold the oldest samples.
            index = (index + 1) % 31;
            return (float) y;
        }
    };

    const auto input = test::noise (2000, 1.0f, 7);
    const auto shaped = test::noise (4000, 1.0f, 8);
    HalfBandFir up, down;
    Reference upRef, downRef;
    for (size_t i = 0; i < input.size(); ++i)
    {
        float u1, u2;
        up.upsample (input[i], u1, u2);
        // Upsampling is checked as zero stuffing: each input, then a zero, pushed through the full
        // filter gives the two outputs.
        ASSERT_NEAR (u1, upRef.push (input[i]), 2.0e-6) << i;
        ASSERT_NEAR (u2, upRef.push (0.0f), 2.0e-6) << i;

        const float y = down.downsample (shaped[2 * i], shaped[2 * i + 1]);
        // Decimation is checked as the full filter at the doubled rate keeping only the output
        // after each even sample.
        ASSERT_NEAR (y, downRef.push (shaped[2 * i]), 2.0e-6) << i;
        // The odd sample still enters the history, but its output is dropped.
        downRef.push (shaped[2 * i + 1]);
    }
}

//==============================================================================
TEST (DriveTest, ShapesMatchTheirCurvesAndStayBounded)
{
    struct Case
    {
        int type;
        double x, expected;
    };
    // The expected values imply: type 0 is tanh(x + 0.1) minus tanh(0.1) so it passes through
    // zero; type 1 is tanh(x) above zero and tanh(0.6x)/0.6 below; type 2 is x/sqrt(1 + x^2); type
    // 3 is x/(1 + x^4)^0.25; an unknown type passes the value through.
    const Case cases[] = {
        { 0, 0.5, std::tanh (0.6) - 0.099668 },   { 0, -2.0, std::tanh (-1.9) - 0.099668 },
        { 1, 0.5, std::tanh (0.5) },              { 1, -0.5, std::tanh (-0.3) / 0.6 },
        { 2, 0.75, 0.75 / std::sqrt (1.5625) },   { 2, -3.0, -3.0 / std::sqrt (10.0) },
        { 3, 0.5, 0.5 / std::pow (1.0625, 0.25) }, { 3, -2.0, -2.0 / std::pow (17.0, 0.25) },
        { 7, 0.3, 0.3 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (driveShape (c.type, (float) c.x), c.expected, 2.0e-6) << c.type << " " << c.x;

    // Huge, extreme and infinite inputs must still land near the curve's limit rather than
    // overflowing.
    const float huge[] = { 1.0e3f, 1.0e12f, 3.0e38f, -3.0e38f, std::numeric_limits<float>::infinity() };
    // Limits per curve: 1, except the Tube's negative side, which tends to 1/0.6; the 0.2
    // allowance covers the Tape curve's offset of about 0.1.
    const float bound[] = { 1.0f, 1.0f / 0.6f + 1.0e-6f, 1.0f, 1.0f };
    for (int type = 0; type < 4; ++type)
        for (const float x : huge)
            EXPECT_LE (std::abs (driveShape (type, x)), bound[type] + 0.2f) << type << " " << x;
    EXPECT_NEAR (driveShape (1, -1.0e9f), -1.0f / 0.6f, 1.0e-5);
    EXPECT_NEAR (driveShape (2, 1.0e30f), 1.0f, 1.0e-6);
    EXPECT_NEAR (driveShape (3, -1.0e30f), -1.0f, 1.0e-6);
}

TEST (DriveTest, LatencyIsFifteenSamplesInEveryState)
{
    struct State
    {
        const char* name;
        bool on;
        int type;
        float mix;
        // Exact states compare every sample against noise delayed by the latency; the others look
        // only at the peak of a small impulse.
        bool exact; // the dry path is an exact delay; the shaping path is checked by its peak
    };
    // Tape is left out of the peak check: its 16 kHz roll-off is a minimum-phase
    // low-pass that smears the peak later, as any EQ would, without moving the alignment.
    const State states[] = {
        { "off", false, 0, 1.0f, true },
        { "Tape, mix 0", true, 0, 0.0f, true },
        { "Transistor, mix 0", true, 3, 0.0f, true },
        { "Tube 0 dB", true, 1, 1.0f, false },
        { "Transformer 0 dB", true, 2, 1.0f, false },
        { "Transistor 0 dB", true, 3, 1.0f, false },
    };

    // Rates from 8 kHz to 384 kHz, since the latency must not depend on the sample rate.
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        for (const auto& state : states)
        {
            auto s = driveOn (state.type, 0.0f);
            s.on = state.on;
            s.mix = state.mix;
            Drive drive;
            prepareDrive (drive, s, rate);

            // An impulse of 0.01 keeps the curves close to their linear slope, so the peak
            // reflects the filters alone.
            const auto in = state.exact ? test::noise (3000, 0.9f, 3) : impulse (400, 100, 0.01f);
            const auto out = runDrive (drive, in, 64);
            if (state.exact)
            {
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_EQ (out[i], i >= (size_t) latency ? in[i - (size_t) latency] : 0.0f) << state.name << " " << rate << " Hz, sample " << i;
            }
            else
            {
                // The impulse sits at sample 100, so the peak must land exactly latency samples
                // later.
                EXPECT_EQ (peakIndex (out), 100 + latency) << state.name << " " << rate << " Hz";
                // The filter pair's peak is 2 x sum of h^2 = 0.931, times the curve's make-up of about 1.
                EXPECT_NEAR (out[100 + latency], 0.01f * 0.931f, 0.0008f) << state.name << " " << rate << " Hz";
            }
        }
    }
}

// The strip's own latency with the drive in the chain: only the drive delays.
TEST (DriveTest, StripLatencyStaysFifteenSamplesWithTheDriveOn)
{
    // The strip is run in blocks of 100 though prepared for 512, with each of the Tube,
    // Transformer and Transistor curves.
    for (const int type : { 1, 2, 3 })
    {
        StripSettings s;
        s.drive = driveOn (type, 0.0f);
        StripEngine engine;
        test::prepareEngine (engine, s, 48000.0, 512);
        auto left = impulse (2048, 700, 0.01f), right = left;
        test::runEngine (engine, left, right, 100);
        // Both channels carry the impulse and must peak at the strip's reported latency.
        EXPECT_EQ (peakIndex (left), 700 + StripEngine::latencySamples) << type;
        EXPECT_EQ (peakIndex (right), 700 + StripEngine::latencySamples) << type;
    }
}

TEST (DriveTest, BypassDelayKeepsRunningWhileOnSoSwitchingOffIsAligned)
{
    Drive drive;
    prepareDrive (drive, driveOn (0, 18.0f), 48000.0);
    const auto in = test::noise (4000, 0.7f, 4);
    auto left = in, right = in;
    // 2000 samples go through the shaping path at 18 dB before switching off.
    drive.process (left.data(), right.data(), 2000);

    auto s = driveOn (0, 18.0f);
    s.on = false;
    drive.update (s);
    drive.process (left.data() + 2000, right.data() + 2000, 2000);
    // From the very first sample after switching off, the output must equal the delayed input
    // exactly, so the bypass delay must already hold the last inputs and no blend is allowed.
    for (size_t i = 2000; i < in.size(); ++i)
        ASSERT_EQ (left[i], in[i - (size_t) latency]) << i;
}

//==============================================================================
TEST (DriveTest, TapeCompensationAtZeroDriveAndItsSmallSignalGain)
{
    Drive drive;
    prepareDrive (drive, driveOn (0, 0.0f), 48000.0);
    // Compensation for the Tape curve at 0 dB: 0.25 divided by half the output swing for a plus or
    // minus 0.25 input, i.e. tanh(0.35) and tanh(-0.15) once the 0.1 offset is added.
    const double expected = 0.25 / ((std::tanh (0.35) - std::tanh (-0.15)) / 2.0);
    EXPECT_NEAR (expected, 1.030, 0.001);
    EXPECT_NEAR (drive.levelCompensation(), expected, 1.0e-5);

    // Small signals see the curve's slope at 0, 1 - tanh^2(0.1), times the compensation.
    const double fs = 48000.0;
    // At 0.001 the curve is essentially linear; the level is read over the second half, after the
    // filters have settled.
    const auto in = test::sine (1000.0, fs, 24000, 0.001f);
    const auto out = runDrive (drive, in);
    const double gainDb = test::toneDb (out, 1000.0, fs, 12000, 24000) - test::toneDb (in, 1000.0, fs, 12000, 24000);
    const double slope = 1.0 - std::tanh (0.1) * std::tanh (0.1);
    EXPECT_NEAR (gainDb, 20.0 * std::log10 (expected * slope), 0.02);
}

TEST (DriveTest, CompensationKeepsAMinusTwelveDbSineNearItsLevel)
{
    const double fs = 48000.0;
    // 0.25 is about -12 dBFS.
    const auto in = test::sine (500.0, fs, 24000, 0.25f);
    const double inDb = test::toneDb (in, 500.0, fs, 12000, 24000);
    // Every curve at 0, 12 and 24 dB drive must come out within 2 dB of the input level plus 0.5
    // dB.
    for (int type = 0; type < 4; ++type)
    {
        for (const float driveDb : { 0.0f, 12.0f, 24.0f })
        {
            Drive drive;
            prepareDrive (drive, driveOn (type, driveDb), fs);
            const auto out = runDrive (drive, in);
            // A sine squared off at the same peak has a fundamental up to 4/pi (+2.1 dB) higher.
            EXPECT_NEAR (test::toneDb (out, 500.0, fs, 12000, 24000), inDb + 0.5, 2.0) << "type " << type << ", drive " << driveDb;
        }
    }
}

TEST (DriveTest, TransformerAtZeroDriveLeavesAQuietSineNearlyUnchanged)
{
    const double fs = 48000.0;
    Drive drive;
    prepareDrive (drive, driveOn (2, 0.0f), fs);
    // At -40 dBFS the Transformer curve stays nearly linear, so every harmonic from the 2nd to the
    // 5th must sit 80 dB below the input tone.
    const float amplitude = 0.01f; // -40 dBFS
    const auto in = test::sine (1000.0, fs, 24000, amplitude);
    const auto out = runDrive (drive, in);

    const double inDb = test::toneDb (in, 1000.0, fs, 12000, 24000);
    EXPECT_NEAR (test::toneDb (out, 1000.0, fs, 12000, 24000), inDb, 0.3); // the make-up is 1.031 at 0 dB
    for (int k = 2; k <= 5; ++k)
        EXPECT_LT (test::toneDb (out, 1000.0 * k, fs, 12000, 24000) - inDb, -80.0) << "harmonic " << k;

    // Sample by sample it is the input 15 samples late times the make-up, within
    // the 10 Hz DC blocker's phase shift at 1 kHz (0.014 rad).
    const float gain = drive.levelCompensation();
    // The settled second half is compared sample by sample, with a tolerance of 2 % of the
    // amplitude.
    for (size_t i = 12000; i < 24000; ++i)
        ASSERT_NEAR (out[i], gain * in[i - latency], 0.02f * amplitude) << i;
}

TEST (DriveTest, EvenHarmonicsOnlyFromTheAsymmetricCurvesAndNoDc)
{
    struct Case
    {
        int type;
        bool asymmetric;
    };
    const double fs = 48000.0;
    // One second of a 0.5 sine at 12 dB drive, measured over the second half.
    const auto in = test::sine (1000.0, fs, 48000, 0.5f);
    for (const auto c : { Case { 0, true }, Case { 1, true }, Case { 2, false }, Case { 3, false } })
    {
        Drive drive;
        prepareDrive (drive, driveOn (c.type, 12.0f), fs);
        const auto out = runDrive (drive, in);

        const double fundamental = test::toneDb (out, 1000.0, fs, 24000, 48000);
        const double second = test::toneDb (out, 2000.0, fs, 24000, 48000) - fundamental;
        const double third = test::toneDb (out, 3000.0, fs, 24000, 48000) - fundamental;
        double mean = 0.0;
        for (size_t i = 24000; i < 48000; ++i)
            mean += out[i];
        mean /= 24000.0;

        // The mean over 24000 samples must stay near zero, even for the asymmetric curves, whose
        // shaping alone would add an offset.
        EXPECT_LT (std::abs (mean), 2.0e-4) << "type " << c.type;
        EXPECT_GT (third, -40.0) << "type " << c.type;
        // Odd-symmetric curves must leave the second harmonic 90 dB down; the asymmetric ones must
        // raise it within 40 dB.
        if (c.asymmetric)
            EXPECT_GT (second, -40.0) << "type " << c.type;
        else
            EXPECT_LT (second, -90.0) << "type " << c.type;
    }
}

TEST (DriveTest, ToneTiltsFourDbAtEachEndAndIsBypassedNearZero)
{
    const double fs = 48000.0;
    const double low = 40.0, high = 12000.0;
    const int length = 48000;
    std::vector<float> in ((size_t) length);
    // Two quiet tones, 40 Hz and 12 kHz, at 0.005 each, so the Transformer curve at 0 dB stays
    // nearly linear and only the tilt shows.
    for (int i = 0; i < length; ++i)
        in[(size_t) i] = 0.005f * (float) (std::sin (2.0 * pi * low * i / fs) + std::sin (2.0 * pi * high * i / fs));

    auto render = [&] (float tone)
    {
        auto s = driveOn (2, 0.0f);
        s.tone = tone;
        Drive drive;
        prepareDrive (drive, s, fs);
        return runDrive (drive, in);
    };

    const auto flat = render (0.0f);
    const double flatLow = test::toneDb (flat, low, fs, 24000, 48000);
    const double flatHigh = test::toneDb (flat, high, fs, 24000, 48000);
    // The tilt scales with tone: 1 cuts the low tone by 4 dB and lifts the high one by 4 dB, -1
    // does the reverse, 0.5 gives 2 dB.
    for (const float tone : { 1.0f, -1.0f, 0.5f })
    {
        const auto out = render (tone);
        EXPECT_NEAR (test::toneDb (out, low, fs, 24000, 48000) - flatLow, -4.0 * tone, 0.3) << tone;
        EXPECT_NEAR (test::toneDb (out, high, fs, 24000, 48000) - flatHigh, 4.0 * tone, 0.3) << tone;
    }
    // Tone values of magnitude 0.0009 must give output bit-identical to tone 0.
    EXPECT_EQ (render (0.0009f), flat);
    EXPECT_EQ (render (-0.0009f), flat);
}

TEST (DriveTest, SettingsGlideOverTwentyFiveMilliseconds)
{
    const double fs = 48000.0;
    auto s = driveOn (3, 12.0f);
    // The first 4800 samples (100 ms) run fully dry, so the output is just the delayed input.
    s.mix = 0.0f;
    Drive drive;
    prepareDrive (drive, s, fs);
    const auto in = test::sine (300.0, fs, 19200, 0.5f);
    auto left = in, right = in;
    drive.process (left.data(), right.data(), 4800);

    s.mix = 1.0f;
    drive.update (s);
    for (int start = 4800; start < 19200; start += 4800)
        drive.process (left.data() + start, right.data() + start, 4800);

    // One millisecond after the switch the wet share is 1 - exp(-1/25), about 4 %.
    Drive wet;
    prepareDrive (wet, driveOn (3, 12.0f), fs);
    const auto wetOut = runDrive (wet, in);
    const size_t at = 4800 + 48;
    double wetShareError = 0.0;
    int counted = 0;
    for (size_t i = at; i < at + 5; ++i)
    {
        // With mix 0 the dry path is the input delayed by the latency, so the share is measured
        // between it and a fully wet run.
        const double dry = in[i - latency];
        // Where wet and dry nearly agree the ratio is ill-conditioned, so those samples are
        // skipped.
        if (std::abs (wetOut[i] - dry) < 0.05)
            continue;
        const double share = (left[i] - dry) / (wetOut[i] - dry);
        wetShareError = std::max (wetShareError, std::abs (share - (1.0 - std::exp (-49.0 / (0.025 * fs)))));
        ++counted;
    }
    EXPECT_GT (counted, 0);
    EXPECT_LT (wetShareError, 0.01);
    // 14400 samples after the switch are twelve time constants, leaving a wet deficit of about
    // 6e-6.
    EXPECT_NEAR (left.back(), wetOut.back(), 1.0e-4); // fully wet after 300 ms
}

//==============================================================================
// A high sine at full drive: with 2x oversampling the aliased components must
// stay well below those of the same curve applied at the base rate.
TEST (DriveTest, OversamplingKeepsAliasingOfAHighSineLow)
{
    const double fs = 48000.0;
    // At 48 kHz the 3rd and higher harmonics of 9973 Hz lie above Nyquist and fold back.
    const double f0 = 9973.0;
    const int length = 32768;
    // The measurement skips the first 8192 samples and covers the next 16384.
    const int start = 8192;
    const int window = 16384;
    const auto in = test::sine (f0, fs, length, 0.5f);
    const char* names[] = { "Tape", "Tube", "Transformer", "Transistor" };

    for (int type = 0; type < 4; ++type)
    {
        Drive drive;
        prepareDrive (drive, driveOn (type, 24.0f), fs);
        const auto out = runDrive (drive, in);
        const double oversampled = worstAliasDb (out, f0, fs, start, window);

        // The same curve and gain without oversampling.
        const float g = dbToGain (24.0f);
        std::vector<float> naive (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            naive[i] = driveShape (type, g * in[i]);
        const double baseRate = worstAliasDb (naive, f0, fs, start, window);

        std::printf ("[ aliasing ] %-11s 24 dB drive, %.0f Hz at -6 dBFS, %.0f kHz: worst alias %.1f dB below the fundamental"
                     " (%.1f dB without oversampling)\n",
                     names[type], f0, fs / 1000.0, -oversampled, -baseRate);
        // Oversampling must beat the base-rate curve by 10 dB and keep every alias 20 dB below the
        // fundamental.
        EXPECT_LT (oversampled, baseRate - 10.0) << names[type];
        EXPECT_LT (oversampled, -20.0) << names[type];
    }
}

//==============================================================================
TEST (DriveTest, HostileInputAndExtremeSettingsStayFiniteAndBounded)
{
    const int length = 6000;
    std::vector<std::vector<float>> inputs;
    inputs.push_back (test::noise (length, 1.0f, 5));             // full-scale noise
    inputs.push_back (std::vector<float> ((size_t) length, 1.0f)); // DC
    std::vector<float> clipped ((size_t) length);
    for (int i = 0; i < length; ++i)
        clipped[(size_t) i] = (i / 37) % 2 == 0 ? 1.0f : -1.0f;   // clipped square
    inputs.push_back (clipped);
    auto spiky = test::noise (length, 1.0f, 6);
    // Every 101st sample alternates between 1e30 and a subnormal -1e-40.
    for (size_t i = 0; i < spiky.size(); i += 101)
        spiky[i] = (i / 101) % 2 == 0 ? 1.0e30f : -1.0e-40f;       // huge and subnormal values
    inputs.push_back (spiky);

    for (const double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        for (int type = 0; type < 4; ++type)
        {
            for (const float tone : { -1.0f, 1.0f })
            {
                for (size_t k = 0; k < inputs.size(); ++k)
                {
                    // Every rate, curve, tone extreme and input runs at 24 dB drive through a
                    // fresh Drive, 192 runs in all.
                    auto s = driveOn (type, 24.0f);
                    s.tone = tone;
                    Drive drive;
                    prepareDrive (drive, s, rate);
                    const auto out = runDrive (drive, inputs[k], 512);
                    // The spiky input only has to stay finite; the others must stay below 2 in
                    // magnitude.
                    const bool huge = k == 3;
                    for (size_t i = 0; i < out.size(); ++i)
                    {
                        ASSERT_TRUE (std::isfinite (out[i])) << rate << " Hz, type " << type << ", input " << k;
                        if (! huge)
                        {
                            ASSERT_LT (std::abs (out[i]), 2.0f) << rate << " Hz, type " << type << ", tone " << tone << ", input " << k;
                        }
                    }
                }
            }
        }
    }
}

TEST (DriveTest, NonFiniteSettingsFallBackAndTheOutputStaysFinite)
{
    Drive drive;
    prepareDrive (drive, driveOn (1, 12.0f), 48000.0);
    // A NaN drive and mix, infinite tone and output, and an unknown type are all given after
    // prepare.
    DriveSettings bad = driveOn (1, 12.0f);
    bad.drive = std::numeric_limits<float>::quiet_NaN();
    bad.tone = std::numeric_limits<float>::infinity();
    bad.mix = std::numeric_limits<float>::quiet_NaN();
    bad.output = -std::numeric_limits<float>::infinity();
    bad.type = 99;
    drive.update (bad);
    const auto out = runDrive (drive, test::noise (4800, 0.8f, 9));
    for (const float v : out)
        ASSERT_TRUE (std::isfinite (v));
    // Measured from sample 2400 to the end, the fallbacks must still pass signal, not silence.
    EXPECT_GT (test::peakAbs (out, 2400), 0.05);
    EXPECT_TRUE (std::isfinite (drive.levelCompensation()));
}

} // namespace orvane
