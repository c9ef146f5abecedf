#include "Compressor.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
    constexpr float attackFloorMs = 0.02f;
    constexpr float releaseFloorMs = 5.0f;
    constexpr float autoReleaseMs = 60.0f;
    // Auto makeup only learns while the key is within this many dB of the threshold,
    // so that pauses and fades do not pull the makeup down.
    constexpr float autoMakeupWindowDb = 24.0f;

    int clampCharacter (int character) noexcept
    {
        return std::clamp (character, (int) Compressor::vca, (int) Compressor::variMu);
    }

    // A NaN ratio counts as 1:1.
    float ratioFloor (float ratio) noexcept
    {
        return ratio > 1.0f ? ratio : 1.0f;
    }

    float variMuRatio (float ratio, float over) noexcept
    {
        return (ratio - 1.0f) * std::clamp ((over + 6.0f) / 14.0f, 0.15f, 1.0f) + 1.0f;
    }

    // The detector's dB conversions sit on the per-sample feedback path: base-2
    // logarithm and power are the library's fastest and agree with log10 and pow
    // to within a few units of the last place.
    inline float detectorDb (float x) noexcept
    {
        return x > 1.0e-6f ? 6.0205999f * std::log2 (x) : -120.0f; // 20 log10 (2)
    }

    // dbToGain (-h) for a reduction of h dB (up to 120).
    inline float reductionGain (float h) noexcept
    {
        return h >= 120.0f ? 0.0f : std::exp2 (-0.16609640f * h); // log2 (10) / 20
    }

    // Inlined into the per-sample loop, where a call would sit on the feedback path.
    inline float kneeCurveDb (float over, float slope, float knee) noexcept
    {
        if (! (slope > 0.0f))
            return 0.0f;
        if (knee <= 0.01f)
            return over > 0.0f ? over * slope : 0.0f;
        if (2.0f * over < -knee)
            return 0.0f;
        if (2.0f * std::abs (over) <= knee)
        {
            const float x = 0.5f * knee + over;
            return x * x * slope / (2.0f * knee);
        }
        return over * slope;
    }

    bool finite (float x) noexcept
    {
        return std::isfinite (x);
    }

    bool finite (const Biquad& f) noexcept
    {
        return std::isfinite (f.s1) && std::isfinite (f.s2);
    }
} // namespace

float compEffectiveKnee (int character, float knee) noexcept
{
    switch (clampCharacter (character))
    {
        case Compressor::fet:
            return std::min (knee, 3.0f);
        case Compressor::opto:
            return std::max (knee, 10.0f);
        case Compressor::variMu:
            return std::max (knee, 12.0f);
        default:
            return knee;
    }
}

float compEffectiveRatio (int character, float ratio, float over) noexcept
{
    const float r = ratioFloor (ratio);
    return clampCharacter (character) == Compressor::variMu ? variMuRatio (r, over) : r;
}

float softKneeDb (float over, float slope, float knee) noexcept
{
    return kneeCurveDb (over, slope, knee);
}

float compGainReductionDb (float level, float threshold, float ratio, float knee) noexcept
{
    if (! (ratio > 1.0f))
        return 0.0f;
    return softKneeDb (level - threshold, 1.0f - 1.0f / ratio, knee);
}

void Compressor::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const float smoothing = timeCoefficient (30.0, sampleRate);
    makeupSmoother.coefficient = smoothing;
    mixSmoother.coefficient = smoothing;
    for (auto& f : colourHighPass)
        f.setHighPass (sampleRate, 10.0, butterworthQ);
    designedScHpf = -1.0f;
    designSideChainFilter();
    reset();
}

void Compressor::clearState() noexcept
{
    for (auto& f : sideChainHighPass)
        f.reset();
    for (auto& f : colourHighPass)
        f.reset();
    peakEnvelope = 0.0f;
    meanSquare = 0.0f;
    optoActivity = 0.0f;
    grDb = 0.0f;
    slowFollower = 0.0f;
    previousLeft = previousRight = 0.0f;
    previousGain = 1.0f;
    averageGr = 0.0f;
    keyMeter = 0.0f;
    makeupSmoother.value = dbToGain (settings.makeup);
    mixSmoother.value = std::clamp (settings.mix, 0.0f, 1.0f);
}

void Compressor::reset() noexcept
{
    clearState();
    maxGr = 0.0f;
    keyLevel = -120.0f;
    autoMakeup = 0.0f;
}

void Compressor::designSideChainFilter() noexcept
{
    if (settings.scHpf == designedScHpf)
        return;
    designedScHpf = settings.scHpf;
    const double corner = std::max ((double) settings.scHpf, 20.0);
    for (auto& f : sideChainHighPass)
        f.setHighPass (sampleRate, corner, butterworthQ);
}

void Compressor::update (const CompSettings& newSettings, const ConsoleSettings& newConsole, const ConsoleTolerances& tolerances) noexcept
{
    settings = newSettings;
    console = newConsole;
    thresholdOffsetDb = console.analogue ? tolerances.thresholdDb : 0.0f;
    designSideChainFilter();
}

bool Compressor::isAtRest() const noexcept
{
    const int character = clampCharacter (settings.character);
    const bool feedback = isFeedback();
    // The same margin below the knee as process takes.
    const float threshold = settings.threshold + thresholdOffsetDb;
    const float knee = compEffectiveKnee (character, settings.knee);
    const float kneeStartDb = threshold - (knee <= 0.01f ? 0.0f : 0.5f * knee) - 0.01f;
    // In feedback the held level grows back by the gain the decaying follower gives back.
    const float growth = feedback && previousGain > 0.0f ? 1.0f / previousGain : 1.0f;
    if (character == vca || character == fet)
    {
        if (! (peakEnvelope * growth < dbToGain (kneeStartDb)))
            return false;
    }
    else
    {
        const double quiet = kneeStartDb <= -120.0f ? 0.0 : std::pow (10.0, 0.1 * (double) kneeStartDb);
        if (! (2.0 * (double) meanSquare * growth * growth + 1.0e-12 < quiet))
            return false;
    }
    if (! (std::abs (grDb) <= restGainDb))
        return false;
    // The follower only falls from here (towards the released reduction).
    if (settings.autoRelease && ! (slowFollower >= 0.0f || std::abs (slowFollower) <= restGainDb))
        return false;
    if (feedback && ! (std::abs (previousLeft) <= restLevel && std::abs (previousRight) <= restLevel))
        return false;
    if (settings.scHpf > scHpfOffBelow && ! (sideChainHighPass[0].isQuiet() && sideChainHighPass[1].isQuiet()))
        return false;
    if (character == variMu && console.analogue && ! (colourHighPass[0].isQuiet() && colourHighPass[1].isQuiet()))
        return false;
    return true;
}

void Compressor::settle() noexcept
{
    for (auto& f : sideChainHighPass)
        f.reset();
    for (auto& f : colourHighPass)
        f.reset();
    grDb = 0.0f;
    previousLeft = previousRight = 0.0f;
    const float held = settings.autoRelease ? std::max (slowFollower, 0.0f) : 0.0f;
    previousGain = held > 0.0f ? reductionGain (held) : 1.0f;
    makeupSmoother.value = dbToGain (settings.autoMakeup ? averageGr + settings.makeup : settings.makeup);
    mixSmoother.value = std::clamp (settings.mix, 0.0f, 1.0f);
    maxGr = held;
}

void Compressor::skipSilence (int numSamples) noexcept
{
    // Each decay exactly as process runs it on a silent key (the coefficients only where there is something left to decay).
    const int character = clampCharacter (settings.character);
    if (character == opto && optoActivity != 0.0f)
        optoActivity = decayedBy (optoActivity, timeCoefficient (1500.0, sampleRate), numSamples);

    float gain = previousGain;
    if (settings.autoRelease && slowFollower != 0.0f)
    {
        slowFollower = decayedBy (slowFollower, timeCoefficient (1600.0, sampleRate), numSamples);
        const float held = std::max (std::max (grDb, slowFollower), 0.0f);
        gain = held > 0.0f ? reductionGain (held) : 1.0f;
        maxGr = held;
    }
    // The feedback detector's held level follows the gain (see process).
    const float change = isFeedback() && previousGain > 0.0f ? gain / previousGain : 1.0f;
    previousGain = gain;
    if ((character == vca || character == fet) && peakEnvelope != 0.0f)
        peakEnvelope = decayedBy (peakEnvelope, timeCoefficient (character == fet ? 10.0 : 20.0, sampleRate), numSamples) * change;
    if (character != vca && character != fet && meanSquare != 0.0f)
        meanSquare = decayedBy (meanSquare, timeCoefficient (10.0, sampleRate), numSamples) * change * change;
    if (keyMeter != 0.0f)
        keyMeter = decayedBy (keyMeter, timeCoefficient (60.0, sampleRate), numSamples);
    keyLevel = gainToDb (keyMeter);
}

void Compressor::process (float* left, float* right, const float* keyLeft, const float* keyRight, int numSamples) noexcept
{
    maxGr = 0.0f;
    if (numSamples <= 0)
        return;

    // Per-run constants: the character's adjusted times, knee and detector.
    const int character = clampCharacter (settings.character);
    const bool feedback = isFeedback();
    const float threshold = settings.threshold + thresholdOffsetDb;
    const float ratio = ratioFloor (settings.ratio);
    const float attack = std::max (settings.attack, attackFloorMs);
    const float release = std::max (settings.release, releaseFloorMs);
    const float knee = compEffectiveKnee (character, settings.knee);

    float attackMs = attack;
    float baseReleaseMs = release;
    switch (character)
    {
        case fet:
            attackMs = std::max (attack * 0.25f, attackFloorMs);
            break;
        case opto:
            attackMs = std::max (attack, 3.0f);
            break;
        case variMu:
            attackMs = attack * 1.5f;
            baseReleaseMs = release * 1.2f;
            break;
        default:
            break;
    }
    if (settings.autoRelease)
        baseReleaseMs = autoReleaseMs;

    const bool peakDetector = character == vca || character == fet;
    const bool optoRelease = character == opto;
    const bool variableRatio = character == variMu;
    const bool fetGrit = character == fet;
    const bool variMuColour = character == variMu && console.analogue;
    const bool autoRelease = settings.autoRelease;
    const bool autoMakeupOn = settings.autoMakeup;
    const bool sideChainFilter = settings.scHpf > scHpfOffBelow;

    const float cAttack = timeCoefficient (attackMs, sampleRate);
    const float cFixedRelease = timeCoefficient (baseReleaseMs, sampleRate);
    // Opto: coefficient = exp(optoExponent / releaseFactor), i.e. the base release times the factor.
    const double optoExponent = -1.0 / (baseReleaseMs * 0.001 * sampleRate);
    const float cDetector = timeCoefficient (character == fet ? 10.0 : 20.0, sampleRate);
    const float cMeanSquare = timeCoefficient (10.0, sampleRate);
    const float cActivity = timeCoefficient (1500.0, sampleRate);
    const float cFollowerUp = timeCoefficient (400.0, sampleRate);
    const float cFollowerDown = timeCoefficient (1600.0, sampleRate);
    const float cKeyMeter = timeCoefficient (60.0, sampleRate);
    const float cAverage = timeCoefficient (1500.0, sampleRate);
    const float gritScale = console.analogue ? 1.0f : 0.35f;
    // The key's peak in dB compared with threshold - 24 dB, done on the linear peak instead.
    const float autoMakeupKeyFloor = dbToGain (threshold - autoMakeupWindowDb);
    const float makeupDb = settings.makeup;
    const float mixTarget = std::clamp (settings.mix, 0.0f, 1.0f);
    const float fixedMakeupTarget = dbToGain (makeupDb);

    // Fixed-ratio slopes; Vari-Mu recomputes them per sample.
    const float fixedSlope = feedback ? ratio - 1.0f : 1.0f - 1.0f / ratio;
    const float fixedFloor = (ratio - 1.0f) / ratio;

    const float* const kl = keyLeft != nullptr ? keyLeft : left;
    const float* const kr = keyRight != nullptr ? keyRight : right;

    // The soft knee gives no reduction below threshold - knee / 2 (below the threshold
    // without a knee). A level 0.01 dB further down is taken as certainly below it, far
    // beyond the logarithm's rounding, and stands in for the exact level there: the
    // reduction is 0 and Vari-Mu's ratio (knee at least 12 dB) is at its floor either way.
    const float kneeStartDb = threshold - (knee <= 0.01f ? 0.0f : 0.5f * knee) - 0.01f;
    const float quietPeak = dbToGain (kneeStartDb);
    const double quietMeanSquare = kneeStartDb <= -120.0f ? 0.0 : std::pow (10.0, 0.1 * (double) kneeStartDb);
    const float quietLevel = threshold - 1000.0f;
    float lastReduction = 0.0f, lastReductionGain = 1.0f;

    float env = peakEnvelope;
    float ms = meanSquare;
    float activity = optoActivity;
    float gr = grDb;
    float follower = slowFollower;
    float prevL = previousLeft, prevR = previousRight;
    float average = averageGr;
    float meter = keyMeter;
    float gainBefore = previousGain;
    float inverseBefore = 1.0f / gainBefore;
    float deepest = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float xl = left[i];
        const float xr = right[i];

        // 1. Key meter on the raw key.
        const float p = std::max (std::abs (kl[i]), std::abs (kr[i]));
        meter = takeLarger (p, (meter - p) * cKeyMeter + p);

        // 2-3. Detector input: the key, or the last output in feedback.
        float dl = feedback ? prevL : kl[i];
        float dr = feedback ? prevR : kr[i];
        if (sideChainFilter)
        {
            dl = sideChainHighPass[0].process (dl);
            dr = sideChainHighPass[1].process (dr);
        }

        // 4. Level.
        const float x = std::max (std::abs (dl), std::abs (dr));
        // Clearly below the knee the level only has to read as far below it.
        float level = quietLevel;
        if (peakDetector)
        {
            env = takeLarger (x, (env - x) * cDetector + x);
            if (! (env < quietPeak))
                level = detectorDb (env);
        }
        else
        {
            const float sq = x * x;
            ms = (ms - sq) * cMeanSquare + sq;
            // Twice the mean square: a sine of peak A reads as 20 log10 A.
            const double twiceMeanSquare = 2.0 * (double) ms;
            if (! (twiceMeanSquare + 1.0e-12 < quietMeanSquare))
                level = meanSquareToDb (twiceMeanSquare);
        }

        // 5. Ratio.
        const float over = level - threshold;
        float slope = fixedSlope;
        float floorCoefficient = fixedFloor;
        if (variableRatio)
        {
            const float r = variMuRatio (ratio, over);
            slope = feedback ? r - 1.0f : 1.0f - 1.0f / r;
            floorCoefficient = (r - 1.0f) / r;
        }

        // 6. Release.
        float cRelease = cFixedRelease;
        if (optoRelease)
        {
            const float towards = gr > 3.0f ? 1.0f : 0.0f;
            activity = (activity - towards) * cActivity + towards;
            cRelease = (float) std::exp (optoExponent / (activity * 2.5 + 0.6));
        }

        // 7. Target reduction. Feedback sees the output overshoot, so its slope is R - 1,
        // and the loop needs smoothing of at least (R - 1)/R per sample to stay stable.
        const float target = kneeCurveDb (over, slope, knee);
        float cA = cAttack;
        if (feedback)
        {
            cA = std::max (cA, floorCoefficient);
            cRelease = std::max (cRelease, floorCoefficient);
        }

        // 8-9. Smoothing and the auto release's slow follower.
        const float c = target > gr ? cA : cRelease;
        gr = (gr - target) * c + target;
        float applied = gr;
        if (autoRelease)
        {
            const float cf = gr > follower ? cFollowerUp : cFollowerDown;
            follower = (follower - gr) * cf + gr;
            applied = std::max (gr, follower);
        }
        const float h = std::max (applied, 0.0f);

        // 10. Gain.
        if (h != lastReduction)
        {
            lastReduction = h;
            lastReductionGain = h > 0.0f ? reductionGain (h) : 1.0f;
        }
        const float g = lastReductionGain;
        float yl = g * xl;
        float yr = g * xr;

        // The feedback detector holds earlier output peaks for its release time. Left as they
        // are, they still carry the gain of the moment they were taken, so the loop would keep
        // pushing towards the reduction of an uncompressed peak (a step from silence overshoots
        // by tens of dB). Rescaling the held level by the gain change keeps it a reading of
        // the current output; with a steady gain nothing changes.
        if (feedback && gainBefore > 0.0f && g != gainBefore)
        {
            // The reciprocal was taken a sample ago, off the feedback path; a steady gain
            // changes nothing, exactly as g / gainBefore = 1 would.
            const float change = g * inverseBefore;
            env *= change;
            ms *= change * change;
        }
        if (g != gainBefore)
            inverseBefore = 1.0f / g;
        gainBefore = g;

        // 11. Colour.
        if (fetGrit && h > 0.0f)
        {
            const float amount = std::clamp (h / 24.0f, 0.0f, 0.4f) * gritScale;
            yl += (std::tanh (1.5f * yl) / 1.5f - yl) * amount;
            yr += (std::tanh (1.5f * yr) / 1.5f - yr) * amount;
        }
        else if (variMuColour)
        {
            const float amount = std::clamp (h / 12.0f, 0.0f, 1.0f) * 0.08f;
            yl = colourHighPass[0].process (yl + amount * yl * yl);
            yr = colourHighPass[1].process (yr + amount * yr * yr);
        }

        // 12. Feedback input of the next sample.
        prevL = yl;
        prevR = yr;

        // 13-14. Makeup (auto makeup holds while the key is far below the threshold) and mix.
        float makeupTarget = fixedMakeupTarget;
        if (autoMakeupOn)
        {
            if (p > autoMakeupKeyFloor)
                average = (average - h) * cAverage + h;
            makeupTarget = dbToGain (average + makeupDb);
        }
        const float makeup = makeupSmoother.next (makeupTarget);
        const float mix = mixSmoother.next (mixTarget);

        // 15-16. Output and report.
        left[i] = (makeup * yl - xl) * mix + xl;
        right[i] = (makeup * yr - xr) * mix + xr;
        deepest = std::max (deepest, h);
    }

    peakEnvelope = env;
    meanSquare = ms;
    optoActivity = activity;
    grDb = gr;
    slowFollower = follower;
    previousLeft = prevL;
    previousRight = prevR;
    averageGr = average;
    keyMeter = meter;
    previousGain = gainBefore;

    // A non-finite key or output (an overflow upstream) would otherwise stick in the
    // detector for good; start the detector afresh instead.
    const bool stateFinite = finite (env) && finite (ms) && finite (activity) && finite (gr) && finite (follower)
                          && finite (prevL) && finite (prevR) && finite (average) && finite (meter) && finite (gainBefore)
                          && finite (makeupSmoother.value) && finite (mixSmoother.value)
                          && finite (sideChainHighPass[0]) && finite (sideChainHighPass[1])
                          && finite (colourHighPass[0]) && finite (colourHighPass[1]);
    if (! stateFinite)
    {
        clearState();
        deepest = std::isfinite (deepest) ? deepest : 0.0f;
    }

    maxGr = deepest;
    keyLevel = gainToDb (keyMeter);
    autoMakeup = autoMakeupOn ? averageGr : 0.0f;
}

} // namespace orvane
