#include "Gate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane
{

void Gate::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    envelopeRelease = timeCoefficient (8.0, sampleRate);
    designedKeyHpf = designedKeyLpf = -1.0f;
    designKeyFilters();
    reset();
}

void Gate::reset() noexcept
{
    for (auto& f : keyHighPass)
        f.reset();
    for (auto& f : keyLowPass)
        f.reset();
    envelope = 0.0f;
    // Starting closed keeps a gate that is already on from letting the first
    // bleed through while its gain would otherwise glide down from 0 dB.
    gainDb = settings.on ? -std::max (settings.range, 0.0f) : 0.0f;
    holdCounter = 0;
    open = false;
    maxAttenuation = 0.0f;
    keyLevel = -120.0f;
}

void Gate::designKeyFilters() noexcept
{
    if (settings.keyHpf != designedKeyHpf)
    {
        designedKeyHpf = settings.keyHpf;
        const double corner = std::max ((double) settings.keyHpf, 20.0);
        for (auto& f : keyHighPass)
            f.setHighPass (sampleRate, corner, butterworthQ);
    }
    if (settings.keyLpf != designedKeyLpf)
    {
        designedKeyLpf = settings.keyLpf;
        const double corner = std::min ((double) settings.keyLpf, 0.45 * sampleRate);
        for (auto& f : keyLowPass)
            f.setLowPass (sampleRate, corner, butterworthQ);
    }
}

void Gate::update (const GateSettings& newSettings, const ConsoleTolerances& tolerances) noexcept
{
    settings = newSettings;
    // Digital mode hands over neutral tolerances, so the offset is 0 there.
    thresholdOffsetDb = tolerances.thresholdDb;
    designKeyFilters();
    envelopeRelease = timeCoefficient (8.0, sampleRate);
}

void Gate::process (float* left, float* right, const float* keyLeft, const float* keyRight, int numSamples) noexcept
{
    maxAttenuation = 0.0f;
    if (numSamples <= 0)
        return;

    const float threshold = settings.threshold + thresholdOffsetDb;
    const float closeThreshold = threshold - std::max (settings.hysteresis, 0.0f);
    const float range = std::max (settings.range, 0.0f);
    const int holdLength = std::max (0, (int) (settings.hold * 0.001 * sampleRate));
    const float attackCoefficient = timeCoefficient (std::max (settings.attack, 0.02f), sampleRate);
    const float releaseCoefficient = timeCoefficient (std::max (settings.release, 1.0f), sampleRate);
    const bool highPassOn = settings.keyHpf > keyHpfOffBelow;
    const bool lowPassOn = settings.keyLpf < keyLpfOffAbove;
    const bool expander = settings.expander;
    const bool listen = settings.listen;
    const float* const ku = keyLeft != nullptr ? keyLeft : left;
    const float* const kv = keyRight != nullptr ? keyRight : right;
    const float c8 = envelopeRelease;

    // The levels the state machine compares with: both thresholds, and for the expander
    // threshold - range, below which its reduction is the whole range. 0.01 dB of margin
    // lies far beyond the logarithm's rounding; NaN settings leave every sample exact.
    const float lowestDecision = std::min (closeThreshold, expander ? threshold - range : threshold);
    const float highestDecision = std::max (threshold, closeThreshold);
    const float quietBelow = lowestDecision > -119.0f && lowestDecision < 1000.0f ? dbToGain (lowestDecision - 0.01f) : 0.0f;
    const float loudAbove = highestDecision < 100.0f ? dbToGain (highestDecision + 0.01f) : std::numeric_limits<float>::infinity();

    float env = envelope;
    float state = gainDb;
    int counter = holdCounter;
    bool isOpen = open;
    float deepest = 0.0f;
    float lastStateDb = 0.0f;
    float lastGain = 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        float u = ku[i];
        float v = kv[i];
        if (highPassOn)
        {
            u = keyHighPass[0].process (u);
            v = keyHighPass[1].process (v);
        }
        if (lowPassOn)
        {
            u = keyLowPass[0].process (u);
            v = keyLowPass[1].process (v);
        }

        const float x = std::max (std::abs (u), std::abs (v));
        env = takeLarger (x, (env - x) * c8 + x);
        // Clearly away from every level the decisions below compare with, a level far
        // beyond on the same side decides alike and saves the logarithm.
        float level;
        if (env > 1.0e-6f && env < quietBelow)
            level = -1000.0f;
        else if (env > loudAbove)
            level = 1000.0f;
        else
            level = gainToDb (env);

        float target = 0.0f;
        if (expander)
        {
            if (level >= threshold)
                counter = holdLength;
            else if (counter > 0)
                --counter;

            isOpen = level >= threshold || counter > 0;
            if (! isOpen)
                target = -std::min (range, threshold - level);
        }
        else if (! isOpen)
        {
            // Opens only above the threshold; stays open down to the close threshold.
            if (level > threshold)
            {
                isOpen = true;
                counter = holdLength;
            }
            else
            {
                target = -range;
            }
        }
        else if (level >= closeThreshold)
        {
            counter = holdLength;
        }
        else if (counter > 0)
        {
            --counter;
        }
        else
        {
            isOpen = false;
            target = -range;
        }

        const float c = target > state ? attackCoefficient : releaseCoefficient;
        state = (state - target) * c + target;
        deepest = std::max (deepest, -state);

        if (listen)
        {
            left[i] = u;
            right[i] = v;
        }
        else
        {
            // The gain only changes while the state moves; reuse it otherwise.
            if (state != lastStateDb)
            {
                lastStateDb = state;
                // The base-2 power is the library's fastest; it agrees with dbToGain to a few units of the last place.
                lastGain = state <= -120.0f ? 0.0f : std::exp2 (0.16609640f * state); // log2 (10) / 20
            }
            left[i] *= lastGain;
            right[i] *= lastGain;
        }
    }

    // A non-finite key (an overflow upstream) would otherwise pin the detector for good.
    if (! std::isfinite (env))
    {
        env = 0.0f;
        for (auto& f : keyHighPass)
            f.reset();
        for (auto& f : keyLowPass)
            f.reset();
    }
    if (! std::isfinite (state))
        state = 0.0f;

    envelope = env;
    gainStill = state == gainDb;
    stillTargetDb = restTargetDb();
    gainDb = state;
    holdCounter = counter;
    open = isOpen;
    maxAttenuation = deepest;
    keyLevel = gainToDb (env);
}

float Gate::restTargetDb() const noexcept
{
    // In silence the envelope falls below 1e-6, which the detector reads as -120 dB.
    const float threshold = settings.threshold + thresholdOffsetDb;
    const float range = std::max (settings.range, 0.0f);
    return settings.expander ? -std::min (range, threshold + 120.0f) : -range;
}

bool Gate::isAtRest() const noexcept
{
    // Above -120 dB a threshold keeps a closed gate closed at the silent level.
    const float threshold = settings.threshold + thresholdOffsetDb;
    if (open || holdCounter != 0 || ! (envelope <= 1.0e-6f) || ! (threshold > -120.0f))
        return false;
    // With the level at -120 dB the last sample's target was the resting one, and a glide
    // that did not move over a whole run has stopped (at the target or stalled by rounding).
    if (! gainStill)
        return false;
    const bool highPassOn = settings.keyHpf > keyHpfOffBelow;
    const bool lowPassOn = settings.keyLpf < keyLpfOffAbove;
    for (int side = 0; side < 2; ++side)
        if ((highPassOn && ! keyHighPass[side].isQuiet()) || (lowPassOn && ! keyLowPass[side].isQuiet()))
            return false;
    return true;
}

void Gate::settle() noexcept
{
    for (auto& f : keyHighPass)
        f.reset();
    for (auto& f : keyLowPass)
        f.reset();
    // A gain that came to rest stays as it is (also where its glide stalled); a target moved
    // by new settings is taken at once.
    if (settings.on && ! (gainStill && stillTargetDb == restTargetDb()))
    {
        gainDb = restTargetDb();
        stillTargetDb = gainDb;
        gainStill = true;
    }
    maxAttenuation = std::max (0.0f, -gainDb);
}

void Gate::skipSilence (int numSamples) noexcept
{
    envelope = decayedBy (envelope, envelopeRelease, numSamples);
    keyLevel = gainToDb (envelope);
}

float gateAttenuationDb (bool expander, float threshold, float range, float level) noexcept
{
    if (expander)
        return level >= threshold ? 0.0f : std::min (range, threshold - level);
    return level < threshold ? range : 0.0f;
}

} // namespace orvane
