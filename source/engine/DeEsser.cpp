#include "DeEsser.h"

#include "SimdMath.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
    constexpr double crossoverRatio = 0.8; // the split sits a little below the detector band
    constexpr float kneeDb = 4.0f;
    constexpr float slope = 0.8f;          // 5:1 above the knee
    constexpr float maximumRangeDb = 20.0f;
} // namespace

void DeEsser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    envelopeAttack = timeCoefficient (0.3, sampleRate);
    envelopeRelease = timeCoefficient (60.0, sampleRate);
    gainFall = timeCoefficient (0.5, sampleRate);
    gainRise = timeCoefficient (45.0, sampleRate);

    design (settings.frequency);
    designedFrequency = -1.0f; // the next update designs for the new rate in any case
    reset();
}

void DeEsser::resetFilters() noexcept
{
    detector1.reset();
    detector2.reset();
    for (auto& c : crossovers)
        for (auto* filter : { &c.low1, &c.low2, &c.high1, &c.high2 })
            filter->reset();
}

void DeEsser::reset() noexcept
{
    resetFilters();
    envelope = 0.0f;
    gain = 1.0f;
    maxGr = 0.0f;
    keyLevel = -120.0f;
}

bool DeEsser::isAtRest() const noexcept
{
    // process compares the envelope with the same single-precision threshold.
    const float threshold = settings.threshold >= -120.0f ? std::pow (10.0f, 0.05f * settings.threshold) : -1.0f;
    // Below the threshold the last target was unity, and a gain that did not move over the
    // last chunk has stopped there (or stalled within rounding of it).
    if (! (envelope <= threshold) || ! gainStill || ! detector1.isQuiet() || ! detector2.isQuiet())
        return false;
    for (const auto& c : crossovers)
        for (const auto* filter : { &c.low1, &c.low2, &c.high1, &c.high2 })
            if (! filter->isQuiet())
                return false;
    return true;
}

void DeEsser::settle() noexcept
{
    resetFilters();
    maxGr = std::max (0.0f, -gainToDb (gain));
}

void DeEsser::skipSilence (int numSamples) noexcept
{
    envelope = decayedBy (envelope, envelopeRelease, numSamples);
    keyLevel = gainToDb (envelope);
}

void DeEsser::update (const DeEsserSettings& newSettings) noexcept
{
    const DeEsserSettings defaults;
    settings.on = newSettings.on;
    settings.frequency = finiteOr (newSettings.frequency, defaults.frequency);
    settings.threshold = finiteOr (newSettings.threshold, defaults.threshold);
    settings.range = std::clamp (finiteOr (newSettings.range, defaults.range), 0.0f, maximumRangeDb);
    settings.wide = newSettings.wide;
    settings.listen = newSettings.listen;

    if (std::abs (settings.frequency - designedFrequency) > 0.5f)
        design (settings.frequency);
}

void DeEsser::design (float frequency) noexcept
{
    const double fs = sampleRate;
    detector1.setHighPass (fs, frequency, 0.5411961);
    detector2.setHighPass (fs, frequency, 1.30656296);

    const double split = crossoverRatio * frequency;
    for (auto& c : crossovers)
    {
        c.low1.setLowPass (fs, split, butterworthQ);
        c.low2.setLowPass (fs, split, butterworthQ);
        c.high1.setHighPass (fs, split, butterworthQ);
        c.high2.setHighPass (fs, split, butterworthQ);
    }
    designedFrequency = frequency;
}

namespace
{
    // The gain each level asks for: unity below the threshold, a soft knee and 5:1 above
    // it, no more than the range. Vectorised; the arrays hold a whole chunk, so the lanes
    // past n are computed and never used.
    inline void gainTargets (const float* level, float* levelDb, float* target, int n, float threshold, float thresholdLinear,
                      float range) noexcept
    {
        using Batch = simd::FloatBatch;
        simd::gainToDbArray (level, levelDb, n);
        const Batch zero (0.0f), one (1.0f), linearThreshold (thresholdLinear), thresholdDb (threshold);
        const Batch kneeWidth (kneeDb), halfKnee (0.5f * kneeDb), twiceKnee (2.0f * kneeDb);
        const Batch rangeDb (range), slopeBatch (slope), minusOne (-1.0f);
        for (int i = 0; i < n; i += simd::floatLanes)
        {
            const auto over = Batch::load_unaligned (levelDb + i) - thresholdDb;
            const auto knee = xsimd::select (over <= zero, zero,
                                             xsimd::select (over < kneeWidth, over * over / twiceKnee, over - halfKnee));
            const auto reductionDb = minusOne * xsimd::min (rangeDb, slopeBatch * knee);
            reductionDb.store_unaligned (target + i);
        }
        simd::dbToGainArray (target, target, n);
        // Below the threshold the target is unity; comparing linear levels saves the logarithm there.
        for (int i = 0; i < n; i += simd::floatLanes)
        {
            const auto quiet = Batch::load_unaligned (level + i) <= linearThreshold;
            xsimd::select (quiet, one, Batch::load_unaligned (target + i)).store_unaligned (target + i);
        }
    }

    // Listen plays the high band alone, Wide turns the whole signal down, Split only the high band.
    inline void applyGains (float* left, float* right, const float* gains, const float* lowLeft, const float* lowRight,
                            const float* highLeft, const float* highRight, int n, bool listen, bool wide) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            if (listen)
            {
                left[i] = highLeft[i];
                right[i] = highRight[i];
            }
            else if (wide)
            {
                left[i] *= gains[i];
                right[i] *= gains[i];
            }
            else
            {
                left[i] = highLeft[i] * gains[i] + lowLeft[i];
                right[i] = highRight[i] * gains[i] + lowRight[i];
            }
        }
    }
} // namespace

// The detector band on the mono sum, and its envelope.
inline void DeEsser::followEnvelope (const float* left, const float* right, float* level, int n) noexcept
{
    float e = envelope;
    for (int i = 0; i < n; ++i)
    {
        const float s = std::abs (detector2.process (detector1.process (0.5f * (left[i] + right[i]))));
        e = (e - s) * (s > e ? envelopeAttack : envelopeRelease) + s;
        level[i] = e;
    }
    envelope = e;
}

// The gain glides towards its targets, falling fast and rising slowly.
inline float DeEsser::smoothGains (const float* target, float* gains, int n, float lowestGain) noexcept
{
    float g = gain;
    for (int i = 0; i < n; ++i)
    {
        const float goal = target[i];
        g = (g - goal) * (goal < g ? gainFall : gainRise) + goal;
        lowestGain = std::min (lowestGain, g);
        gains[i] = g;
    }
    gainStill = g == gain;
    gain = g;
    return lowestGain;
}

// Both sides' crossovers, both bands in one loop.
inline void DeEsser::splitBands (const float* left, const float* right, float* lowLeft, float* lowRight, float* highLeft,
                          float* highRight, int n) noexcept
{
    auto& xl = crossovers[0];
    auto& xr = crossovers[1];
    Biquad* const leftSections[] = { &xl.low1, &xl.low2, &xl.high1, &xl.high2 };
    Biquad* const rightSections[] = { &xr.low1, &xr.low2, &xr.high1, &xr.high2 };
    simd::splitPairBands (leftSections, rightSections, left, right, lowLeft, lowRight, highLeft, highRight, n);
}

void DeEsser::process (float* left, float* right, int numSamples) noexcept
{
    maxGr = 0.0f;
    if (numSamples <= 0)
    {
        keyLevel = -120.0f;
        return;
    }

    const float threshold = settings.threshold;
    const float thresholdLinear = threshold >= -120.0f ? std::pow (10.0f, 0.05f * threshold) : -1.0f;
    float lowestGain = 1.0f;

    // In chunks: the detector, its envelope and the gain's smoothing sample by sample,
    // the gain targets vectorised.
    constexpr int chunk = 64;
    float level[chunk] = {}, levelDb[chunk] = {}, target[chunk] = {}, gains[chunk];
    float lowLeft[chunk], lowRight[chunk], highLeft[chunk], highRight[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        float* const leftChunk = left + start;
        float* const rightChunk = right + start;

        followEnvelope (leftChunk, rightChunk, level, n);
        gainTargets (level, levelDb, target, n, threshold, thresholdLinear, settings.range);
        lowestGain = smoothGains (target, gains, n, lowestGain);
        // The crossover always runs so that switching mode or listen never meets stale filter state.
        splitBands (leftChunk, rightChunk, lowLeft, lowRight, highLeft, highRight, n);
        applyGains (leftChunk, rightChunk, gains, lowLeft, lowRight, highLeft, highRight, n, settings.listen, settings.wide);
    }

    // One logarithm of the lowest gain equals the largest per-sample reduction.
    maxGr = std::max (0.0f, -gainToDb (lowestGain));
    keyLevel = gainToDb (envelope);
}

} // namespace orvane
