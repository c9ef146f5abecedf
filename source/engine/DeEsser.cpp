#include "DeEsser.h"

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

void DeEsser::reset() noexcept
{
    detector1.reset();
    detector2.reset();
    for (auto& c : crossovers)
        for (auto* filter : { &c.low1, &c.low2, &c.high1, &c.high2 })
            filter->reset();
    envelope = 0.0f;
    gain = 1.0f;
    maxGr = 0.0f;
    keyLevel = -120.0f;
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

void DeEsser::process (float* left, float* right, int numSamples) noexcept
{
    maxGr = 0.0f;
    if (numSamples <= 0)
    {
        keyLevel = -120.0f;
        return;
    }

    const float threshold = settings.threshold;
    const float range = settings.range;
    // Below the threshold the target is unity; comparing linear levels saves the logarithm there.
    const float thresholdLinear = threshold >= -120.0f ? std::pow (10.0f, 0.05f * threshold) : -1.0f;
    const bool listen = settings.listen;
    const bool wide = settings.wide;

    auto& xl = crossovers[0];
    auto& xr = crossovers[1];
    float lowestGain = 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right[i];

        const float s = std::abs (detector2.process (detector1.process (0.5f * (l + r))));
        envelope = (envelope - s) * (s > envelope ? envelopeAttack : envelopeRelease) + s;

        float target = 1.0f;
        if (! (envelope <= thresholdLinear))
        {
            const float over = gainToDb (envelope) - threshold;
            const float knee = over <= 0.0f ? 0.0f : (over < kneeDb ? over * over / (2.0f * kneeDb) : over - 0.5f * kneeDb);
            target = dbToGain (-std::min (range, slope * knee));
        }
        gain = (gain - target) * (target < gain ? gainFall : gainRise) + target;
        lowestGain = std::min (lowestGain, gain);

        // The crossover always runs so that switching mode or listen never meets stale filter state.
        const float lowL = xl.low2.process (xl.low1.process (l));
        const float highL = xl.high2.process (xl.high1.process (l));
        const float lowR = xr.low2.process (xr.low1.process (r));
        const float highR = xr.high2.process (xr.high1.process (r));

        if (listen)
        {
            left[i] = highL;
            right[i] = highR;
        }
        else if (wide)
        {
            left[i] = l * gain;
            right[i] = r * gain;
        }
        else
        {
            left[i] = highL * gain + lowL;
            right[i] = highR * gain + lowR;
        }
    }

    // One logarithm of the lowest gain equals the largest per-sample reduction.
    maxGr = std::max (0.0f, -gainToDb (lowestGain));
    keyLevel = gainToDb (envelope);
}

} // namespace orvane
