#include "TransientShaper.h"

#include "SimdMath.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
    constexpr float attackScale = 1.5f;  // dB of gain per dB of transient at +100 %
    constexpr float sustainScale = 1.2f; // dB of gain per dB of decay at +100 %
    constexpr float maximumGainDb = 18.0f;
    constexpr float sustainFadeDb = 10.0f;
} // namespace

void TransientShaper::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const double fs = sampleRate;

    fast.attack = timeCoefficient (0.3, fs);
    fast.release = timeCoefficient (40.0, fs);
    speed.release = timeCoefficient (40.0, fs);
    sustain.attack = timeCoefficient (0.3, fs);
    sustain.release = timeCoefficient (250.0, fs);
    gainRise = timeCoefficient (1.0, fs);
    gainFall = timeCoefficient (0.1, fs);
    mixSmoother.coefficient = timeCoefficient (30.0, fs);

    designedSpeed = -1.0f;
    update (settings);
    reset();
}

void TransientShaper::reset() noexcept
{
    fast.value = speed.value = sustain.value = 0.0f;
    gainDb = 0.0f;
    mixSmoother.value = settings.mix;
    largestGainDb = 0.0f;
}

void TransientShaper::update (const TransientSettings& newSettings) noexcept
{
    const TransientSettings defaults;
    settings.on = newSettings.on;
    settings.attack = std::clamp (finiteOr (newSettings.attack, defaults.attack), -1.0f, 1.0f);
    settings.sustain = std::clamp (finiteOr (newSettings.sustain, defaults.sustain), -1.0f, 1.0f);
    settings.speed = std::clamp (finiteOr (newSettings.speed, defaults.speed), 2.0f, 100.0f);
    settings.mix = std::clamp (finiteOr (newSettings.mix, defaults.mix), 0.0f, 1.0f);

    // The speed envelope's attack is how long a transient is taken to last.
    if (settings.speed != designedSpeed)
    {
        speed.attack = timeCoefficient (settings.speed, sampleRate);
        designedSpeed = settings.speed;
    }
}

void TransientShaper::process (float* left, float* right, int numSamples) noexcept
{
    const float a = settings.attack * attackScale;
    const float s = settings.sustain * sustainScale;
    const float mixTarget = settings.mix;
    // With both amounts at 0 the target is exactly 0 dB, so the logarithms can be skipped.
    const bool shaping = a != 0.0f || s != 0.0f;

    // In chunks: the three envelopes side by side in one register (no branch on the
    // level, so quiet noise costs what music does), the levels in dB and the targets
    // vectorised, the gain's own smoothing sample by sample, its gain vectorised.
    using Batch = simd::QuadBatch;                      // four lanes: one transposed block of rows
    using Halves = xsimd::batch<double, simd::Arch128>; // the same register as two 64-bit halves
    constexpr int chunk = 64;
    // Row i holds the fast, speed and sustain envelopes after sample i (and an unused lane).
    alignas (16) float rows[chunk + 4][4] = {};
    float target[chunk], mixGain[chunk], gains[chunk], gainFactors[chunk];

    alignas (16) float lanes[4] = { fast.value, speed.value, sustain.value, 0.0f };
    alignas (16) const float attacks[4] = { fast.attack, speed.attack, sustain.attack, 0.0f };
    alignas (16) const float releases[4] = { fast.release, speed.release, sustain.release, 0.0f };
    const auto envelopeAttack = Batch::load_aligned (attacks);
    const auto envelopeRelease = Batch::load_aligned (releases);
    auto envelopes = Batch::load_aligned (lanes);

    float largest = 0.0f;
    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        float* const l = left + start;
        float* const r = right + start;

        for (int i = 0; i < n; ++i)
        {
            const Batch x (std::max (std::abs (l[i]), std::abs (r[i])));
            envelopes = (envelopes - x) * xsimd::select (x > envelopes, envelopeAttack, envelopeRelease) + x;
            envelopes.store_aligned (rows[i]);
        }

        if (shaping)
        {
            // One logarithm of each ratio instead of one of each level; the fast level's own
            // only where the speed envelope has fallen to the -120 dB floor.
            const Batch zero (0.0f), one (1.0f), floor (1.0e-6f), quiet (floorGain), fade (sustainFadeDb), twenty (20.0f);
            const Batch attackAmount (a), sustainAmount (s), low (-maximumGainDb), high (maximumGainDb), bottom (120.0f);
            for (int i = 0; i < n; i += 4)
            {
                // The rows run four past the chunk; lanes past n are computed and never used.
                // Four rows turned into one register per envelope: lanes interleaved in
                // pairs, then the pairs' halves as doubles, as a 4x4 transpose does.
                const auto r0 = Batch::load_aligned (rows[i]), r1 = Batch::load_aligned (rows[i + 1]),
                           r2 = Batch::load_aligned (rows[i + 2]), r3 = Batch::load_aligned (rows[i + 3]);
                const auto low01 = xsimd::bitwise_cast<Halves> (xsimd::zip_lo (r0, r1));
                const auto low23 = xsimd::bitwise_cast<Halves> (xsimd::zip_lo (r2, r3));
                const auto high01 = xsimd::bitwise_cast<Halves> (xsimd::zip_hi (r0, r1));
                const auto high23 = xsimd::bitwise_cast<Halves> (xsimd::zip_hi (r2, r3));
                const auto f = xsimd::bitwise_cast<Batch> (xsimd::zip_lo (low01, low23));
                const auto sp = xsimd::bitwise_cast<Batch> (xsimd::zip_hi (low01, low23));
                const auto su = xsimd::bitwise_cast<Batch> (xsimd::zip_lo (high01, high23));
                const auto active = f > quiet; // above -70 dB, so also above 1e-6
                if (! xsimd::any (active))
                {
                    zero.store_unaligned (target + i);
                    continue;
                }
                const auto speedAudible = sp > floor;
                auto rise = twenty * xsimd::log10 (f / xsimd::select (speedAudible, sp, one));
                if (! xsimd::all (speedAudible))
                    rise = xsimd::select (speedAudible, rise, twenty * xsimd::log10 (f) + bottom);
                const auto t = xsimd::max (rise, zero);
                const auto u = xsimd::select (su > floor, xsimd::max (twenty * xsimd::log10 (su / f), zero), zero);
                const auto sustainWeight = xsimd::clip (one - t / fade, zero, one);
                const auto value = xsimd::clip (t * attackAmount + u * sustainAmount * sustainWeight, low, high);
                xsimd::select (active, value, zero).store_unaligned (target + i);
            }
        }
        else
        {
            std::fill (target, target + n, 0.0f);
        }

        float g = gainDb;
        for (int i = 0; i < n; ++i)
        {
            const float goal = target[i];
            g = (g - goal) * (goal < g ? gainFall : gainRise) + goal;
            if (std::abs (g) > std::abs (largest))
                largest = g;
            gains[i] = g;
            mixGain[i] = mixSmoother.value == mixTarget ? mixTarget : mixSmoother.next (mixTarget);
        }
        gainDb = g;

        simd::dbToGainArray (gains, gainFactors, n);
        for (int i = 0; i < n; ++i)
        {
            const float gain = gains[i] == 0.0f ? 1.0f : gainFactors[i];
            const float factor = 1.0f + (gain - 1.0f) * mixGain[i];
            l[i] *= factor;
            r[i] *= factor;
        }
    }

    envelopes.store_aligned (lanes);
    fast.value = lanes[0];
    speed.value = lanes[1];
    sustain.value = lanes[2];
    largestGainDb = largest;
}

} // namespace orvane
