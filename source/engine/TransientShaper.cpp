#include "TransientShaper.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
    constexpr float attackScale = 1.5f;  // dB of gain per dB of transient at +100 %
    constexpr float sustainScale = 1.2f; // dB of gain per dB of decay at +100 %
    constexpr float maximumGainDb = 18.0f;
    constexpr float floorDb = -70.0f;    // quieter signals are left alone so noise floors do not pump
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

    float largest = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = std::max (std::abs (left[i]), std::abs (right[i]));
        const float f = fast.next (x);
        const float sp = speed.next (x);
        const float su = sustain.next (x);

        float target = 0.0f;
        if (shaping && f > 1.0e-6f)
        {
            const float fastDb = 20.0f * std::log10 (f);
            if (fastDb > floorDb)
            {
                const float t = std::max (fastDb - gainToDb (sp), 0.0f);
                const float u = std::max (gainToDb (su) - fastDb, 0.0f);
                const float sustainWeight = std::clamp (1.0f - t / sustainFadeDb, 0.0f, 1.0f);
                target = std::clamp (t * a + u * s * sustainWeight, -maximumGainDb, maximumGainDb);
            }
        }

        gainDb = (gainDb - target) * (target < gainDb ? gainFall : gainRise) + target;
        if (std::abs (gainDb) > std::abs (largest))
            largest = gainDb;

        const float m = mixSmoother.next (mixTarget);
        const float gain = gainDb == 0.0f ? 1.0f : dbToGain (gainDb);
        const float factor = 1.0f + (gain - 1.0f) * m;
        left[i] *= factor;
        right[i] *= factor;
    }
    largestGainDb = largest;
}

} // namespace orvane
