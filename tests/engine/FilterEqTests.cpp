/*
 * Checks the pass filters and the four-band equaliser against Biquad sections designed in the test
 * and against their own response functions, and checks how the strip engine routes the EQ when it
 * keys a dynamics module. Measurements go through a few helpers. One set takes single-tone gains
 * from one-second sines, measured on their settled second half. The other reads magnitudes off
 * impulse responses that are processed in blocks. Each filter object is prepared with a rate and
 * then updated with settings, console and tolerances before it processes. The tests expect update
 * to decide which sections are active and to clear a section's state only when it switches on. A
 * last group feeds clamped, non-finite and out-of-range settings at rates from 8 to 384 kHz and
 * requires finite output.
 */
#include "ConsoleTolerances.h"
#include "EngineTestUtils.h"
#include "Equaliser.h"
#include "PassFilters.h"
#include "StripEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

    // NaN and the infinities feed the robustness test, which requires finite audio and finite
    // response values even for these.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    // Default console settings, used throughout as Digital mode; tolerancesFor pairs them with
    // neutral tolerances.
    ConsoleSettings digital()
    {
        return ConsoleSettings {};
    }

    // Analogue mode with a voicing type and a channel, channel 1 unless given. Types 0 to 2 are
    // the ones checked by number below; 3, 4, 5 and -1 also appear as other types.
    ConsoleSettings analogue (int consoleType, int channel = 1)
    {
        ConsoleSettings c;
        c.analogue = true;
        c.consoleType = consoleType;
        c.channel = channel;
        return c;
    }

    // Digital mode gets neutral tolerances and Analogue the per-channel set, so any left/right
    // difference can only show in Analogue mode.
    ConsoleTolerances tolerancesFor (const ConsoleSettings& console)
    {
        return console.analogue ? makeTolerances (console.channel) : neutralTolerances();
    }

    // Zeroes all four band gains but keeps every other EqSettings default, so only the bands a
    // test sets afterwards shape the sound.
    EqSettings flatEq()
    {
        EqSettings eq;
        eq.eqGain = { 0.0f, 0.0f, 0.0f, 0.0f };
        return eq;
    }

    // Log-spaced frequencies from 20 Hz to 20 kHz (or below Nyquist).
    std::vector<double> logFrequencies (double sampleRate, int count)
    {
        std::vector<double> f;
        // The top is capped at 0.45 fs: at 48 kHz it stays 20000 Hz, at 44.1 kHz it is 19845 Hz,
        // and at 8 kHz it is 3600 Hz.
        const double top = std::min (20000.0, 0.45 * sampleRate);
        for (int i = 0; i < count; ++i)
            f.push_back (20.0 * std::pow (top / 20.0, i / (double) (count - 1)));
        return f;
    }

    // Magnitude in dB of an impulse response at a frequency (DFT of the whole response).
    double responseOfImpulse (const std::vector<float>& h, double frequency, double sampleRate)
    {
        double re = 0.0, im = 0.0;
        // Angular frequency in radians per sample.
        const double w = 2.0 * pi * frequency / sampleRate;
        for (size_t n = 0; n < h.size(); ++n)
        {
            // Correlating with cos and -sin sums h[n]·e^(-jwn), the response at one frequency. It
            // is accurate only if h has decayed before its end, hence the 2^14 and 2^16 lengths
            // used below.
            re += h[n] * std::cos (w * (double) n);
            im -= h[n] * std::sin (w * (double) n);
        }
        // 10·log10 of |H|² equals 20·log10 |H|; an all-zero response gives minus infinity.
        return 10.0 * std::log10 (re * re + im * im);
    }

    // Both channels' impulse responses are kept apart because Analogue mode detunes each side
    // differently.
    struct ImpulseResponses
    {
        std::vector<float> left, right;
    };

    // The equaliser's impulse response on both channels, run in blocks as the engine runs it.
    ImpulseResponses impulseThrough (Equaliser& eq, int length, int blockSize = 512)
    {
        // A unit impulse at sample 0 on both channels, followed by zeros.
        ImpulseResponses r { std::vector<float> ((size_t) length, 0.0f), std::vector<float> ((size_t) length, 0.0f) };
        r.left[0] = r.right[0] = 1.0f;
        // Processing in blocks checks that filter state carries across block boundaries. The last
        // block takes whatever remains: a length of 1000 would run as 512 then 488. The lengths
        // used here are multiples of 512.
        for (int start = 0; start < length; start += blockSize)
            eq.process (r.left.data() + start, r.right.data() + start, std::min (blockSize, length - start));
        return r;
    }

    // Level change in dB of a sine through the pass filters, measured after it settles.
    double passFilterGainDb (PassFilters& filters, double frequency, double sampleRate, int side)
    {
        // One second of sine, of which only the second half is measured, so the filters' start-up
        // transient has died away.
        const int length = (int) sampleRate; // one second
        const float amplitude = 0.25f;
        auto left = sine (frequency, sampleRate, length, amplitude);
        auto right = left;
        // Clears state left by an earlier measurement on the same object; the corners set by the
        // caller's update stay in force.
        filters.reset();
        filters.process (left.data(), right.data(), length);
        const auto& out = side == 0 ? left : right;
        // Subtracting the input level (20·log10 0.25 ≈ -12.04 dB) turns the measured amplitude
        // into a gain.
        return toneDb (out, frequency, sampleRate, length / 2, length) - 20.0 * std::log10 (amplitude);
    }

    // A sine through a whole engine: the level change at its frequency, left channel.
    double engineGainDb (const StripSettings& settings, double frequency, double sampleRate = 48000.0)
    {
        // A fresh engine per call, so no state survives from an earlier measurement.
        StripEngine engine;
        test::prepareEngine (engine, settings, sampleRate, 512);
        const int length = (int) sampleRate;
        // 0.1 is -20 dBFS; a 12 dB boost still only reaches about 0.4.
        const float amplitude = 0.1f;
        auto left = sine (frequency, sampleRate, length, amplitude), right = left;
        test::runEngine (engine, left, right, 512);
        // Measured over samples 24000 to 48000 at 48 kHz, after the tone has settled.
        return toneDb (left, frequency, sampleRate, length / 2, length) - 20.0 * std::log10 (amplitude);
    }
} // namespace

//==============================================================================
// Pass filters

TEST (PassFiltersTest, AtTheirLimitsTheAudioIsBitExactInBothModes)
{
    // Four rates from 8 to 384 kHz, each in Digital mode and in two Analogue voicings with their
    // own channel tolerances.
    for (const double rate : { 8000.0, 44100.0, 48000.0, 384000.0 })
    {
        for (const auto& console : { digital(), analogue (0, 3), analogue (2, 71) })
        {
            PassFilters filters;
            filters.prepare (rate);
            // 16 Hz and 22 kHz switch both sections off at every rate here, whatever the console.
            filters.update (16.0f, 22000.0f, console, tolerancesFor (console));
            EXPECT_FALSE (filters.highPassActive());
            EXPECT_FALSE (filters.lowPassActive());

            const auto inLeft = noise (4096, 0.9f, 1), inRight = noise (4096, 0.9f, 2);
            auto left = inLeft, right = inRight;
            filters.process (left.data(), right.data(), 4096);
            // EXPECT_EQ on vectors compares every sample exactly: an inactive section must leave
            // the audio untouched, not merely close to it.
            EXPECT_EQ (left, inLeft) << rate;
            EXPECT_EQ (right, inRight) << rate;
            // An exact 0.0 dB, not a value rounded near it.
            EXPECT_EQ (filters.responseDb (1000.0), 0.0);
        }
    }
}

TEST (PassFiltersTest, SwitchingPointsDependOnTheSettingAndTheRate)
{
    struct Case
    {
        float hpf, lpf;
        double rate;
        bool highPass, lowPass;
    };
    // The table places the high-pass switch between 16.5 and 16.6 Hz. The low pass is off at or
    // above min(21000 Hz, 0.45 fs). That limit is 21000 Hz at 48 kHz, where 0.45 fs is 21600 Hz,
    // 19845 Hz at 44.1 kHz, and 3600 Hz at 8 kHz.
    const Case cases[] = {
        { 16.5f, 22000.0f, 48000.0, false, false },
        { 16.6f, 22000.0f, 48000.0, true, false },
        { 16.0f, 21000.0f, 48000.0, false, false },
        { 16.0f, 20999.0f, 48000.0, false, true },
        { 16.0f, 20999.0f, 44100.0, false, false }, // 0.45 fs is 19845 Hz
        { 16.0f, 19845.0f, 44100.0, false, false },
        { 16.0f, 19844.0f, 44100.0, false, true },
        { 500.0f, 1000.0f, 8000.0, true, true },
        { 16.0f, 3600.0f, 8000.0, false, false },
    };

    for (const auto& c : cases)
    {
        PassFilters filters;
        filters.prepare (c.rate);
        filters.update (c.hpf, c.lpf, digital(), neutralTolerances());
        EXPECT_EQ (filters.highPassActive(), c.highPass) << c.hpf << " Hz at " << c.rate;
        EXPECT_EQ (filters.lowPassActive(), c.lowPass) << c.lpf << " Hz at " << c.rate;

        // What the flags say is what the audio gets.
        const auto in = noise (2048, 0.5f, 3);
        auto left = in, right = in;
        filters.process (left.data(), right.data(), 2048);
        // The audio must come back unchanged exactly when both flags are off, so any active
        // section has to alter at least one sample.
        EXPECT_EQ (left == in, ! c.highPass && ! c.lowPass) << c.hpf << "/" << c.lpf << " Hz at " << c.rate;
    }
}

TEST (PassFiltersTest, StopBandSlopesAreEighteenAndTwelveDbPerOctave)
{
    for (const auto& console : { digital(), analogue (0), analogue (1), analogue (2) })
    {
        const double rate = 192000.0; // little frequency warping an octave or three past the corners
        PassFilters high;
        high.prepare (rate);
        // Neutral tolerances keep the corners where they are set, so only the voicing changes
        // between loop passes.
        high.update (400.0f, 22000.0f, console, neutralTolerances());
        // 50 and 25 Hz lie three and four octaves below the 400 Hz corner, where the gain per
        // octave has reached its asymptote. 18 dB per octave fits the first-order plus
        // second-order high pass built in the voicing test below.
        const double highSlope = passFilterGainDb (high, 50.0, rate, 0) - passFilterGainDb (high, 25.0, rate, 0);
        EXPECT_NEAR (highSlope, 18.0, 0.4) << "type " << console.consoleType;

        PassFilters low;
        low.prepare (rate);
        low.update (16.0f, 1000.0f, console, neutralTolerances());
        // 8 and 16 kHz lie three and four octaves above the 1 kHz corner; 12 dB per octave is a
        // second-order low pass.
        const double lowSlope = passFilterGainDb (low, 8000.0, rate, 0) - passFilterGainDb (low, 16000.0, rate, 0);
        EXPECT_NEAR (lowSlope, 12.0, 0.4) << "type " << console.consoleType;
    }
}

TEST (PassFiltersTest, DigitalCornersAreButterworthThreeDbDown)
{
    const double rate = 48000.0;
    PassFilters filters;
    filters.prepare (rate);
    filters.update (200.0f, 22000.0f, digital(), neutralTolerances());
    // -3.01 dB is 20·log10(1/√2), the Butterworth gain at its corner.
    EXPECT_NEAR (passFilterGainDb (filters, 200.0, rate, 0), -3.01, 0.03);
    // Side 1 reads the right channel, so both channels are covered in Digital mode.
    EXPECT_NEAR (passFilterGainDb (filters, 2000.0, rate, 1), 0.0, 0.01); // maximally flat above

    // The same object is updated again without a new prepare; the reset inside passFilterGainDb
    // clears the old state before measuring.
    filters.update (16.0f, 5000.0f, digital(), neutralTolerances());
    EXPECT_NEAR (passFilterGainDb (filters, 5000.0, rate, 0), -3.01, 0.03);
    EXPECT_NEAR (passFilterGainDb (filters, 500.0, rate, 1), 0.0, 0.01);
}

// Each side of an Analogue channel has its own corners (tolerances) and the
// voicing's resonance; the right side is checked against sections designed here.
TEST (PassFiltersTest, AnalogueVoicingAndPerSideCornersReachTheAudio)
{
    // The Q each voicing is expected to give its second-order high-pass and low-pass sections.
    struct Voiced
    {
        int type;
        double highQ, lowQ;
    };
    const double rate = 48000.0;
    const float hpf = 120.0f, lpf = 6000.0f;
    for (const auto& v : { Voiced { 0, 1.3, 0.85 }, Voiced { 1, 1.1, 0.75 }, Voiced { 2, 0.9, 0.6 } })
    {
        // Channel 9's tolerances are applied, so each side gets its own corners.
        const auto console = analogue (v.type, 9);
        const auto t = makeTolerances (9);
        PassFilters filters;
        filters.prepare (rate);
        filters.update (hpf, lpf, console, t);

        for (int side = 0; side < 2; ++side)
        {
            // filterFreqMul holds one multiplier per side, applied to both that side's corners.
            const double k = t.filterFreqMul[(size_t) side];
            Biquad first, second, low;
            first.setFirstOrderHighPass (rate, hpf * k);
            second.setHighPass (rate, hpf * k, v.highQ);
            low.setLowPass (rate, lpf * k, v.lowQ);
            for (const double f : { 60.0, 120.0, 150.0, 1000.0, 6000.0, 9000.0 })
            {
                // Cascaded sections multiply, so their magnitudes in dB add.
                const double expected = first.magnitudeDb (rate, f) + second.magnitudeDb (rate, f) + low.magnitudeDb (rate, f);
                EXPECT_NEAR (passFilterGainDb (filters, f, rate, side), expected, 0.03)
                    << "type " << v.type << ", side " << side << ", " << f << " Hz";
                if (side == 0)
                {
                    // responseDb matches side 0 to 1e-9, so the displayed curve is the left
                    // side's.
                    EXPECT_NEAR (filters.responseDb (f), expected, 1e-9) << "type " << v.type << ", " << f << " Hz";
                }
            }
        }

        // The two sides really differ at the corner.
        EXPECT_GT (std::abs (passFilterGainDb (filters, 120.0, rate, 0) - passFilterGainDb (filters, 120.0, rate, 1)), 0.05);
    }
}

TEST (PassFiltersTest, ALowPassCornerNeverPassesPointFourFiveFs)
{
    // Corner multipliers above 1 on both sides push 19800 Hz past 0.45 fs at 44.1 kHz.
    auto t = neutralTolerances();
    // 19800 × 1.03 = 20394 Hz, above 0.45 × 44100 = 19845 Hz, so even the lower multiplier needs
    // the cap.
    t.filterFreqMul = { 1.04f, 1.03f };
    PassFilters filters;
    filters.prepare (44100.0);
    filters.update (16.0f, 19800.0f, analogue (3), t);
    ASSERT_TRUE (filters.lowPassActive());
    Biquad limit;
    // The expected curve is a low pass designed at exactly 19845 Hz.
    limit.setLowPass (44100.0, 0.45 * 44100.0, butterworthQ); // type 3 uses the Digital Q
    // The 1e-9 tolerance demands the capped corner itself, not a value near it.
    EXPECT_NEAR (filters.responseDb (15000.0), limit.magnitudeDb (44100.0, 15000.0), 1e-9);
}

TEST (PassFiltersTest, ASectionSwitchedBackOnStartsFromSilence)
{
    const double rate = 48000.0;
    PassFilters filters;
    filters.prepare (rate);
    // Both sections are active, and 0.1 s of full-scale noise leaves their state non-zero.
    filters.update (300.0f, 2000.0f, digital(), neutralTolerances());
    auto left = noise (4800, 1.0f, 4), right = noise (4800, 1.0f, 5);
    filters.process (left.data(), right.data(), 4800);

    filters.update (16.0f, 22000.0f, digital(), neutralTolerances()); // both off: state kept
    filters.update (300.0f, 2000.0f, digital(), neutralTolerances()); // on again: cleared
    std::vector<float> silenceLeft (256, 0.0f), silenceRight (256, 0.0f);
    // Zero input through cleared sections must give exact zeros; any kept state would ring out and
    // raise the peak.
    filters.process (silenceLeft.data(), silenceRight.data(), 256);
    EXPECT_EQ (test::peakAbs (silenceLeft), 0.0);
    EXPECT_EQ (test::peakAbs (silenceRight), 0.0);
}

//==============================================================================
// Equaliser

TEST (EqualiserTest, DigitalBellOfTwelveDbMeasuresTwelveDbThroughTheEngine)
{
    // engineGainDb uses otherwise default StripSettings, and the test expects the bell to reach
    // the audio with them.
    StripSettings s;
    s.eq.eqFreq[1] = 1000.0f;
    s.eq.eqGain[1] = 12.0f;
    s.eq.eqQ[1] = 1.0f;
    EXPECT_NEAR (engineGainDb (s, 1000.0), 12.0, 0.02);
    // The same 12 dB must hold at 44.1 kHz.
    EXPECT_NEAR (engineGainDb (s, 1000.0, 44100.0), 12.0, 0.02);
    // An octave away a Q 1 bell is far down its skirt.
    EXPECT_LT (engineGainDb (s, 4000.0), 3.0);
    // eqResponseDb, the curve function, must give the set gain at the bell's centre to 1e-9.
    EXPECT_NEAR (eqResponseDb (48000.0, s.eq, digital(), neutralTolerances(), 1000.0), 12.0, 1e-9);
}

// The display's curve and the audio path agree: the impulse response of the
// running equaliser has the magnitude eqResponseDb computes, in every voicing.
TEST (EqualiserTest, ImpulseResponseMatchesEqResponseDb)
{
    struct Case
    {
        const char* name;
        double rate;
        ConsoleSettings console;
        std::function<void (EqSettings&)> apply;
    };
    // Shelves and bells in Digital mode and in each voicing, plus console type 5, at rates from
    // 22.05 to 96 kHz.
    const Case cases[] = {
        { "digital shelves", 48000.0, digital(),
          [] (EqSettings& e) { e.eqGain = { 6.0f, -4.0f, 3.0f, -9.0f }; } },
        { "digital bells", 44100.0, digital(),
          [] (EqSettings& e)
          {
              // lfBell and hfBell make the outer bands bells; the shelf cases leave them off.
              e.lfBell = e.hfBell = true;
              e.eqGain = { -12.0f, 9.0f, -6.0f, 15.0f };
              e.eqQ = { 2.0f, 0.3f, 6.0f, 1.0f };
          } },
        { "british shelves", 48000.0, analogue (0, 7),
          [] (EqSettings& e) { e.eqGain = { 10.0f, -3.0f, 5.0f, -8.0f }; } },
        { "american bells", 96000.0, analogue (1, 33),
          [] (EqSettings& e)
          {
              e.lfBell = e.hfBell = true;
              e.eqGain = { 18.0f, -18.0f, 4.0f, 12.0f };
          } },
        { "vintage shelves", 48000.0, analogue (2, 72),
          [] (EqSettings& e)
          {
              e.eqGain = { -15.0f, 2.0f, -2.0f, 18.0f };
              e.eqQ = { 1.5f, 1.0f, 1.0f, 0.4f };
          } },
        { "other console type", 22050.0, analogue (5, 2),
          [] (EqSettings& e) { e.eqGain = { 7.0f, 7.0f, -7.0f, 7.0f }; } },
    };

    for (const auto& c : cases)
    {
        EqSettings settings = flatEq();
        c.apply (settings);
        const auto t = tolerancesFor (c.console);
        Equaliser eq;
        eq.prepare (c.rate);
        eq.update (settings, c.console, t);
        // 2^16 samples, so even the Q 6 bell's ringing has decayed before the DFT cuts the
        // response off.
        const auto h = impulseThrough (eq, 1 << 16);

        double worst = 0.0, sidesApart = 0.0;
        // 48 log-spaced points from 20 Hz up to the top logFrequencies allows.
        for (const double f : logFrequencies (c.rate, 48))
        {
            const double expected = eqResponseDb (c.rate, settings, c.console, t, f);
            worst = std::max (worst, std::abs (responseOfImpulse (h.left, f, c.rate) - expected));
            // The right side is compared with the same expected curve; the largest gap says how
            // far that side is detuned from it.
            sidesApart = std::max (sidesApart, std::abs (responseOfImpulse (h.right, f, c.rate) - expected));
        }
        EXPECT_LT (worst, 0.01) << c.name;
        // Digital mode is the same on both sides; Analogue detunes each side.
        if (c.console.analogue)
            EXPECT_GT (sidesApart, 0.02) << c.name;
        else
            EXPECT_EQ (h.left, h.right) << c.name;
    }
}

// Analogue bells widen or narrow with gain by voicing; measured on the
// processed impulse against a peaking section of the expected Q.
TEST (EqualiserTest, VoicedBellQFollowsTheConsole)
{
    struct Case
    {
        ConsoleSettings console;
        float gain;
        double qFactor;
    };
    // The expected Q is the band's own 1.5 times qFactor: British at 12 dB expects 1.5 × 1.34 =
    // 2.01. -12 dB gives the same as +12 dB, so the factor uses the gain's size. The uncapped
    // factors would be 0.5 + 0.07 × 18 = 1.76 (British) and 0.4 + 0.1 × 18 = 2.2 (American), hence
    // the caps of 1.6 and 2.0. American at -3 dB gives 0.4 + 0.3 = 0.7.
    const Case cases[] = {
        { digital(), 12.0f, 1.0 },
        { analogue (0), 12.0f, 1.34 },  // British: 0.5 + 0.07 * 12
        { analogue (0), -12.0f, 1.34 },
        { analogue (0), 18.0f, 1.6 },   // capped
        { analogue (0), 2.0f, 0.64 },
        { analogue (1), 12.0f, 1.6 },   // American: 0.4 + 0.1 * 12
        { analogue (1), 18.0f, 2.0 },   // capped
        { analogue (1), -3.0f, 0.7 },
        { analogue (2), 12.0f, 0.75 },  // Vintage: always broad
        { analogue (2), -18.0f, 0.75 },
        { analogue (4), 12.0f, 1.0 },   // unknown console: the band's own Q
    };

    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        EqSettings settings = flatEq();
        // An inner band at 2 kHz, expected below as a plain peaking section.
        settings.eqFreq[2] = 2000.0f;
        settings.eqGain[2] = c.gain;
        settings.eqQ[2] = 1.5f;
        Equaliser eq;
        eq.prepare (rate);
        eq.update (settings, c.console, neutralTolerances());
        const auto h = impulseThrough (eq, 1 << 14);

        Biquad expected;
        expected.setPeaking (rate, 2000.0, 1.5 * c.qFactor, c.gain);
        // Points near the centre show the bandwidth most; 700 and 5000 Hz check the skirts.
        for (const double f : { 700.0, 1400.0, 2000.0, 2600.0, 5000.0 })
            EXPECT_NEAR (responseOfImpulse (h.left, f, rate), expected.magnitudeDb (rate, f), 0.005)
                << "type " << c.console.consoleType << ", " << c.gain << " dB, " << f << " Hz";
    }
}

// A channel's tolerances move each band's frequency, gain and Q, differently per side.
TEST (EqualiserTest, ChannelTolerancesDetuneEachSide)
{
    const double rate = 48000.0;
    // Channel 41's tolerances, used both for the equaliser and for building the expected sections.
    const auto t = makeTolerances (41);
    EqSettings settings = flatEq();
    settings.eqFreq[1] = 800.0f;
    settings.eqGain[1] = 9.0f;
    settings.eqQ[1] = 2.0f;
    Equaliser eq;
    eq.prepare (rate);
    eq.update (settings, analogue (1, 41), t);
    const auto h = impulseThrough (eq, 1 << 14);

    for (int side = 0; side < 2; ++side)
    {
        // The channel's gain offset is scaled by the set gain over 18 dB, so a 9 dB band gets half
        // of it; a zero offset would leave 9 dB.
        const double g = 9.0 + 9.0 * t.eqGain (1, side) / 18.0;
        // The American factor is taken from the detuned gain and capped at 2.0; at 9 dB it would
        // be 1.3.
        const double factor = std::min (0.4 + 0.1 * g, 2.0);
        Biquad expected;
        // Each side multiplies frequency and Q by its own factors. With no detuning this would be
        // 800 Hz and Q 2 × 1.3 = 2.6.
        expected.setPeaking (rate, 800.0 * t.eqFreq (1, side), 2.0 * t.eqQ (1, side) * factor, g);
        const auto& response = side == 0 ? h.left : h.right;
        // 780 and 820 Hz sit either side of the centre, where a frequency shift shows most.
        for (const double f : { 400.0, 780.0, 800.0, 820.0, 1600.0 })
            EXPECT_NEAR (responseOfImpulse (response, f, rate), expected.magnitudeDb (rate, f), 0.005) << "side " << side << ", " << f;
    }
}

// Analogue shelves carry a peaking section of -l·g past their corner (a dip
// for a boost, a bump for a cut); Digital shelves do not.
TEST (EqualiserTest, AnalogueShelvesDipPastTheirCorner)
{
    struct Case
    {
        const char* name;
        double rate;
        ConsoleSettings console;
        int band;
        float frequency, gain, q;
        double slope;                           // the shelf's slope S
        double dipFrequency, dipGain, dipQ;     // dipGain 0: no dip
    };
    // The expected dips encode each voicing. British low shelves dip at 2.2 × the corner, with
    // gain -0.12·g and Q 0.8. The American high shelf dips at 0.5 ×, with -0.18·g and Q 0.7.
    // Vintage low shelves dip at 2.6 ×, with -0.2·g and Q 0.6. The slope S equals the band Q for
    // British and American, with 0.1 raised to 0.3, and 0.8 × Q for Vintage.
    const Case cases[] = {
        { "british +10 low", 48000.0, analogue (0), 0, 100.0f, 10.0f, 1.0f, 1.0, 220.0, -1.2, 0.8 },
        { "digital +10 low", 48000.0, digital(), 0, 100.0f, 10.0f, 1.0f, 1.0, 0.0, 0.0, 0.0 },
        { "american -8 high", 48000.0, analogue (1), 3, 8000.0f, -8.0f, 0.7f, 0.7, 4000.0, 1.44, 0.7 },
        { "vintage +6 low", 44100.0, analogue (2), 0, 200.0f, 6.0f, 1.5f, 1.2, 520.0, -1.2, 0.6 },
        { "vintage low, dip held at 0.45 fs", 8000.0, analogue (2), 0, 2000.0f, 6.0f, 1.0f, 0.8, 3600.0, -1.2, 0.6 },
        { "british high, dip held at 20 Hz", 48000.0, analogue (0), 3, 30.0f, 6.0f, 1.0f, 1.0, 20.0, -0.72, 0.8 },
        { "slope clamped low", 48000.0, analogue (0), 0, 100.0f, 4.0f, 0.1f, 0.3, 220.0, -0.48, 0.8 },
    };

    // The dip frequency is held inside 20 Hz to 0.45 fs: Vintage 2.6 × 2000 = 5200 Hz is held at
    // 3600 Hz at 8 kHz, and the British 30 Hz high shelf's dip at 20 Hz.
    for (const auto& c : cases)
    {
        EqSettings settings = flatEq();
        const auto b = (size_t) c.band;
        settings.eqFreq[b] = c.frequency;
        settings.eqGain[b] = c.gain;
        settings.eqQ[b] = c.q;
        Equaliser eq;
        eq.prepare (c.rate);
        eq.update (settings, c.console, neutralTolerances());
        // dipActive must be true exactly where the table gives a dip, so never for Digital
        // shelves.
        EXPECT_EQ (eq.dipActive (c.band), c.dipGain != 0.0) << c.name;
        const auto h = impulseThrough (eq, 1 << 16);

        Biquad shelf, dip;
        if (c.band == 0)
            shelf.setLowShelf (c.rate, c.frequency, c.slope, c.gain);
        else
            shelf.setHighShelf (c.rate, c.frequency, c.slope, c.gain);
        if (c.dipGain != 0.0)
            dip.setPeaking (c.rate, c.dipFrequency, c.dipQ, c.dipGain);

        // 24 log-spaced points from 20 Hz up to the top logFrequencies allows.
        for (const double f : logFrequencies (c.rate, 24))
            EXPECT_NEAR (responseOfImpulse (h.left, f, c.rate), shelf.magnitudeDb (c.rate, f) + dip.magnitudeDb (c.rate, f), 0.01)
                << c.name << ", " << f << " Hz";
    }
}

TEST (EqualiserTest, BandsAtOneHundredthOfADbCostNothing)
{
    for (const auto& console : { digital(), analogue (0, 5), analogue (2, 6) })
    {
        EqSettings settings;
        // ±0.01 dB are below the switch-on point, so every band, and every Analogue dip, must
        // count as off.
        settings.eqGain = { 0.01f, -0.01f, 0.0f, 0.01f };
        Equaliser eq;
        eq.prepare (48000.0);
        eq.update (settings, console, tolerancesFor (console));
        for (int b = 0; b < Equaliser::numBands; ++b)
        {
            EXPECT_FALSE (eq.bandActive (b));
            EXPECT_FALSE (eq.dipActive (b));
        }
        const auto inLeft = noise (4096, 0.8f, 7), inRight = noise (4096, 0.8f, 8);
        auto left = inLeft, right = inRight;
        eq.process (left.data(), right.data(), 4096);
        // Bit-exact output, with channel tolerances applied in the Analogue cases.
        EXPECT_EQ (left, inLeft);
        EXPECT_EQ (right, inRight);
        // An exact 0.0 dB from the curve function as well.
        EXPECT_EQ (eqResponseDb (48000.0, settings, console, tolerancesFor (console), 100.0), 0.0);
    }
}

TEST (EqualiserTest, ABandSwitchedOnStartsFromClearedState)
{
    const double rate = 48000.0;
    const auto console = analogue (0, 12);
    const auto t = tolerancesFor (console);
    EqSettings loud = flatEq();
    loud.eqGain[0] = 12.0f;
    loud.eqFreq[0] = 60.0f;

    Equaliser eq;
    eq.prepare (rate);
    eq.update (loud, console, t);
    auto left = noise (4800, 1.0f, 9), right = noise (4800, 1.0f, 10);
    eq.process (left.data(), right.data(), 4800);

    EqSettings quiet = loud;
    quiet.eqGain[0] = 0.0f; // off: its state is left as it was
    eq.update (quiet, console, t);
    EXPECT_FALSE (eq.bandActive (0));

    EqSettings barely = loud;
    // 0.02 dB is above the ±0.01 dB that count as off, so the band returns, and as a British low
    // shelf it brings its dip along.
    barely.eqGain[0] = 0.02f;
    eq.update (barely, console, t);
    ASSERT_TRUE (eq.bandActive (0));
    ASSERT_TRUE (eq.dipActive (0));

    // From cleared state the band processes exactly as a freshly prepared one.
    Equaliser fresh;
    fresh.prepare (rate);
    fresh.update (barely, console, t);
    // Left and right get different noise, so both channels' state is compared.
    auto a = noise (2048, 0.5f, 11), b = a;
    auto a2 = noise (2048, 0.5f, 12), b2 = a2;
    eq.process (a.data(), a2.data(), 2048);
    fresh.process (b.data(), b2.data(), 2048);
    // Exact equality holds only if switching the band back on cleared what the loud noise left in
    // it.
    EXPECT_EQ (a, b);
    EXPECT_EQ (a2, b2);
}

TEST (EqualiserTest, ChangingABandKeepsItRunningWithoutAReset)
{
    // A gain move on an active band must not restart its filter (that would click):
    // the running equaliser and one reset at the change differ right after it.
    const double rate = 48000.0;
    EqSettings settings = flatEq();
    settings.eqFreq[0] = 80.0f;
    settings.eqGain[0] = 9.0f;
    Equaliser running, restarted;
    // Both equalisers get the same history: 0.1 s of an 80 Hz sine through a 9 dB low band.
    for (auto* eq : { &running, &restarted })
    {
        eq->prepare (rate);
        eq->update (settings, digital(), neutralTolerances());
        auto l = sine (80.0, rate, 4800, 0.5f), r = l;
        eq->process (l.data(), r.data(), 4800);
    }
    settings.eqGain[0] = 9.5f;
    running.update (settings, digital(), neutralTolerances());
    restarted.update (settings, digital(), neutralTolerances());
    // A reset after the update gives the state a restart would leave.
    restarted.reset();
    // 64 samples of silence: any output is stored energy ringing out.
    auto l1 = std::vector<float> (64, 0.0f), r1 = l1, l2 = l1, r2 = l1;
    running.process (l1.data(), r1.data(), 64);
    restarted.process (l2.data(), r2.data(), 64);
    EXPECT_GT (test::peakAbs (l1), 1.0e-3); // still ringing from before the change
    EXPECT_EQ (test::peakAbs (l2), 0.0);
}

//==============================================================================
// EQ keying in the engine

TEST (EqKeyingTest, TheEqLeavesTheAudioPathWhileItKeysADynamicsModule)
{
    struct Case
    {
        const char* name;
        std::function<void (StripSettings&)> apply;
        bool keying;
    };
    // Keying is expected only when the module keyed by the EQ is on and its key source is Eq.
    const Case cases[] = {
        { "gate keyed by the EQ", [] (StripSettings& s) { s.gate.on = true; s.gate.key = KeySource::Eq; }, true },
        { "compressor keyed by the EQ",
          [] (StripSettings& s)
          {
              s.comp.on = true;
              s.comp.key = KeySource::Eq;
              s.comp.ratio = 1.0f; // no gain change: the audio path shows only the EQ
              s.comp.threshold = 0.0f;
          },
          true },
        { "gate off", [] (StripSettings& s) { s.gate.key = KeySource::Eq; }, false },
        { "gate on with its own key", [] (StripSettings& s) { s.gate.on = true; }, false },
        { "gate on with the external key",
          [] (StripSettings& s)
          {
              s.gate.on = true;
              s.gate.key = KeySource::External;
          },
          false },
    };

    for (const auto& c : cases)
    {
        StripSettings s;
        s.eq.eqFreq[1] = 1000.0f;
        s.eq.eqGain[1] = 12.0f;
        s.eq.eqQ[1] = 1.0f;
        c.apply (s);

        StripEngine engine;
        test::prepareEngine (engine, s, 48000.0, 512);
        // Half a second at 48 kHz; the second half is measured.
        auto left = sine (1000.0, 48000.0, 24000, 0.1f), right = left;
        test::runEngine (engine, left, right, 512);
        EXPECT_EQ (engine.report().eqKeying, c.keying) << c.name;
        // Adding 20 dB undoes the 0.1 amplitude. A keying EQ leaves the tone at 0 dB, and an EQ in
        // the audio path adds its 12 dB at 1 kHz.
        const double gain = toneDb (left, 1000.0, 48000.0, 12000, 24000) + 20.0;
        EXPECT_NEAR (gain, c.keying ? 0.0 : 12.0, 0.05) << c.name;
    }
}

// The key EQ really shapes what the dynamics hear: a band boosted in the EQ makes
// the gate open and the compressor act on a tone their own input leaves alone,
// while the audio itself passes without the boost.
TEST (EqKeyingTest, TheEqShapedKeyDrivesTheGateAndTheCompressor)
{
    struct Case
    {
        const char* name;
        KeySource key;
        bool gate;
        double expectedGainDb; // output level of the tone relative to the input
    };
    // For the gate, the EQ key hears -40 + 18 = -22 dB, above the -30 dB threshold. For the
    // compressor, 4:1 keeps a quarter of the 7 dB overshoot, so 7 × 3/4 = 5.25 dB come off.
    const Case cases[] = {
        // A -40 dBFS tone under a -30 dB threshold: on its own key the gate (first in the chain)
        // closes by its 40 dB range and the EQ after it adds 18 dB; keyed by the EQ it opens
        // and the audio stays flat.
        { "gate, own key", KeySource::Internal, true, 18.0 - 40.0 },
        { "gate, EQ key", KeySource::Eq, true, 0.0 },
        // A -25 dBFS tone against a -20 dB threshold at 4:1: on its own key the compressor
        // leaves it alone and the EQ adds 12 dB; the EQ key reads it 12 dB louder, 7 dB
        // over, so 5.25 dB come off a flat audio path.
        { "compressor, own key", KeySource::Internal, false, 12.0 },
        { "compressor, EQ key", KeySource::Eq, false, -5.25 },
    };

    for (const auto& c : cases)
    {
        StripSettings s;
        s.eq.eqFreq[1] = 1000.0f;
        s.eq.eqQ[1] = 1.0f;
        float amplitude;
        if (c.gate)
        {
            s.eq.eqGain[1] = 18.0f;
            s.gate.on = true;
            s.gate.threshold = -30.0f;
            s.gate.key = c.key;
            amplitude = 0.01f * std::sqrt (2.0f); // -40 dBFS RMS, -37 dBFS peak
        }
        else
        {
            s.eq.eqGain[1] = 12.0f;
            s.comp.on = true;
            s.comp.threshold = -20.0f;
            s.comp.ratio = 4.0f;
            // A hard knee, so the overshoot maps straight to 5.25 dB without knee rounding.
            s.comp.knee = 0.0f;
            s.comp.key = c.key;
            amplitude = std::pow (10.0f, -25.0f / 20.0f); // peak -25 dBFS, read by the peak detector
        }

        StripEngine engine;
        test::prepareEngine (engine, s, 48000.0, 512);
        auto left = sine (1000.0, 48000.0, 48000, amplitude), right = left;
        // inputDb comes from the sine's amplitude and toneDb gives a component's amplitude, so the
        // gain compares like with like.
        const double inputDb = 20.0 * std::log10 (amplitude);
        test::runEngine (engine, left, right, 512);
        const double gain = toneDb (left, 1000.0, 48000.0, 24000, 48000) - inputDb;
        // The gate cases get 0.5 dB of tolerance and the compressor cases 0.4 dB.
        EXPECT_NEAR (gain, c.expectedGainDb, c.gate ? 0.5 : 0.4) << c.name;
        EXPECT_EQ (engine.report().eqKeying, c.key == KeySource::Eq) << c.name;
    }
}

TEST (EqKeyingTest, SwitchingTheGateOffBringsBackTheUpdatedEq)
{
    StripSettings s;
    s.eq.eqFreq[1] = 1000.0f;
    s.eq.eqGain[1] = 12.0f;
    s.eq.eqQ[1] = 1.0f;
    s.gate.on = true;
    s.gate.key = KeySource::Eq;
    StripEngine engine;
    // Blocks of 480 samples here rather than 512.
    test::prepareEngine (engine, s, 48000.0, 480);

    // Each run feeds a new half-second sine and measures its second half. The engine keeps its
    // state between runs, so every settings change is heard only after it has settled.
    auto run = [&engine] (int length)
    {
        auto left = sine (1000.0, 48000.0, length, 0.1f), right = left;
        test::runEngine (engine, left, right, 480);
        return toneDb (left, 1000.0, 48000.0, length / 2, length) + 20.0;
    };

    EXPECT_NEAR (run (24000), 0.0, 0.05);
    EXPECT_TRUE (engine.report().eqKeying);

    // Changed while keying: the audio-path EQ is still updated.
    s.eq.eqGain[1] = -6.0f;
    // While the EQ keys the gate the audio stays flat; the new -6 dB must show once the gate is
    // switched off below.
    engine.updateSettings (s);
    EXPECT_NEAR (run (24000), 0.0, 0.05);

    s.gate.on = false;
    engine.updateSettings (s);
    EXPECT_NEAR (run (24000), -6.0, 0.05);
    EXPECT_FALSE (engine.report().eqKeying);

    // With the EQ off the key falls back to the gate's own input: nothing keys, nothing shapes.
    s.gate.on = true;
    s.eq.on = false;
    engine.updateSettings (s);
    // 0 dB means the EQ shapes nothing and the gate leaves the -20 dBFS tone at full level.
    EXPECT_NEAR (run (24000), 0.0, 0.05);
    EXPECT_FALSE (engine.report().eqKeying);
}

//==============================================================================
// Bad input

TEST (FilterEqRobustnessTest, ClampedAndAbsurdSettingsStayStableAtEveryRate)
{
    struct Band
    {
        float frequency, gain, q;
    };
    // 8 rates × 6 consoles × 12 bands × 2 band shapes: 1152 combinations in all.
    const double rates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    // analogue (3) and analogue (-1) take channel 1; -1 is a negative console type.
    const ConsoleSettings consoles[] = { digital(), analogue (0, 1), analogue (1, 36), analogue (2, 72), analogue (3), analogue (-1) };

    for (const double rate : rates)
    {
        // Built per rate so the 0.45, 0.49 and 0.5 fs entries track the rate. The others are zero,
        // negative, huge, tiny, NaN or infinite frequency, gain and Q.
        const Band bands[] = {
            { 10.0f, 18.0f, 6.0f },
            { 0.0f, -18.0f, 0.3f },
            { -5.0f, 18.0f, 0.0f },
            { (float) (0.45 * rate), 18.0f, 6.0f },
            { (float) (0.49 * rate), -18.0f, 0.1f },
            { (float) (0.5 * rate), 18.0f, 1.0f },
            { 1.0e7f, 1000.0f, 1.0e9f },
            { 20.0f, -1000.0f, 1.0e-9f },
            { nan, nan, nan },
            { inf, inf, inf },
            { -inf, -inf, -inf },
            { 1000.0f, 12.0f, -4.0f },
        };

        for (const auto& console : consoles)
        {
            for (const auto& band : bands)
            {
                for (const bool bells : { false, true })
                {
                    EqSettings settings;
                    settings.lfBell = settings.hfBell = bells;
                    // All four bands get the same values.
                    settings.eqFreq.fill (band.frequency);
                    settings.eqGain.fill (band.gain);
                    settings.eqQ.fill (band.q);
                    const auto t = tolerancesFor (console);

                    Equaliser eq;
                    eq.prepare (rate);
                    eq.update (settings, console, t);
                    PassFilters filters;
                    filters.prepare (rate);
                    // Both pass-filter corners are set to the band's frequency, so the same bad
                    // values reach the pass filters.
                    filters.update (band.frequency, band.frequency, console, t);

                    auto left = noise (4096, 0.5f, 13), right = noise (4096, 0.5f, 14);
                    // The equaliser's output feeds the pass filters, so the check covers both in
                    // series.
                    eq.process (left.data(), right.data(), 4096);
                    filters.process (left.data(), right.data(), 4096);
                    const std::string where = std::to_string (rate) + " Hz, type " + std::to_string (console.consoleType)
                                            + ", band " + std::to_string (band.frequency) + "/" + std::to_string (band.gain)
                                            + "/" + std::to_string (band.q);
                    // ASSERT stops this test at the first non-finite sample instead of reporting
                    // thousands.
                    for (size_t i = 0; i < left.size(); ++i)
                        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << where;
                    // Four bands of at most 48 dB each on a signal of 0.5.
                    EXPECT_LT (std::max (test::peakAbs (left), test::peakAbs (right)), 1.0e10) << where;

                    // Both curve functions must stay finite at 20 Hz, 1 kHz and 0.45 fs.
                    for (const double f : { 20.0, 1000.0, 0.45 * rate })
                    {
                        EXPECT_TRUE (std::isfinite (eqResponseDb (rate, settings, console, t, f))) << where;
                        EXPECT_TRUE (std::isfinite (filters.responseDb (f))) << where;
                    }
                }
            }
        }
    }
}

} // namespace orvane
