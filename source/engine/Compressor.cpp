#include "Compressor.h"

#include "SimdMath.h"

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

    // 10 log10 (ms + 1e-12), the same way.
    inline float detectorMeanSquareDb (double meanSquare) noexcept
    {
        return 3.0103000f * std::log2 ((float) (meanSquare + 1.0e-12)); // 10 log10 (2)
    }

    // tanh (x) through the library's fast exponential: 1 - 2 / (e^2x + 1) is within
    // 2e-7 of tanh everywhere (the ends come out as exactly -1 and 1), where the
    // library's own tanh costs several times as much.
    inline float fastTanh (float x) noexcept
    {
        return 1.0f - 2.0f / (std::exp (2.0f * x) + 1.0f);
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

    // A peak follower: jumps up to x, decays with coefficient c.
    inline float followPeak (float state, float x, float c) noexcept
    {
        return takeLarger (x, (state - x) * c + x);
    }

    // What one run of process takes from the settings: the character's times as
    // coefficients, its knee, detector, release and colour, and the quiet levels.
    struct CompRun
    {
        bool feedback, peakDetector, optoRelease, variableRatio, fetGrit, variMuColour;
        bool autoRelease, autoMakeup, sideChainFilter;
        float threshold, ratio, knee;
        float cAttack, cFixedRelease;
        float optoExponent; // opto's coefficient is exp (optoExponent / releaseFactor)
        float cDetector, cMeanSquare, cActivity, cFollowerUp, cFollowerDown, cKeyMeter, cAverage;
        float gritScale, autoMakeupKeyFloor, makeupDb, mixTarget, fixedMakeupTarget;
        float fixedSlope, fixedFloor; // Vari-Mu recomputes them per sample
        float quietPeak, quietLevel;
        double quietMeanSquare;
    };

    CompRun compRun (const CompSettings& settings, int character, bool analogue, bool feedback, float thresholdOffsetDb,
                     double sampleRate) noexcept
    {
        CompRun run {};
        run.feedback = feedback;
        run.threshold = settings.threshold + thresholdOffsetDb;
        run.ratio = ratioFloor (settings.ratio);
        const float attack = std::max (settings.attack, attackFloorMs);
        const float release = std::max (settings.release, releaseFloorMs);
        run.knee = compEffectiveKnee (character, settings.knee);

        float attackMs = attack;
        float baseReleaseMs = release;
        switch (character)
        {
            case Compressor::fet:
                attackMs = std::max (attack * 0.25f, attackFloorMs);
                break;
            case Compressor::opto:
                attackMs = std::max (attack, 3.0f);
                break;
            case Compressor::variMu:
                attackMs = attack * 1.5f;
                baseReleaseMs = release * 1.2f;
                break;
            default:
                break;
        }
        if (settings.autoRelease)
            baseReleaseMs = autoReleaseMs;

        run.peakDetector = character == Compressor::vca || character == Compressor::fet;
        run.optoRelease = character == Compressor::opto;
        run.variableRatio = character == Compressor::variMu;
        run.fetGrit = character == Compressor::fet;
        run.variMuColour = character == Compressor::variMu && analogue;
        run.autoRelease = settings.autoRelease;
        run.autoMakeup = settings.autoMakeup;
        run.sideChainFilter = settings.scHpf > Compressor::scHpfOffBelow;

        run.cAttack = timeCoefficient (attackMs, sampleRate);
        run.cFixedRelease = timeCoefficient (baseReleaseMs, sampleRate);
        run.optoExponent = (float) (-1.0 / (baseReleaseMs * 0.001 * sampleRate));
        run.cDetector = timeCoefficient (character == Compressor::fet ? 10.0 : 20.0, sampleRate);
        run.cMeanSquare = timeCoefficient (10.0, sampleRate);
        run.cActivity = timeCoefficient (1500.0, sampleRate);
        run.cFollowerUp = timeCoefficient (400.0, sampleRate);
        run.cFollowerDown = timeCoefficient (1600.0, sampleRate);
        run.cKeyMeter = timeCoefficient (60.0, sampleRate);
        run.cAverage = timeCoefficient (1500.0, sampleRate);
        run.gritScale = analogue ? 1.0f : 0.35f;
        // The key's peak in dB compared with threshold - 24 dB, done on the linear peak instead.
        run.autoMakeupKeyFloor = dbToGain (run.threshold - autoMakeupWindowDb);
        run.makeupDb = settings.makeup;
        run.mixTarget = std::clamp (settings.mix, 0.0f, 1.0f);
        run.fixedMakeupTarget = dbToGain (run.makeupDb);

        run.fixedSlope = feedback ? run.ratio - 1.0f : 1.0f - 1.0f / run.ratio;
        run.fixedFloor = (run.ratio - 1.0f) / run.ratio;

        // The soft knee gives no reduction below threshold - knee / 2 (below the threshold
        // without a knee). A level 0.01 dB further down is taken as certainly below it, far
        // beyond the logarithm's rounding, and stands in for the exact level there: the
        // reduction is 0 and Vari-Mu's ratio (knee at least 12 dB) is at its floor either way.
        const float kneeStartDb = run.threshold - (run.knee <= 0.01f ? 0.0f : 0.5f * run.knee) - 0.01f;
        run.quietPeak = dbToGain (kneeStartDb);
        run.quietMeanSquare = kneeStartDb <= -120.0f ? 0.0 : std::pow (10.0, 0.1 * (double) kneeStartDb);
        run.quietLevel = run.threshold - 1000.0f;
        return run;
    }

    // The compressor's running state, held in locals for the length of a run.
    struct CompState
    {
        float env, ms, activity, gr, follower, prevL, prevR, average, meter;
        float gainBefore, inverseBefore; // the last sample's gain and its reciprocal
    };

    // The detector's input peak, through the side-chain high-pass when it is on.
    inline float detectorPeak (float dl, float dr, bool filter, Biquad (&highPass)[2]) noexcept
    {
        if (filter)
        {
            dl = highPass[0].process (dl);
            dr = highPass[1].process (dr);
        }
        return std::max (std::abs (dl), std::abs (dr));
    }

    // The detected level in dB. Clearly below the knee it only has to read as far below it.
    inline float detectorLevelDb (float x, const CompRun& run, CompState& s) noexcept
    {
        if (run.peakDetector)
        {
            s.env = followPeak (s.env, x, run.cDetector);
            if (! (s.env < run.quietPeak))
                return detectorDb (s.env);
            return run.quietLevel;
        }
        const float sq = x * x;
        s.ms = (s.ms - sq) * run.cMeanSquare + sq;
        // Twice the mean square: a sine of peak A reads as 20 log10 A.
        const double twiceMeanSquare = 2.0 * (double) s.ms;
        if (! (twiceMeanSquare + 1.0e-12 < run.quietMeanSquare))
            return detectorMeanSquareDb (twiceMeanSquare);
        return run.quietLevel;
    }

    // The ratio as a slope of reduction over level, and the smoothing the feedback
    // loop needs to stay stable, (R - 1)/R per sample. Feedback sees the output
    // overshoot, so its slope is R - 1.
    struct Slope
    {
        float slope, floor;
    };

    inline Slope ratioSlope (float over, const CompRun& run) noexcept
    {
        if (! run.variableRatio)
            return { run.fixedSlope, run.fixedFloor };
        const float r = variMuRatio (run.ratio, over);
        return { run.feedback ? r - 1.0f : 1.0f - 1.0f / r, (r - 1.0f) / r };
    }

    // The release coefficient; Opto's release slows with the activity of deep reduction.
    inline float releaseCoefficient (const CompRun& run, CompState& s) noexcept
    {
        if (! run.optoRelease)
            return run.cFixedRelease;
        // From the activity up to the last sample (it moves by at most 1e-4 a sample):
        // the coefficient is then ready before the last reduction is, which halves
        // the sample-to-sample chain this loop waits on.
        // The exponent is -1 over the release in samples: for releases of 64 samples and
        // more the series to x^4 is e^x to float precision, without a library call.
        const float x = run.optoExponent / (s.activity * 2.5f + 0.6f);
        const float c = x > -0.015625f ? 1.0f + x * (1.0f + x * (0.5f + x * (1.0f / 6.0f + x * (1.0f / 24.0f)))) : std::exp (x);
        const float towards = s.gr > 3.0f ? 1.0f : 0.0f;
        s.activity = (s.activity - towards) * run.cActivity + towards;
        return c;
    }

    // Moves the reduction towards the target (and the auto release's slow follower
    // after it); returns the reduction to apply in dB, at least 0.
    inline float smoothReduction (float target, float cRelease, float stableFloor, const CompRun& run, CompState& s) noexcept
    {
        float cA = run.cAttack;
        if (run.feedback)
        {
            cA = std::max (cA, stableFloor);
            cRelease = std::max (cRelease, stableFloor);
        }
        const float c = target > s.gr ? cA : cRelease;
        s.gr = (s.gr - target) * c + target;
        float applied = s.gr;
        if (run.autoRelease)
        {
            const float cf = s.gr > s.follower ? run.cFollowerUp : run.cFollowerDown;
            s.follower = (s.follower - s.gr) * cf + s.gr;
            applied = std::max (s.gr, s.follower);
        }
        return std::max (applied, 0.0f);
    }

    // The linear gain of a reduction, recomputed only when the reduction moves.
    struct ReductionGain
    {
        float reduction = 0.0f, gain = 1.0f;

        float of (float h) noexcept
        {
            if (h != reduction)
            {
                reduction = h;
                gain = h > 0.0f ? reductionGain (h) : 1.0f;
            }
            return gain;
        }
    };

    // The feedback detector holds earlier output peaks for its release time. Left as they
    // are, they still carry the gain of the moment they were taken, so the loop would keep
    // pushing towards the reduction of an uncompressed peak (a step from silence overshoots
    // by tens of dB). Rescaling the held level by the gain change keeps it a reading of
    // the current output; with a steady gain nothing changes.
    inline void followGainChange (float g, bool feedback, CompState& s) noexcept
    {
        if (feedback && s.gainBefore > 0.0f && g != s.gainBefore)
        {
            // The reciprocal was taken a sample ago, off the feedback path; a steady gain
            // changes nothing, exactly as g / gainBefore = 1 would.
            const float change = g * s.inverseBefore;
            s.env *= change;
            s.ms *= change * change;
        }
        if (g != s.gainBefore)
            s.inverseBefore = 1.0f / g;
        s.gainBefore = g;
    }

    // How far FET's grit bends the signal under a reduction of h dB (0 without reduction).
    inline float gritAmountOf (float h, const CompRun& run) noexcept
    {
        return h > 0.0f ? std::clamp (h / 24.0f, 0.0f, 0.4f) * run.gritScale : 0.0f;
    }

    // FET's grit under reduction, or Vari-Mu's even harmonic in Analogue mode.
    inline void addColour (float h, float& yl, float& yr, const CompRun& run, Biquad (&colourHighPass)[2]) noexcept
    {
        if (run.fetGrit && h > 0.0f)
        {
            const float amount = gritAmountOf (h, run);
            yl += (fastTanh (1.5f * yl) / 1.5f - yl) * amount;
            yr += (fastTanh (1.5f * yr) / 1.5f - yr) * amount;
        }
        else if (run.variMuColour)
        {
            const float amount = std::clamp (h / 12.0f, 0.0f, 1.0f) * 0.08f;
            yl = colourHighPass[0].process (yl + amount * yl * yl);
            yr = colourHighPass[1].process (yr + amount * yr * yr);
        }
    }

    // The makeup gain to smooth towards. Auto makeup learns the average reduction
    // only while the key is near the threshold, and holds while it is far below.
    inline float makeupTarget (float keyPeak, float h, const CompRun& run, CompState& s) noexcept
    {
        if (! run.autoMakeup)
            return run.fixedMakeupTarget;
        if (keyPeak > run.autoMakeupKeyFloor)
            s.average = (s.average - h) * run.cAverage + h;
        return dbToGain (s.average + run.makeupDb);
    }

    // The filters and smoothers of the compressor a run goes through, copied in for the
    // run and back after it: through the output pointers the compiler would otherwise
    // have to keep every state in memory, sample by sample.
    struct CompParts
    {
        Biquad sideChainHighPass[2];
        Biquad colourHighPass[2];
        OnePole makeupSmoother;
        OnePole mixSmoother;
    };

    // Sample by sample, as a feedback loop must: the detector hears the last output.
    // Gives the deepest reduction.
    float runFeedback (float* left, float* right, const float* kl, const float* kr, int numSamples, const CompRun& run,
                       CompState& state, CompParts& partsOfRun) noexcept
    {
        CompState s = state;
        CompParts parts = partsOfRun;
        ReductionGain gainOfReduction;
        float deepest = 0.0f;
        for (int i = 0; i < numSamples; ++i)
        {
            const float xl = left[i];
            const float xr = right[i];

            const float keyPeak = std::max (std::abs (kl[i]), std::abs (kr[i]));
            s.meter = followPeak (s.meter, keyPeak, run.cKeyMeter);

            const float detected = detectorPeak (s.prevL, s.prevR, run.sideChainFilter, parts.sideChainHighPass);
            const float over = detectorLevelDb (detected, run, s) - run.threshold;
            const Slope slope = ratioSlope (over, run);
            const float cRelease = releaseCoefficient (run, s);
            const float target = kneeCurveDb (over, slope.slope, run.knee);
            const float h = smoothReduction (target, cRelease, slope.floor, run, s);

            const float g = gainOfReduction.of (h);
            float yl = g * xl;
            float yr = g * xr;
            followGainChange (g, true, s);
            addColour (h, yl, yr, run, parts.colourHighPass);
            s.prevL = yl;
            s.prevR = yr;

            const float makeup = parts.makeupSmoother.next (makeupTarget (keyPeak, h, run, s));
            const float mix = parts.mixSmoother.next (run.mixTarget);
            left[i] = (makeup * yl - xl) * mix + xl;
            right[i] = (makeup * yr - xr) * mix + xr;
            deepest = std::max (deepest, h);
        }
        state = s;
        partsOfRun = parts;
        return deepest;
    }

    // The detector's running level for one key sample, before its conversion to dB.
    inline float followDetector (float x, const CompRun& run, CompState& s) noexcept
    {
        if (run.peakDetector)
            return s.env = followPeak (s.env, x, run.cDetector);
        const float sq = x * x;
        return s.ms = (s.ms - sq) * run.cMeanSquare + sq;
    }

    // detectorLevelDb over a chunk of running levels, vectorised.
    inline void detectorLevelsDb (const float* level, float* levelDb, int n, const CompRun& run) noexcept
    {
        const float quiet = run.peakDetector ? run.quietPeak : (float) run.quietMeanSquare;
        simd::detectorDbArray (level, levelDb, n, run.peakDetector, quiet, run.quietLevel);
    }

    // In chunks, where the detector only hears the key: the running levels sample by
    // sample, their dB vectorised, the reduction's smoothing sample by sample, then the
    // gains and FET's grit vectorised. Gives the deepest reduction.
    float runFeedForward (float* left, float* right, const float* kl, const float* kr, int numSamples, const CompRun& run,
                          CompState& state, CompParts& partsOfRun) noexcept
    {
        CompState s = state;
        CompParts parts = partsOfRun;
        constexpr int chunk = 64;
        float level[chunk] = {}, levelDb[chunk] = {}, keyPeak[chunk], reduction[chunk], gain[chunk];
        float makeup[chunk], mix[chunk], yl[chunk], yr[chunk], grit[chunk];
        float deepest = 0.0f;

        for (int start = 0; start < numSamples; start += chunk)
        {
            const int n = std::min (chunk, numSamples - start);
            float* const l = left + start;
            float* const r = right + start;

            float loudest = 0.0f;
            for (int k = 0; k < n; ++k)
            {
                keyPeak[k] = std::max (std::abs (kl[start + k]), std::abs (kr[start + k]));
                s.meter = followPeak (s.meter, keyPeak[k], run.cKeyMeter);
                level[k] = followDetector (detectorPeak (kl[start + k], kr[start + k], run.sideChainFilter, parts.sideChainHighPass),
                                           run, s);
                loudest = std::max (loudest, level[k]);
            }
            // Clearly below the knee throughout: no logarithms.
            const bool quiet = run.peakDetector ? loudest < run.quietPeak : 2.0 * (double) loudest + 1.0e-12 < run.quietMeanSquare;
            if (quiet)
                std::fill_n (levelDb, n, run.quietLevel);
            else
                detectorLevelsDb (level, levelDb, n, run);

            float deepestHere = 0.0f;
            for (int k = 0; k < n; ++k)
            {
                const float over = levelDb[k] - run.threshold;
                const Slope slope = ratioSlope (over, run);
                const float cRelease = releaseCoefficient (run, s);
                const float h = smoothReduction (kneeCurveDb (over, slope.slope, run.knee), cRelease, slope.floor, run, s);
                reduction[k] = -h;
                makeup[k] = parts.makeupSmoother.next (makeupTarget (keyPeak[k], h, run, s));
                mix[k] = parts.mixSmoother.next (run.mixTarget);
                deepestHere = std::max (deepestHere, h);
            }
            deepest = std::max (deepest, deepestHere);
            // No reduction anywhere: unity gain without powers.
            if (deepestHere == 0.0f)
                std::fill_n (gain, n, 1.0f);
            else
                simd::dbToGainArray (reduction, gain, n);

            for (int k = 0; k < n; ++k)
            {
                yl[k] = gain[k] * l[k];
                yr[k] = gain[k] * r[k];
            }
            if (run.fetGrit && deepestHere > 0.0f)
            {
                for (int k = 0; k < n; ++k)
                    grit[k] = gritAmountOf (-reduction[k], run);
                for (float* y : { yl, yr })
                {
                    // y + (tanh (1.5 y) / 1.5 - y) a, where a grows with the reduction.
                    float curve[chunk];
                    std::copy_n (y, n, curve);
                    simd::tanhInPlace (curve, n, 1.5f, 0.0f, 1.0f / 1.5f, 0.0f);
                    for (int k = 0; k < n; ++k)
                        y[k] += (curve[k] - y[k]) * grit[k];
                }
            }
            if (run.variMuColour)
                for (int k = 0; k < n; ++k)
                    addColour (-reduction[k], yl[k], yr[k], run, parts.colourHighPass);

            for (int k = 0; k < n; ++k)
            {
                l[k] = (makeup[k] * yl[k] - l[k]) * mix[k] + l[k];
                r[k] = (makeup[k] * yr[k] - r[k]) * mix[k] + r[k];
            }
            s.prevL = yl[n - 1];
            s.prevR = yr[n - 1];
            followGainChange (gain[n - 1], false, s);
        }
        state = s;
        partsOfRun = parts;
        return deepest;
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

void Compressor::resetFilters() noexcept
{
    for (auto& f : sideChainHighPass)
        f.reset();
    for (auto& f : colourHighPass)
        f.reset();
}

void Compressor::clearState() noexcept
{
    resetFilters();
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
    resetFilters();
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

    const CompRun run = compRun (settings, clampCharacter (settings.character), console.analogue, isFeedback(),
                                 thresholdOffsetDb, sampleRate);
    const float* const kl = keyLeft != nullptr ? keyLeft : left;
    const float* const kr = keyRight != nullptr ? keyRight : right;

    CompState s { peakEnvelope, meanSquare, optoActivity, grDb, slowFollower, previousLeft, previousRight,
                  averageGr, keyMeter, previousGain, 1.0f / previousGain };
    CompParts parts { { sideChainHighPass[0], sideChainHighPass[1] }, { colourHighPass[0], colourHighPass[1] }, makeupSmoother,
                      mixSmoother };
    float deepest = run.feedback ? runFeedback (left, right, kl, kr, numSamples, run, s, parts)
                                 : runFeedForward (left, right, kl, kr, numSamples, run, s, parts);
    std::copy_n (parts.sideChainHighPass, 2, sideChainHighPass);
    std::copy_n (parts.colourHighPass, 2, colourHighPass);
    makeupSmoother = parts.makeupSmoother;
    mixSmoother = parts.mixSmoother;

    peakEnvelope = s.env;
    meanSquare = s.ms;
    optoActivity = s.activity;
    grDb = s.gr;
    slowFollower = s.follower;
    previousLeft = s.prevL;
    previousRight = s.prevR;
    averageGr = s.average;
    keyMeter = s.meter;
    previousGain = s.gainBefore;

    // A non-finite key or output (an overflow upstream) would otherwise stick in the
    // detector for good; start the detector afresh instead.
    const bool stateFinite = finite (s.env) && finite (s.ms) && finite (s.activity) && finite (s.gr) && finite (s.follower)
                          && finite (s.prevL) && finite (s.prevR) && finite (s.average) && finite (s.meter)
                          && finite (s.gainBefore) && finite (makeupSmoother.value) && finite (mixSmoother.value)
                          && finite (sideChainHighPass[0]) && finite (sideChainHighPass[1])
                          && finite (colourHighPass[0]) && finite (colourHighPass[1]);
    if (! stateFinite)
    {
        clearState();
        deepest = std::isfinite (deepest) ? deepest : 0.0f;
    }

    maxGr = deepest;
    keyLevel = gainToDb (keyMeter);
    autoMakeup = run.autoMakeup ? averageGr : 0.0f;
}

} // namespace orvane
