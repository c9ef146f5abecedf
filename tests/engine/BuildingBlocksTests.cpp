/*
 * Tests the building blocks beneath the strip: parsing, formatting, packing and naming of the
 * six-module order; the per-channel console tolerance record and the generator behind it; and the
 * DSP core's level conversions, one-pole smoother, delay line and biquad designs. Every test
 * builds its own objects and keeps no state between tests. The checks compare outputs against
 * closed-form values, or compare two paths that must agree, such as the per-sample and block forms
 * of the delay line or a biquad's magnitude formula and a processed sine.
 */
#include "ConsoleTolerances.h"
#include "DspCore.h"
#include "EngineTestUtils.h"
#include "StripTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace orvane
{

TEST (ModuleOrderTest, ParseRejectsEveryMalformedText)
{
    // Parsing reports no failure: any text it rejects yields the default order, so the default is
    // the expected value for every case.
    const auto expected = defaultOrder();
    // The cases are: the default text itself (valid, and equal to the default anyway), too short,
    // a repeated digit, too long, a letter, empty, a digit out of range, and an embedded space.
    for (const char* text : { "012345", "01234", "012344", "0123456", "01a345", "", "512346", "0 1234" })
        EXPECT_EQ (parseOrder (text), expected) << text;
    EXPECT_EQ (parseOrder ((const char*) nullptr), expected);
    // The sixth character is a NUL, so the text is rejected whether it is read as six characters
    // or cut short at the NUL.
    EXPECT_EQ (parseOrder (std::string ("01234\0", 6)), expected);
    EXPECT_EQ (formatOrder (parseOrder ("543210")), "543210");
    EXPECT_EQ (formatOrder (defaultOrder()), "012345");
}

TEST (ModuleOrderTest, PackingRoundTripsEveryPermutation)
{
    // Only a value with bit 31 set unpacks to a real order, so zero and positive values both give
    // the default.
    EXPECT_EQ (unpackOrder (0), defaultOrder());
    EXPECT_EQ (unpackOrder (12345), defaultOrder()); // bit 31 clear

    // std::next_permutation starts from the ascending digits and returns false after the last
    // arrangement, so the loop visits all 6! = 720 orders once each.
    std::array<int, 6> digits { 0, 1, 2, 3, 4, 5 };
    int permutations = 0;
    do
    {
        ModuleOrder order;
        for (size_t i = 0; i < 6; ++i)
            order[i] = (ModuleId) digits[i];
        const auto packed = packOrder (order);
        // A packed order must be negative, that is with the sign bit set, so that it can never be
        // confused with zero or positive values, which unpack to the default.
        ASSERT_LT (packed, 0);
        ASSERT_EQ (unpackOrder (packed), order);
        ++permutations;
    } while (std::next_permutation (digits.begin(), digits.end()));
    EXPECT_EQ (permutations, 720);
}

TEST (ModuleOrderTest, NamesOfModules)
{
    EXPECT_STREQ (moduleName (ModuleId::Gate), "GATE");
    EXPECT_STREQ (moduleName (ModuleId::Transient), "TRANSIENT");
    EXPECT_STREQ (moduleName (ModuleId::Comp), "COMP");
    EXPECT_STREQ (moduleName (ModuleId::Eq), "EQ");
    EXPECT_STREQ (moduleName (ModuleId::DeEss), "DE-ESS");
    EXPECT_STREQ (moduleName (ModuleId::Drive), "DRIVE");
    // An id past the last module yields an empty name rather than failing.
    EXPECT_STREQ (moduleName ((ModuleId) 6), "");
}

TEST (ConsoleTolerancesTest, DeterministicPerChannelAndWithinBounds)
{
    EXPECT_EQ (makeTolerances (7), makeTolerances (7));
    EXPECT_NE (makeTolerances (1), makeTolerances (2));
    // Channel numbers below 1, whether zero or negative, give the same record as channel 1.
    EXPECT_EQ (makeTolerances (0), makeTolerances (1));
    EXPECT_EQ (makeTolerances (-5), makeTolerances (1));

    // More than 60 distinct thresholds over 72 channels shows that the draws spread out rather
    // than repeating a few values.
    std::set<float> distinctThresholds;
    for (int channel = 1; channel <= 72; ++channel)
    {
        const auto t = makeTolerances (channel);
        // Eight EQ bands, then the two sides. Each field stays within its bound around the neutral
        // value: frequency ±3 %, EQ gain ±0.4 dB, Q ±5 %, filters ±4 %, balance ±0.08 dB,
        // harmonics ±15 %.
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_LE (std::abs (t.eqFreqMul[(size_t) i] - 1.0f), 0.03f);
            EXPECT_LE (std::abs (t.eqGainDb[(size_t) i]), 0.4f);
            EXPECT_LE (std::abs (t.eqQMul[(size_t) i] - 1.0f), 0.05f);
        }
        for (size_t side = 0; side < 2; ++side)
        {
            EXPECT_LE (std::abs (t.filterFreqMul[side] - 1.0f), 0.04f);
            EXPECT_LE (std::abs (t.balanceDb[side]), 0.08f);
            EXPECT_LE (std::abs (t.harmonicMul[side] - 1.0f), 0.15f);
        }
        EXPECT_LE (std::abs (t.thresholdDb), 0.4f);
        distinctThresholds.insert (t.thresholdDb);
    }
    EXPECT_GT (distinctThresholds.size(), 60u);
}

TEST (ConsoleTolerancesTest, FirstDrawFollowsTheGenerator)
{
    // Channel 1: seed 0x7F4A7C15 - 0x61C88647, eight discarded steps, then eqFreqMul of band 0 left.
    std::uint32_t state = 0x7F4A7C15u - 0x61C88647u;
    for (int i = 0; i < 8; ++i)
        xorshift32 (state);
    // The ninth generator output becomes u and is scaled as 1 + (2u − 1)·0.03, so u running from 0
    // to 1 maps onto 0.97 to 1.03.
    const float u = unitFromXorshift (xorshift32 (state));
    EXPECT_FLOAT_EQ (makeTolerances (1).eqFreqMul[0], 1.0f + (2.0f * u - 1.0f) * 0.03f);
}

TEST (ConsoleTolerancesTest, NeutralRecord)
{
    // The neutral record holds the identity of each field: 1 for the multipliers and 0 for the dB
    // offsets.
    const auto t = neutralTolerances();
    for (float v : t.eqFreqMul) EXPECT_EQ (v, 1.0f);
    for (float v : t.eqGainDb) EXPECT_EQ (v, 0.0f);
    for (float v : t.eqQMul) EXPECT_EQ (v, 1.0f);
    for (float v : t.filterFreqMul) EXPECT_EQ (v, 1.0f);
    for (float v : t.balanceDb) EXPECT_EQ (v, 0.0f);
    for (float v : t.harmonicMul) EXPECT_EQ (v, 1.0f);
    EXPECT_EQ (t.thresholdDb, 0.0f);
}

TEST (DspCoreTest, LevelConversionsFloorAtMinus120)
{
    // −120 dB is the floor, and at or below it the gain is exactly zero. Just above it, −119 dB
    // gives 10^(−119/20) ≈ 1.122e-6.
    EXPECT_EQ (dbToGain (-120.0f), 0.0f);
    EXPECT_EQ (dbToGain (-130.0f), 0.0f);
    EXPECT_NEAR (dbToGain (-119.0f), 1.122e-6f, 1e-8f);
    EXPECT_FLOAT_EQ (dbToGain (0.0f), 1.0f);
    EXPECT_NEAR (dbToGain (6.0f), 1.99526f, 1e-5f);
    // 1e-6 is −120 dB. Zero and NaN have no finite level, so they also return the floor instead of
    // −inf or NaN.
    EXPECT_EQ (gainToDb (1.0e-6f), -120.0f);
    EXPECT_EQ (gainToDb (0.0f), -120.0f);
    EXPECT_EQ (gainToDb (std::nanf ("")), -120.0f);
    EXPECT_NEAR (gainToDb (0.5f), -6.0206f, 1e-4f);
    EXPECT_NEAR (meanSquareToDb (0.0), -120.0f, 1e-4f);
    // A zero time gives coefficient 0, which means an immediate change. 20 ms at 48 kHz is 960
    // samples, hence exp(−1/960).
    EXPECT_EQ (timeCoefficient (0.0, 48000.0), 0.0f);
    EXPECT_NEAR (timeCoefficient (20.0, 48000.0), std::exp (-1.0 / 960.0), 1e-7);
}

TEST (DspCoreTest, OnePoleReachesItsTargetExactly)
{
    // 20 ms at 384 kHz: each step near the target is below float resolution.
    for (const float target : { 1.0f, -1.0f, 0.37f, 2.0f })
    {
        // The coefficient is exp(−1/7680). One second is 384000 samples, which is 50 time
        // constants, so the smoother must land exactly on the target rather than stall one float
        // step short of it.
        OnePole smoother { 0.0f, timeCoefficient (20.0, 384000.0) };
        for (int i = 0; i < 384000; ++i)
            smoother.next (target);
        EXPECT_EQ (smoother.value, target);
    }
}

TEST (DspCoreTest, DelayLineDelaysByItsSetting)
{
    DelayLine line;
    // The input is i + 1, so output i is input i − 15, that is i − 14, and the first 15 outputs
    // are the line's cleared zeros.
    line.setDelay (15);
    line.clear();
    std::vector<float> out;
    for (int i = 0; i < 40; ++i)
        out.push_back (line.process ((float) (i + 1)));
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (out[(size_t) i], 0.0f);
    for (int i = 15; i < 40; ++i)
        EXPECT_EQ (out[(size_t) i], (float) (i - 14));

    // Without setDelay the line passes its input straight through.
    DelayLine none;
    EXPECT_EQ (none.process (3.5f), 3.5f);
}

// The block form must give exactly what the per-sample form gives, across blocks
// shorter and longer than the delay and the ring, in place or not.
TEST (DspCoreTest, DelayLineBlocksEqualSamples)
{
    const auto input = test::noise (700, 0.8f, 5);
    for (const int delay : { 0, 1, 15, 31 })
        for (const int block : { 1, 3, 15, 16, 31, 32, 33, 64, 300 })
            for (const bool inPlace : { false, true })
            {
                // The line fed one sample at a time is the reference, and the other gets the same
                // input in blocks.
                DelayLine single, blocked;
                single.setDelay (delay);
                blocked.setDelay (delay);
                std::vector<float> expected, got (input.size());
                for (const float x : input)
                    expected.push_back (single.process (x));
                std::vector<float> work = input;
                for (size_t start = 0; start < input.size(); start += (size_t) block)
                {
                    // The last block may be short: 700 samples in blocks of 300 gives 300, 300 and
                    // 100.
                    const int n = (int) std::min ((size_t) block, input.size() - start);
                    // In place, the same pointer is both input and output, so the block form must
                    // read each sample before it writes over it.
                    blocked.processBlock (work.data() + start, inPlace ? work.data() + start : got.data() + start, n);
                }
                EXPECT_EQ (inPlace ? work : got, expected) << "delay " << delay << " block " << block;
            }
}

TEST (DspCoreTest, BiquadMagnitudeAgreesWithProcessedSine)
{
    struct Case
    {
        const char* name;
        std::function<void (Biquad&)> design;
        double frequency;
    };
    const double fs = 48000.0;
    const Case cases[] = {
        { "peak +12 @1k", [fs] (Biquad& b) { b.setPeaking (fs, 1000.0, 1.0, 12.0); }, 1000.0 },
        { "peak -6 @1k, 1.5k", [fs] (Biquad& b) { b.setPeaking (fs, 1000.0, 2.0, -6.0); }, 1500.0 },
        { "low shelf +6, 50 Hz", [fs] (Biquad& b) { b.setLowShelf (fs, 200.0, 1.0, 6.0); }, 50.0 },
        { "high shelf -4, 8k", [fs] (Biquad& b) { b.setHighShelf (fs, 3000.0, 1.0, -4.0); }, 8000.0 },
        { "low-pass 2k at 4k", [fs] (Biquad& b) { b.setLowPass (fs, 2000.0, 0.707); }, 4000.0 },
        { "high-pass 200 at 100", [fs] (Biquad& b) { b.setHighPass (fs, 200.0, 0.707); }, 100.0 },
        { "first-order HP 100 at 50", [fs] (Biquad& b) { b.setFirstOrderHighPass (fs, 100.0); }, 50.0 },
        { "first-order LP 5k at 10k", [fs] (Biquad& b) { b.setFirstOrderLowPass (fs, 5000.0); }, 10000.0 },
    };

    for (const auto& c : cases)
    {
        Biquad b;
        c.design (b);
        // One second of sine at amplitude 0.5 goes through the filter in place.
        auto x = test::sine (c.frequency, fs, 48000, 0.5f);
        for (auto& v : x)
            v = b.process (v);
        // The tone is measured on samples 24000 to 48000, once the filter's start-up transient has
        // passed. Subtracting the input level, 20·log10(0.5) ≈ −6.02 dB, leaves the filter's own
        // gain.
        const double measured = test::toneDb (x, c.frequency, fs, 24000, 48000) - 20.0 * std::log10 (0.5);
        EXPECT_NEAR (measured, b.magnitudeDb (fs, c.frequency), 0.05) << c.name;
    }

    Biquad peak;
    peak.setPeaking (fs, 1000.0, 1.0, 12.0);
    // At its centre frequency a peaking design's magnitude equals its gain setting.
    EXPECT_NEAR (peak.magnitudeDb (fs, 1000.0), 12.0, 1e-9);
}

TEST (DspCoreTest, DesignFrequenciesAreClamped)
{
    // Design frequencies clamp to between 10 Hz and 0.49·fs, which is 23520 Hz at 48 kHz. NaN also
    // clamps to 10 Hz.
    EXPECT_EQ (clampDesignFrequency (5.0, 48000.0), 10.0);
    EXPECT_EQ (clampDesignFrequency (std::nan (""), 48000.0), 10.0);
    EXPECT_EQ (clampDesignFrequency (30000.0, 48000.0), 0.49 * 48000.0);

    // A design at or beyond Nyquist stays stable and finite.
    Biquad b;
    // 40 kHz lies beyond the 24 kHz Nyquist limit, and the Q and gain are extreme. The clamp moves
    // the design to 23520 Hz, and every output of full-scale noise must stay finite.
    b.setPeaking (48000.0, 40000.0, 0.1, 18.0);
    auto x = test::noise (4800, 1.0f);
    for (auto& v : x)
    {
        v = b.process (v);
        ASSERT_TRUE (std::isfinite (v));
    }
}

} // namespace orvane
