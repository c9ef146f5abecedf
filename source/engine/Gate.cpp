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

namespace
{
    // What one run of process takes from the settings.
    struct GateRun
    {
        float threshold, closeThreshold, range;
        int holdLength;
        float attackCoefficient, releaseCoefficient;
        bool highPassOn, lowPassOn, expander, listen;
        float quietBelow, loudAbove; // see detectorLevelDb
    };

    GateRun gateRun (const GateSettings& settings, float thresholdOffsetDb, double sampleRate) noexcept
    {
        GateRun run {};
        run.threshold = settings.threshold + thresholdOffsetDb;
        run.closeThreshold = run.threshold - std::max (settings.hysteresis, 0.0f);
        run.range = std::max (settings.range, 0.0f);
        run.holdLength = std::max (0, (int) (settings.hold * 0.001 * sampleRate));
        run.attackCoefficient = timeCoefficient (std::max (settings.attack, 0.02f), sampleRate);
        run.releaseCoefficient = timeCoefficient (std::max (settings.release, 1.0f), sampleRate);
        run.highPassOn = settings.keyHpf > Gate::keyHpfOffBelow;
        run.lowPassOn = settings.keyLpf < Gate::keyLpfOffAbove;
        run.expander = settings.expander;
        run.listen = settings.listen;

        // The levels the state machine compares with: both thresholds, and for the expander
        // threshold - range, below which its reduction is the whole range. 0.01 dB of margin
        // lies far beyond the logarithm's rounding; NaN settings leave every sample exact.
        const float lowestDecision = std::min (run.closeThreshold, run.expander ? run.threshold - run.range : run.threshold);
        const float highestDecision = std::max (run.threshold, run.closeThreshold);
        run.quietBelow = lowestDecision > -119.0f && lowestDecision < 1000.0f ? dbToGain (lowestDecision - 0.01f) : 0.0f;
        run.loudAbove = highestDecision < 100.0f ? dbToGain (highestDecision + 0.01f) : std::numeric_limits<float>::infinity();
        return run;
    }

    // The key through its high- and low-pass where they are on.
    inline void filterKey (float& u, float& v, const GateRun& run, Biquad (&highPass)[2], Biquad (&lowPass)[2]) noexcept
    {
        if (run.highPassOn)
        {
            u = highPass[0].process (u);
            v = highPass[1].process (v);
        }
        if (run.lowPassOn)
        {
            u = lowPass[0].process (u);
            v = lowPass[1].process (v);
        }
    }

    // The envelope in dB. Clearly away from every level the state machine compares with,
    // a level far beyond on the same side decides alike and saves the logarithm.
    inline float detectorLevelDb (float env, const GateRun& run) noexcept
    {
        if (env > 1.0e-6f && env < run.quietBelow)
            return -1000.0f;
        if (env > run.loudAbove)
            return 1000.0f;
        return gainToDb (env);
    }

    // The open/hold/closed state machine; returns the gain to glide towards in dB.
    inline float targetGainDb (float level, const GateRun& run, int& counter, bool& isOpen) noexcept
    {
        float target = 0.0f;
        if (run.expander)
        {
            if (level >= run.threshold)
                counter = run.holdLength;
            else if (counter > 0)
                --counter;

            isOpen = level >= run.threshold || counter > 0;
            if (! isOpen)
                target = -std::min (run.range, run.threshold - level);
        }
        else if (! isOpen)
        {
            // Opens only above the threshold; stays open down to the close threshold.
            if (level > run.threshold)
            {
                isOpen = true;
                counter = run.holdLength;
            }
            else
            {
                target = -run.range;
            }
        }
        else if (level >= run.closeThreshold)
        {
            counter = run.holdLength;
        }
        else if (counter > 0)
        {
            --counter;
        }
        else
        {
            isOpen = false;
            target = -run.range;
        }
        return target;
    }

    // The linear gain of the gliding state, recomputed only while the state moves.
    struct GlideGain
    {
        float stateDb = 0.0f, gain = 1.0f;

        float of (float state) noexcept
        {
            if (state != stateDb)
            {
                stateDb = state;
                // The base-2 power is the library's fastest; it agrees with dbToGain to a few units of the last place.
                gain = state <= -120.0f ? 0.0f : std::exp2 (0.16609640f * state); // log2 (10) / 20
            }
            return gain;
        }
    };
} // namespace

void Gate::process (float* left, float* right, const float* keyLeft, const float* keyRight, int numSamples) noexcept
{
    maxAttenuation = 0.0f;
    if (numSamples <= 0)
        return;

    const GateRun run = gateRun (settings, thresholdOffsetDb, sampleRate);
    const float* const ku = keyLeft != nullptr ? keyLeft : left;
    const float* const kv = keyRight != nullptr ? keyRight : right;
    const float cEnvelope = envelopeRelease;

    float env = envelope;
    float state = gainDb;
    int counter = holdCounter;
    bool isOpen = open;
    float deepest = 0.0f;
    GlideGain glideGain;

    for (int i = 0; i < numSamples; ++i)
    {
        float u = ku[i];
        float v = kv[i];
        filterKey (u, v, run, keyHighPass, keyLowPass);
        const float x = std::max (std::abs (u), std::abs (v));
        env = takeLarger (x, (env - x) * cEnvelope + x);

        const float target = targetGainDb (detectorLevelDb (env, run), run, counter, isOpen);
        const float c = target > state ? run.attackCoefficient : run.releaseCoefficient;
        state = (state - target) * c + target;
        deepest = std::max (deepest, -state);

        // Listen plays the filtered key instead of the gated signal.
        if (run.listen)
        {
            left[i] = u;
            right[i] = v;
        }
        else
        {
            const float g = glideGain.of (state);
            left[i] *= g;
            right[i] *= g;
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
