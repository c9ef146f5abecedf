#include "EngineTestUtils.h"
#include "TransientShaper.h"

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

    TransientSettings shaper (float attack, float sustain, float speedMs = 20.0f, float mix = 1.0f)
    {
        TransientSettings s;
        s.on = true;
        s.attack = attack;
        s.sustain = sustain;
        s.speed = speedMs;
        s.mix = mix;
        return s;
    }

    void prepareShaper (TransientShaper& module, const TransientSettings& settings, double sampleRate = fs)
    {
        module.update (settings);
        module.prepare (sampleRate);
    }

    // Runs the same signal on both channels in blocks of 128; returns the left output.
    // transientDb of every run is gathered into largest (the value of largest magnitude).
    std::vector<float> run (TransientShaper& module, const std::vector<float>& input, float* largest = nullptr)
    {
        auto left = input, right = input;
        float extreme = 0.0f;
        for (size_t start = 0; start < input.size(); start += 128)
        {
            const int n = (int) std::min<size_t> (128, input.size() - start);
            module.process (left.data() + start, right.data() + start, n);
            if (std::abs (module.transientDb()) > std::abs (extreme))
                extreme = module.transientDb();
        }
        EXPECT_EQ (left, right);
        if (largest != nullptr)
            *largest = extreme;
        return left;
    }

    // A 180 Hz tone at bed level that rises by riseDb within 1 ms at onset and
    // decays back towards the bed with a 60 ms time constant: a synthetic drum hit.
    std::vector<float> drumHit (int length, int onset, float bed, float riseDb)
    {
        const float peak = bed * std::pow (10.0f, riseDb / 20.0f);
        const int ramp = (int) (0.001 * fs);
        std::vector<float> x ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            float envelope = bed;
            if (i >= onset && i < onset + ramp)
                envelope = bed + (peak - bed) * (float) (i - onset) / (float) ramp;
            else if (i >= onset + ramp)
                envelope = bed + (peak - bed) * (float) std::exp (-(i - onset - ramp) / (0.06 * fs));
            x[(size_t) i] = envelope * (float) std::sin (2.0 * pi * 180.0 * i / fs);
        }
        return x;
    }

    // Applied gain in dB, sample by sample, where the input is large enough to read it.
    std::vector<double> appliedGainDb (const std::vector<float>& in, const std::vector<float>& out)
    {
        std::vector<double> gain (in.size(), std::numeric_limits<double>::quiet_NaN());
        for (size_t i = 0; i < in.size(); ++i)
            if (std::abs (in[i]) > 1.0e-4f)
                gain[i] = 20.0 * std::log10 (std::abs ((double) out[i] / in[i]));
        return gain;
    }

    double maxIn (const std::vector<double>& x, int from, int to)
    {
        double best = -1000.0;
        for (int i = from; i < to; ++i)
            if (! std::isnan (x[(size_t) i]))
                best = std::max (best, x[(size_t) i]);
        return best;
    }

    double minIn (const std::vector<double>& x, int from, int to)
    {
        double best = 1000.0;
        for (int i = from; i < to; ++i)
            if (! std::isnan (x[(size_t) i]))
                best = std::min (best, x[(size_t) i]);
        return best;
    }

    std::vector<float> steps (const std::vector<std::pair<int, float>>& segments)
    {
        std::vector<float> x;
        for (const auto& [length, level] : segments)
            x.insert (x.end(), (size_t) length, level);
        return x;
    }
} // namespace

TEST (TransientShaperTest, ZeroAttackAndSustainIsExactlyUnity)
{
    const auto in = drumHit (24000, 4800, 0.05f, 12.0f);
    for (const float speed : { 2.0f, 20.0f, 100.0f })
    {
        TransientShaper module;
        prepareShaper (module, shaper (0.0f, 0.0f, speed));
        float largest = 1.0f;
        EXPECT_EQ (run (module, in, &largest), in);
        EXPECT_EQ (largest, 0.0f);
    }
}

TEST (TransientShaperTest, AttackBoostsOrCutsTheOnsetOfAHitByUpToEighteenDb)
{
    struct Case
    {
        float attack, riseDb;
        double lowest, highest; // range of the largest gain on the onset
    };
    // A 12 dB hit gets 1.5 dB per dB of transient, a little less than 18 dB because the
    // speed envelope catches up during the 1 ms rise; a 24 dB hit reaches the 18 dB limit.
    const Case cases[] = {
        { 1.0f, 12.0f, 15.5, 18.0 },
        { 1.0f, 24.0f, 17.95, 18.0 },
        { -1.0f, 12.0f, -18.0, -15.5 },
        { -1.0f, 24.0f, -18.0, -17.95 },
    };
    const int onset = 9600;
    const int window = (int) (0.01 * fs);
    for (const auto& c : cases)
    {
        const auto in = drumHit (24000, onset, 0.01f, c.riseDb);
        TransientShaper module;
        prepareShaper (module, shaper (c.attack, 0.0f));
        float largest = 0.0f;
        const auto out = run (module, in, &largest);
        const auto gain = appliedGainDb (in, out);

        const bool boost = c.attack > 0.0f;
        const double onsetGain = boost ? maxIn (gain, onset, onset + window) : minIn (gain, onset, onset + window);
        EXPECT_GE (onsetGain, c.lowest - 1.0e-3) << c.attack << ", " << c.riseDb << " dB";
        EXPECT_LE (onsetGain, c.highest + 1.0e-3) << c.attack << ", " << c.riseDb << " dB";
        EXPECT_LE (maxIn (gain, 0, (int) gain.size()), 18.0 + 1.0e-3);
        EXPECT_GE (minIn (gain, 0, (int) gain.size()), -18.0 - 1.0e-3);
        EXPECT_LE (std::abs (largest), 18.0f);

        // Once the hit has decayed into the steady tone the onset gain has gone.
        const double settled = boost ? maxIn (gain, 22000, 24000) : minIn (gain, 22000, 24000);
        EXPECT_LT (std::abs (settled), 0.5 * std::abs (onsetGain)) << c.attack << ", " << c.riseDb << " dB";
    }
}

// After a step down of a DC level the three envelopes are known exactly: the
// fast and speed envelopes both release over 40 ms (so no transient is seen)
// and the sustain envelope over 250 ms. The gain must follow
// 1.2 x sustain x (sustain level - fast level), limited to 18 dB, through the 1 ms / 0.1 ms smoother.
TEST (TransientShaperTest, SustainGainFollowsTheDecayBelowTheHeldLevel)
{
    struct Case
    {
        float sustain, stepDb;
    };
    const float before = 0.5f;
    const int settle = 24000, decay = 24000;
    for (const auto c : { Case { 1.0f, 12.0f }, Case { -0.5f, 12.0f }, Case { 1.0f, 30.0f } })
    {
        const float after = before * std::pow (10.0f, -c.stepDb / 20.0f);
        const auto in = steps ({ { settle, before }, { decay, after } });
        TransientShaper module;
        prepareShaper (module, shaper (0.0f, c.sustain));
        const auto out = run (module, in);

        const double fastRelease = std::exp (-1.0 / (0.04 * fs));
        const double sustainRelease = std::exp (-1.0 / (0.25 * fs));
        const double rise = std::exp (-1.0 / (0.001 * fs)), fall = std::exp (-1.0 / (0.0001 * fs));
        double state = 0.0, largestTarget = 0.0;
        for (int k = 1; k <= decay; ++k)
        {
            const double fast = after + (before - after) * std::pow (fastRelease, k);
            const double held = after + (before - after) * std::pow (sustainRelease, k);
            const double target = std::clamp (1.2 * c.sustain * 20.0 * std::log10 (held / fast), -18.0, 18.0);
            state = (state - target) * (target < state ? fall : rise) + target;
            largestTarget = std::max (largestTarget, std::abs (target));

            const size_t i = (size_t) (settle + k - 1);
            const double applied = 20.0 * std::log10 (out[i] / in[i]);
            ASSERT_NEAR (applied, state, 0.02) << "sustain " << c.sustain << ", step " << c.stepDb << " dB, sample " << k;
        }
        if (c.stepDb > 20.0f)
        {
            EXPECT_EQ (largestTarget, 18.0); // the limit is reached
        }
        else
        {
            EXPECT_GT (largestTarget, 4.0);
        }
    }
}

TEST (TransientShaperTest, SustainAddsNothingWhileATenDbTransientIsUnderWay)
{
    // A held level decays fast (sustain lifts it), then jumps to a level about 20 dB above
    // the fast envelope but still 11 dB below the held one: without the fade-out during
    // a transient of 10 dB or more the sustain term would add about 13 dB there.
    const int decayStart = 24000, jump = decayStart + 9600;
    std::vector<float> in ((size_t) jump + 9600);
    for (size_t i = 0; i < in.size(); ++i)
    {
        if ((int) i < decayStart)
            in[i] = 0.1f;
        else if ((int) i < jump)
            in[i] = 0.1f * (float) std::exp (-((int) i - decayStart) / (0.02 * fs));
        else
            in[i] = 0.0134f;
    }
    TransientShaper module;
    prepareShaper (module, shaper (0.0f, 1.0f));
    const auto out = run (module, in);
    const auto gain = appliedGainDb (in, out);

    EXPECT_GT (maxIn (gain, decayStart + 2400, decayStart + 4800), 5.0); // the decay is lifted
    const int settleTime = (int) (0.001 * fs);                           // the 0.1 ms fall is over
    EXPECT_LT (maxIn (gain, jump + settleTime, jump + 3 * settleTime), 0.1); // nothing during the transient
    EXPECT_GT (maxIn (gain, jump + 9000, jump + 9600), 3.0); // once it has passed, the held level lifts again
}

TEST (TransientShaperTest, BelowMinusSeventyDbNothingChanges)
{
    const auto in = drumHit (24000, 4800, 0.000063f, 12.0f); // peak about -72 dBFS
    ASSERT_LT (test::peakAbs (in), std::pow (10.0, -70.0 / 20.0));
    TransientShaper module;
    prepareShaper (module, shaper (1.0f, 1.0f));
    float largest = 1.0f;
    EXPECT_EQ (run (module, in, &largest), in);
    EXPECT_EQ (largest, 0.0f);
}

TEST (TransientShaperTest, MixBlendsTheGainAndZeroLeavesTheAudioUntouchedWhileReporting)
{
    const auto in = drumHit (24000, 9600, 0.05f, 12.0f);
    TransientShaper full, half, none;
    prepareShaper (full, shaper (1.0f, 0.5f, 20.0f, 1.0f));
    prepareShaper (half, shaper (1.0f, 0.5f, 20.0f, 0.5f));
    prepareShaper (none, shaper (1.0f, 0.5f, 20.0f, 0.0f));
    const auto fullOut = run (full, in);
    const auto halfOut = run (half, in);
    float reported = 0.0f;
    EXPECT_EQ (run (none, in, &reported), in);
    EXPECT_GT (reported, 15.0f);

    for (size_t i = 0; i < in.size(); ++i)
    {
        if (std::abs (in[i]) < 1.0e-3f)
            continue;
        const double factor = fullOut[i] / in[i];
        ASSERT_NEAR (halfOut[i] / in[i], 1.0 + (factor - 1.0) * 0.5, 1.0e-4) << i;
    }
}

TEST (TransientShaperTest, BothChannelsGetTheSameGainFromTheLinkedLevel)
{
    const auto hit = drumHit (24000, 9600, 0.05f, 12.0f);
    const auto steady = test::sine (700.0, fs, 24000, 0.01f);
    auto left = hit, right = steady;
    TransientShaper module;
    prepareShaper (module, shaper (1.0f, 0.0f));
    module.process (left.data(), right.data(), (int) left.size());
    int compared = 0;
    for (size_t i = 0; i < hit.size(); ++i)
    {
        if (std::abs (hit[i]) < 1.0e-3f || std::abs (steady[i]) < 1.0e-3f)
            continue;
        ASSERT_NEAR (right[i] / steady[i], left[i] / hit[i], 1.0e-4 * std::abs (left[i] / hit[i])) << i;
        ++compared;
    }
    EXPECT_GT (compared, 1000);
    EXPECT_GT (test::peakAbs (right, 9600, 10600), 0.05); // the steady side was lifted with the hit
}

TEST (TransientShaperTest, LongerSpeedKeepsTheOnsetBoostLonger)
{
    const int onset = 9600;
    const auto in = steps ({ { onset, 0.05f }, { 24000, 0.2f } }); // a 12 dB step
    int previousDuration = 0;
    for (const float speed : { 2.0f, 10.0f, 50.0f })
    {
        TransientShaper module;
        prepareShaper (module, shaper (1.0f, 0.0f, speed));
        const auto gain = appliedGainDb (in, run (module, in));
        int duration = 0;
        for (size_t i = (size_t) onset; i < gain.size(); ++i)
            duration += gain[i] > 3.0 ? 1 : 0;
        EXPECT_GT (duration, previousDuration) << speed << " ms";
        previousDuration = duration;
    }
    EXPECT_GT (previousDuration, (int) (0.02 * fs));
}

TEST (TransientShaperTest, HostileInputRatesAndSettingsStayFiniteAndBounded)
{
    std::vector<std::vector<float>> inputs;
    inputs.push_back (test::noise (9600, 1.0f, 2));
    inputs.push_back (std::vector<float> (9600, 1.0f));
    std::vector<float> clipped (9600);
    for (size_t i = 0; i < clipped.size(); ++i)
        clipped[i] = (i / 400) % 3 == 0 ? ((i / 20) % 2 == 0 ? 1.0f : -1.0f) : 0.0f; // full-scale bursts and silence
    inputs.push_back (clipped);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TransientSettings settings[] = {
        shaper (1.0f, 1.0f, 2.0f),
        shaper (-1.0f, -1.0f, 100.0f),
        shaper (5.0f, -7.0f, 0.0f, 3.0f),   // out of range: clamped
        shaper (nan, nan, nan, nan),        // non-finite: the defaults
    };
    const float bound = std::pow (10.0f, 18.0f / 20.0f) * 1.0001f;
    for (const double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        for (const auto& s : settings)
        {
            for (const auto& in : inputs)
            {
                TransientShaper module;
                prepareShaper (module, s, rate);
                float largest = 0.0f;
                const auto out = run (module, in, &largest);
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_TRUE (std::isfinite (out[i]) && std::abs (out[i]) <= bound * std::abs (in[i])) << rate << " Hz, sample " << i;
                EXPECT_LE (std::abs (largest), 18.0f);
            }
        }
    }
}

} // namespace orvane
