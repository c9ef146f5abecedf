/*
 * Processes one channel strip per block. takeInput copies the host's finite samples into the dry
 * buffers. From there the signal is trimmed, passes the console input stage and pass filters, is
 * metered, goes through the modules in the settings' order and then the console output stage, and
 * the output stage mixes it against the dry signal delayed by latencySamples. Meters, analysis
 * statistics and the report are updated last. When the input and keys are digitally silent and
 * every active stage is at rest, the strip settles and sleeps, and asleep blocks only decay
 * envelopes and meters. prepare, which the constructor calls, must run before process.
 */
#include "StripEngine.h"

#include "SimdMath.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
    // Seeds handed to the input and output console stages' prepare; the two stages get different
    // values.
    constexpr std::uint32_t inputStageSeed = 11;
    constexpr std::uint32_t outputStageSeed = 23;
    // Output below the smallest step of a 24-bit output.
    constexpr float quietOutput = 1.0f / 16777216.0f;
} // namespace

// Prepared at 48 kHz with 512-sample blocks, so process can run before the host calls prepare.
StripEngine::StripEngine()
{
    prepare (48000.0, 512);
}

// A non-positive rate falls back to 48000, and blocks are at least 16 samples; process handles at
// most maxBlock samples of any block.
void StripEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxBlock = std::max (maximumBlockSize, 16);
    // The vector kernels' instruction set is chosen here, not on the audio thread.
    simd::activeIsa();

    consoleIn.prepare (sampleRate, inputStageSeed);
    consoleOut.prepare (sampleRate, outputStageSeed);
    passFilters.prepare (sampleRate);
    gate.prepare (sampleRate);
    transient.prepare (sampleRate);
    compressor.prepare (sampleRate);
    eq.prepare (sampleRate);
    gateKeyEq.prepare (sampleRate);
    compKeyEq.prepare (sampleRate);
    deEsser.prepare (sampleRate);
    drive.prepare (sampleRate);

    // Every scratch buffer holds exactly maxBlock zeros, which bounds the n that process passes to
    // the stages.
    for (auto* buffer : { &dryLeft, &dryRight, &dryDelayedLeft, &dryDelayedRight, &workLeft, &workRight, &keyLeft, &keyRight,
                          &sideLeft, &sideRight, &preMono, &postMono })
        buffer->assign ((size_t) maxBlock, 0.0f);

    for (auto* line : { &dryDelayLeft, &dryDelayRight })
    {
        // The dry path is delayed by latencySamples so that the mix compares dry and wet signals
        // that line up in time.
        line->setDelay (latencySamples);
        line->clear();
    }

    // One coefficient shared by all five control smoothers.
    const float smoothing = timeCoefficient (20.0, sampleRate);
    for (auto* smoother : { &trimSmoother, &outGainSmoother, &panSmoother, &widthSmoother, &mixSmoother })
        smoother->coefficient = smoothing;

    // c = exp (-1 / (0.3 fs)): at 48000 Hz, c = exp (-1 / 14400) ≈ 0.9999306, c^32 ≈ 0.99778, and
    // the newest sample's weight (j = 31) is 1 - c ≈ 6.94e-5.
    meanSquareCoefficient = std::exp (-1.0 / (0.3 * sampleRate));
    static_assert (std::tuple_size_v<decltype (meanSquareWeights)> == simd::meanSquareGroup);
    meanSquareGroupCoefficient = std::pow (meanSquareCoefficient, (double) simd::meanSquareGroup);
    for (int j = 0; j < simd::meanSquareGroup; ++j)
        meanSquareWeights[(size_t) j] =
            (float) ((1.0 - meanSquareCoefficient) * std::pow (meanSquareCoefficient, (double) (simd::meanSquareGroup - 1 - j)));
    // Samples per 10 ms meter frame, at least 1: 480 at 48000 Hz.
    meterPeriod = std::max (1, (int) (0.01 * sampleRate));

    // The two sections' Q values are those of a fourth-order Butterworth high-pass, here at 5000
    // Hz, which filters the analysis's sibilance band.
    sibilanceHp1.setHighPass (sampleRate, 5000.0, 0.5411961);
    sibilanceHp2.setHighPass (sampleRate, 5000.0, 1.30656296);

    // Makes the comparison in updateSettings fail for any channel but -1, so the tolerances are
    // rebuilt.
    toleranceChannel = -1;
    // Settings are re-applied at the new rate before reset, because reset reads current to place
    // the smoothers.
    updateSettings (current);
    reset();
}

// Clears every stage, puts the smoothers at the current settings' values and clears meters and
// report.
void StripEngine::reset() noexcept
{
    resetSignalPath();

    trimSmoother.value = dbToGain (current.inGain);
    outGainSmoother.value = dbToGain (current.outGain);
    panSmoother.value = current.pan;
    widthSmoother.value = current.width;
    mixSmoother.value = current.mix;
    // 2.0 lies outside the clamped pan range [-1, 1], so runOutputStage's settled test fails and
    // its per-sample path calls setPanGains.
    lastPan = 2.0f; // forces the pan terms to be computed on the first sample

    clearMeters();
}

// Clears the audio stages and the dry delay without touching smoothers or meters; process also
// calls this after a block with non-finite output.
void StripEngine::resetSignalPath() noexcept
{
    consoleIn.reset();
    consoleOut.reset();
    passFilters.reset();
    gate.reset();
    transient.reset();
    compressor.reset();
    eq.reset();
    gateKeyEq.reset();
    compKeyEq.reset();
    deEsser.reset();
    drive.reset();

    // Wet and dry restart together so that they stay aligned.
    dryDelayLeft.clear();
    dryDelayRight.clear();
    // Cleared states are not settled, so the next block runs in full.
    asleep = false;
}

// Forbidding sleep wakes a sleeping strip at once.
void StripEngine::setSleepAllowed (bool allowed) noexcept
{
    sleepAllowed = allowed;
    if (! allowed)
        asleep = false;
}

// Mono source: constant-power pan with theta = (p + 1) pi / 4, scaled by sqrt 2; p = 0 gives cos
// (pi/4) sqrt 2 = 1 on both sides, and p = -1 gives sqrt 2 left and 0 right. Stereo: a balance, so
// p = 0.5 gives left 0.5 and right 1.
void StripEngine::setPanGains (float p) noexcept
{
    lastPan = p;
    if (current.monoSource)
    {
        const double theta = ((double) p + 1.0) * pi * 0.25;
        panLeftGain = (float) (std::cos (theta) * std::sqrt (2.0));
        panRightGain = (float) (std::sin (theta) * std::sqrt (2.0));
    }
    else
    {
        panLeftGain = std::min (1.0f - p, 1.0f);
        panRightGain = std::min (1.0f + p, 1.0f);
    }
}

// True when no active detector uses the external key or none is supplied; otherwise true only if
// both key channels are exactly zero. A mono side chain is read as both channels.
bool StripEngine::keysSilent (const float* const* sideChain, int n) const noexcept
{
    const bool keyUsed = (current.gate.on && current.gate.key == KeySource::External)
                      || (current.comp.on && current.comp.key == KeySource::External);
    if (! keyUsed || sideChain == nullptr || sideChain[0] == nullptr)
        return true;
    const float* const left = sideChain[0];
    const float* const right = sideChain[1] != nullptr ? sideChain[1] : sideChain[0];
    return simd::peakAbs (left, right, n) == 0.0f;
}

// Checks only the stages that would act in the current settings: modules switched off are skipped,
// and the key EQs are checked only when they feed an active detector.
bool StripEngine::chainAtRest() const noexcept
{
    // The dry path holds the raw input: exact zeros once the silence has filled it.
    if (! dryDelayLeft.isQuiet (0.0f) || ! dryDelayRight.isQuiet (0.0f))
        return false;
    if (! consoleIn.isAtRest() || ! passFilters.isAtRest() || ! consoleOut.isAtRest() || ! drive.isAtRest())
        return false;
    const bool eqOn = current.eq.on;
    if (current.gate.on
        && (! gate.isAtRest() || (eqOn && current.gate.key == KeySource::Eq && ! gateKeyEq.isAtRest())))
        return false;
    if (current.comp.on
        && (! compressor.isAtRest() || (eqOn && current.comp.key == KeySource::Eq && ! compKeyEq.isAtRest())))
        return false;
    if (current.transient.on && ! transient.isAtRest())
        return false;
    if (current.deEsser.on && ! deEsser.isAtRest())
        return false;
    // The main EQ matters only when it is on and processes audio, that is, when it is not keying.
    return ! (eqOn && ! eqKeying) || eq.isAtRest();
}

// Puts the chain into the state it will wake from: filters and dry delay cleared, and detectors
// settled through their own settle.
void StripEngine::settleChain() noexcept
{
    // Filter remainders go to exact zeros, so that the strip wakes from the same state
    // however long it slept; the envelopes keep decaying through skipSilence.
    consoleIn.clearFilters();
    consoleOut.clearFilters();
    passFilters.reset();
    eq.reset();
    gateKeyEq.reset();
    compKeyEq.reset();
    gate.settle();
    transient.settle();
    compressor.settle();
    deEsser.settle();
    drive.settle();
    dryDelayLeft.clear();
    dryDelayRight.clear();

    // Nothing sounds while asleep, so the smoothed controls may stand at their targets.
    const float trim = dbToGain (current.inGain);
    // Polarity is folded into the trim value, matching applyTrim's target, so the trim is settled
    // when the strip wakes.
    trimSmoother.value = current.polarity ? -trim : trim;
    outGainSmoother.value = dbToGain (current.outGain);
    panSmoother.value = std::clamp (current.pan, -1.0f, 1.0f);
    widthSmoother.value = std::clamp (current.width, 0.0f, 2.0f);
    mixSmoother.value = std::clamp (current.mix, 0.0f, 1.0f);
    // Also sets lastPan to the clamped pan, so runOutputStage takes its settled, vectorised path
    // on waking.
    setPanGains (panSmoother.value);
}

// Resets VU mean squares, frame peaks, analysis windows with their sibilance filters, and the
// report; the analysis histogram stats are left as they are.
void StripEngine::clearMeters() noexcept
{
    inputMeanSquare = outputMeanSquare = 0.0;
    meterCounter = 0;
    frameInputPeak = frameOutputPeak = 0.0f;

    windowSum = sibilanceSum = 0.0;
    windowPeak = 0.0f;
    sibilanceHp1.reset();
    sibilanceHp2.reset();

    engineReport = EngineReport {};
}

// Copies the settings and updates every module on every call; only the console tolerances are
// rebuilt lazily, when the channel or the analogue switch changes.
void StripEngine::updateSettings (const StripSettings& newSettings) noexcept
{
    current = newSettings;

    if (current.console.channel != toleranceChannel || current.console.analogue != toleranceAnalogue)
    {
        // Analogue mode takes per-channel tolerances, otherwise neutral ones.
        consoleTolerances = current.console.analogue ? makeTolerances (current.console.channel) : neutralTolerances();
        toleranceChannel = current.console.channel;
        toleranceAnalogue = current.console.analogue;
    }

    const auto& t = consoleTolerances;
    consoleIn.update (current.console, t, 0);
    consoleOut.update (current.console, t, 1);
    passFilters.update (current.hpf, current.lpf, current.console, t);
    gate.update (current.gate, t);
    transient.update (current.transient);
    compressor.update (current.comp, current.console, t);
    eq.update (current.eq, current.console, t);
    gateKeyEq.update (current.eq, current.console, t);
    compKeyEq.update (current.eq, current.console, t);
    deEsser.update (current.deEsser);
    drive.update (current.drive);

    // When the EQ is on and an active gate or compressor takes its key from it, the main EQ stays
    // out of the audio path (runModule skips it) and acts only through the key EQs.
    eqKeying = current.eq.on
            && ((current.gate.on && current.gate.key == KeySource::Eq)
                || (current.comp.on && current.comp.key == KeySource::Eq));

    // While asleep the new settings take effect at once (nothing sounds, so gains may jump);
    // a change that leaves something to ring out, such as a module switched on with the
    // state it was left with, wakes the strip to run it out.
    if (asleep)
    {
        settleChain();
        asleep = chainAtRest();
    }
}

// Statistics restart only on the switch from off to on, so repeated calls while active keep
// accumulating.
void StripEngine::setAnalysisActive (bool shouldBeActive) noexcept
{
    if (shouldBeActive && ! analysisActive)
        stats.clear();
    analysisActive = shouldBeActive;
}

// External: the given side chain pointers, or null when there is none. Eq with the EQ on: the
// block filtered by keyEq. Any other case leaves both pointers null.
void StripEngine::chooseKey (KeySource source, Equaliser& keyEq, const float* left, const float* right, int n,
                             const float* const* sideChain, const float*& outLeft, const float*& outRight) noexcept
{
    outLeft = outRight = nullptr;

    if (source == KeySource::External)
    {
        if (sideChain != nullptr)
        {
            outLeft = sideChain[0];
            outRight = sideChain[1];
        }
        return;
    }

    if (source == KeySource::Eq && current.eq.on)
    {
        // The key EQ filters a copy, so the audio buffers stay untouched; gate and compressor
        // reuse keyLeft and keyRight one after the other.
        std::copy (left, left + n, keyLeft.begin());
        std::copy (right, right + n, keyRight.begin());
        keyEq.process (keyLeft.data(), keyRight.data(), n);
        outLeft = keyLeft.data();
        outRight = keyRight.data();
    }
}

// Runs one module in place if it is switched on; Drive has no on test here and runs on every
// block.
void StripEngine::runModule (ModuleId id, float* left, float* right, int n, const float* const* sideChain) noexcept
{
    const float* kl = nullptr;
    const float* kr = nullptr;

    switch (id)
    {
        case ModuleId::Gate:
            if (current.gate.on)
            {
                chooseKey (current.gate.key, gateKeyEq, left, right, n, sideChain, kl, kr);
                gate.process (left, right, kl, kr, n);
            }
            break;

        case ModuleId::Transient:
            if (current.transient.on)
                transient.process (left, right, n);
            break;

        case ModuleId::Comp:
            if (current.comp.on)
            {
                chooseKey (current.comp.key, compKeyEq, left, right, n, sideChain, kl, kr);
                compressor.process (left, right, kl, kr, n);
            }
            break;

        case ModuleId::Eq:
            if (current.eq.on && ! eqKeying)
                eq.process (left, right, n);
            break;

        case ModuleId::DeEss:
            if (current.deEsser.on)
                deEsser.process (left, right, n);
            break;

        case ModuleId::Drive:
            drive.process (left, right, n);
            break;
    }
}

// Walks the block in pieces that end at frame boundaries. Example: meterPeriod 480, meterCounter
// 400, n 512: first 80 samples close a frame and reset the counter, then 432 samples leave it at
// 432.
void StripEngine::advanceMeters (const float* inLeft, const float* inRight, const float* outLeft, const float* outRight,
                                 int n, DynListener* listener) noexcept
{
    // Gain reductions are read once per block, so every frame closed in this block reports the
    // same values.
    const float compGr = current.comp.on ? compressor.maxGrDb() : 0.0f;
    const float gateGr = current.gate.on ? gate.maxAttenuationDb() : 0.0f;
    for (int start = 0; start < n;)
    {
        // Up to the end of the current 10 ms frame at once.
        const int length = std::min (n - start, std::max (1, meterPeriod - meterCounter));
        // The maxima of the linear levels give the same frame as a logarithm per sample.
        frameInputPeak = std::max (frameInputPeak, simd::peakAbs (inLeft + start, inRight + start, length));
        frameOutputPeak = std::max (frameOutputPeak, simd::peakAbs (outLeft + start, outRight + start, length));

        if (analysisActive)
        {
            // Per sample: the mean of both channels' squares, the larger magnitude, and the mono
            // sum through the 5 kHz high-pass for the sibilance energy.
            for (int i = start; i < start + length; ++i)
            {
                const float inAbs = std::max (std::abs (inLeft[i]), std::abs (inRight[i]));
                windowSum += 0.5 * ((double) inLeft[i] * inLeft[i] + (double) inRight[i] * inRight[i]);
                windowPeak = std::max (windowPeak, inAbs);
                const float s = sibilanceHp2.process (sibilanceHp1.process (0.5f * (inLeft[i] + inRight[i])));
                sibilanceSum += (double) s * s;
            }
        }
        start += length;
        meterCounter += length;

        if (meterCounter >= meterPeriod)
        {
            // The listener gets the frame's peaks in dB.
            if (listener != nullptr)
                listener->onMeterFrame ({ gainToDb (frameInputPeak), gainToDb (frameOutputPeak), compGr, gateGr });
            frameInputPeak = frameOutputPeak = 0.0f;

            if (analysisActive)
            {
                // Each frame adds one count to a bin of each histogram: average level, peak and
                // sibilance energy over the frame.
                const double period = (double) meterPeriod;
                stats.level[(size_t) analysisBin (meanSquareToDb (windowSum / period))]++;
                stats.peak[(size_t) analysisBin (gainToDb (windowPeak))]++;
                stats.sibilance[(size_t) analysisBin (meanSquareToDb (sibilanceSum / period))]++;
                stats.windows++;
            }
            windowSum = sibilanceSum = 0.0;
            windowPeak = 0.0f;
            meterCounter = 0;
        }
    }
}

// The RMS readings come from the running mean squares, and the gain reductions read 0 for modules
// that are off.
void StripEngine::fillReport (float inputPeak, float outputPeak) noexcept
{
    auto& r = engineReport;
    r.inputPeak = inputPeak;
    r.outputPeak = outputPeak;
    r.inputRmsDb = meanSquareToDb (inputMeanSquare);
    r.outputRmsDb = meanSquareToDb (outputMeanSquare);
    r.gateGrDb = current.gate.on ? gate.maxAttenuationDb() : 0.0f;
    r.compGrDb = current.comp.on ? compressor.maxGrDb() : 0.0f;
    r.deEssGrDb = current.deEsser.on ? deEsser.maxGrDb() : 0.0f;
    r.transientDb = current.transient.on ? transient.transientDb() : 0.0f;
    // Key levels are reported whether or not their modules are on.
    r.gateKeyDb = gate.keyLevelDb();
    r.compKeyDb = compressor.keyLevelDb();
    r.deEssKeyDb = deEsser.keyLevelDb();
    r.autoMakeupDb = current.comp.on ? compressor.autoMakeupDb() : 0.0f;
    // A gate that is off counts as open.
    r.gateOpen = ! current.gate.on || gate.isOpen();
    r.eqKeying = eqKeying;
}

// A sleeping block: envelopes of active modules and the VU mean squares decay in closed form, and
// the output is zeros.
void StripEngine::processAsleep (float* ioLeft, float* ioRight, int numChannels, int n, DynListener* listener) noexcept
{
    // What the chain would still do in silence: the detectors' envelopes decay.
    if (current.gate.on)
        gate.skipSilence (n);
    if (current.transient.on)
        transient.skipSilence (n);
    if (current.comp.on)
        compressor.skipSilence (n);
    if (current.deEsser.on)
        deEsser.skipSilence (n);

    // The meters fall as they would (c^n per block; they read -120 dB long before 1e-30).
    for (auto* meanSquare : { &inputMeanSquare, &outputMeanSquare })
        if (*meanSquare != 0.0)
        {
            *meanSquare *= std::pow (meanSquareCoefficient, (double) n);
            // Once flushed to zero, the test above skips the power on later blocks.
            if (*meanSquare < 1.0e-30)
                *meanSquare = 0.0;
        }

    // dryLeft and dryRight hold this block's input: exact zeros, for the input and output alike.
    const float* const zeros = dryLeft.data();
    // Frames keep their timing while asleep, so the listener and the analysis still receive
    // frames.
    advanceMeters (zeros, dryRight.data(), zeros, dryRight.data(), n, listener);
    std::fill (preMono.begin(), preMono.begin() + n, 0.0f);
    std::fill (postMono.begin(), postMono.begin() + n, 0.0f);
    std::fill (ioLeft, ioLeft + n, 0.0f);
    // A mono host, or one whose two channels share a buffer, is filled once.
    if (numChannels >= 2 && ioRight != ioLeft)
        std::fill (ioRight, ioRight + n, 0.0f);

    // Peaks read 0, while the RMS readings show the decayed mean squares.
    fillReport (0.0f, 0.0f);
}

// Returns the largest finite magnitude; the dry buffers hold the cleaned input that feeds both the
// trim and the delayed dry path.
inline float StripEngine::takeInput (const float* ioLeft, const float* ioRight, int n) noexcept
{
    // A non-finite host sample would otherwise settle in every filter state and silence the strip for good.
    return simd::copyFinitePeak (ioLeft, ioRight, dryLeft.data(), dryRight.data(), n);
}

// Input trim and polarity, from the dry buffers into the work buffers.
inline void StripEngine::applyTrim (int n) noexcept
{
    const float* const dl = dryLeft.data();
    const float* const dr = dryRight.data();
    float* const wl = workLeft.data();
    float* const wr = workRight.data();
    float trimTarget = dbToGain (current.inGain);
    if (current.polarity)
        trimTarget = -trimTarget;

    // Exact equality: only a smoother that has reached its target takes the plain loop.
    if (trimSmoother.value == trimTarget)
    {
        // A settled smoother gives its target on every sample.
        for (int i = 0; i < n; ++i)
        {
            wl[i] = dl[i] * trimTarget;
            wr[i] = dr[i] * trimTarget;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            // Each call moves the smoother one step towards the target.
            const float g = trimSmoother.next (trimTarget);
            wl[i] = dl[i] * g;
            wr[i] = dr[i] * g;
        }
    }
}

// The console's input stage and the pass filters.
inline void StripEngine::runInputStage (int n) noexcept
{
    float* const wl = workLeft.data();
    float* const wr = workRight.data();
    if (consoleIn.canSplit())
    {
        // The console's filters and the pass filters in one series: one pass, and the
        // sections overlap in the processor instead of each waiting for its own recursion.
        consoleIn.applyCurve (wl, wr, n);
        // Eight entries match simd::maxPairSections; each appendSections writes from index count
        // and returns the new count.
        Biquad* leftSections[8];
        Biquad* rightSections[8];
        int count = consoleIn.appendSections (leftSections, rightSections, 0);
        count = passFilters.appendSections (leftSections, rightSections, count);
        simd::runPairCascade (leftSections, rightSections, count, wl, wr, n);
    }
    else
    {
        // When the console stage cannot split, each stage runs on its own.
        consoleIn.process (wl, wr, n);
        passFilters.process (wl, wr, n);
    }
}

// The input level and the analyser's pre-chain signal.
inline void StripEngine::measureInput (int n) noexcept
{
    const float* const wl = workLeft.data();
    const float* const wr = workRight.data();
    // Advances inputMeanSquare and writes the pre-chain mono signal into preMono; the returned
    // peak is not used.
    simd::meterPass (wl, wr, n, meanSquareWeights.data(), meanSquareGroupCoefficient, meanSquareCoefficient, inputMeanSquare, preMono.data());
}

// Copies the side chain with non-finite samples replaced by 0, a mono one used for both sides, and
// returns the caller's pair, or null when no side chain is given.
inline const float* const* StripEngine::takeSideChain (const float* const* sideChain, const float* (&pair)[2], int n) noexcept
{
    if (sideChain == nullptr || sideChain[0] == nullptr)
        return nullptr;
    const float* sl = sideChain[0];
    const float* sr = sideChain[1] != nullptr ? sideChain[1] : sideChain[0];
    for (int i = 0; i < n; ++i)
    {
        sideLeft[(size_t) i] = finiteOr (sl[i], 0.0f);
        sideRight[(size_t) i] = finiteOr (sr[i], 0.0f);
    }
    pair[0] = sideLeft.data();
    pair[1] = sideRight.data();
    return pair;
}

inline int StripEngine::runOutputStage (int n) noexcept
{
    float* const wl = workLeft.data();
    float* const wr = workRight.data();
    // Targets are clamped to the ranges the controls may take, the same as in settleChain.
    const float outTarget = dbToGain (current.outGain);
    const float panTarget = std::clamp (current.pan, -1.0f, 1.0f);
    const float widthTarget = std::clamp (current.width, 0.0f, 2.0f);
    const float mixTarget = std::clamp (current.mix, 0.0f, 1.0f);

    // The dry signal, delayed by the chain's latency.
    float* const delayedLeft = dryDelayedLeft.data();
    float* const delayedRight = dryDelayedRight.data();
    dryDelayLeft.processBlock (dryLeft.data(), delayedLeft, n);
    dryDelayRight.processBlock (dryRight.data(), delayedRight, n);

    // The pan test also needs lastPan at the target, so the cached pan gains match the target pan.
    const bool settled = outGainSmoother.value == outTarget && panSmoother.value == panTarget
                      && widthSmoother.value == widthTarget && mixSmoother.value == mixTarget && lastPan == panTarget;
    if (settled)
    {
        // Settled smoothers give their targets on every sample: the same arithmetic, vectorised.
        return simd::outputStage (wl, wr, delayedLeft, delayedRight, n, outTarget, widthTarget,
                                  panLeftGain, panRightGain, mixTarget);
    }

    int nonFinite = 0;
    for (int i = 0; i < n; ++i)
    {
        const float g = outGainSmoother.next (outTarget);
        const float p = panSmoother.next (panTarget);
        const float w = widthSmoother.next (widthTarget);
        const float m = mixSmoother.next (mixTarget);

        // Width on mid/side: w = 1 gives left = g wl, w = 0 gives both g (wl + wr) / 2, and w = 2
        // gives left = g (1.5 wl - 0.5 wr).
        const float mid = g * (wl[i] + wr[i]) * 0.5f;
        const float sideSig = g * (wl[i] - wr[i]) * 0.5f * w;
        float left = mid + sideSig;
        float right = mid - sideSig;

        // Pan gains are recomputed only when the smoothed pan moves.
        if (p != lastPan)
            setPanGains (p);
        left *= panLeftGain;
        right *= panRightGain;

        const float dryL = delayedLeft[i];
        const float dryR = delayedRight[i];
        // Crossfade against the untrimmed, delayed dry input: m = 0 is dry only and m = 1 wet
        // only.
        left = (left - dryL) * m + dryL;
        right = (right - dryR) * m + dryR;

        // Each cleared channel sample counts once; process resets the signal path when any were
        // cleared.
        if (! std::isfinite (left))
        {
            left = 0.0f;
            ++nonFinite;
        }
        if (! std::isfinite (right))
        {
            right = 0.0f;
            ++nonFinite;
        }

        wl[i] = left;
        wr[i] = right;
    }
    return nonFinite;
}

// Advances outputMeanSquare, writes postMono and returns the output's peak.
inline float StripEngine::measureOutput (int n) noexcept
{
    const float* const wl = workLeft.data();
    const float* const wr = workRight.data();
    return simd::meterPass (wl, wr, n, meanSquareWeights.data(), meanSquareGroupCoefficient, meanSquareCoefficient, outputMeanSquare,
                            postMono.data());
}

// The work buffers back to the host; a mono host gets the sum.
inline void StripEngine::writeOutput (float* ioLeft, float* ioRight, int numChannels, int n) const noexcept
{
    const float* const wl = workLeft.data();
    const float* const wr = workRight.data();
    if (numChannels >= 2 && ioRight != ioLeft)
    {
        std::copy (wl, wl + n, ioLeft);
        std::copy (wr, wr + n, ioRight);
    }
    else
    {
        // Half the sum, the mean of the two channels.
        for (int i = 0; i < n; ++i)
            ioLeft[i] = 0.5f * (wl[i] + wr[i]);
    }
}

// Only the first min (numSamples, maxBlock) samples are processed; any beyond that are left as the
// host gave them.
void StripEngine::process (float* const* channels, int numChannels, int numSamples,
                           const float* const* sideChain, DynListener* listener) noexcept
{
    const int n = std::min (numSamples, maxBlock);
    if (n <= 0 || numChannels <= 0 || channels == nullptr || channels[0] == nullptr)
        return;

    float* const ioLeft = channels[0];
    float* const ioRight = (numChannels >= 2 && channels[1] != nullptr) ? channels[1] : channels[0];
    lastNumSamples = n;

    const float inputPeak = takeInput (ioLeft, ioRight, n);

    // Digital silence with the console noise off: a strip at rest may sleep through it.
    const bool silent = sleepAllowed && inputPeak == 0.0f && ! (consoleOut.noiseAmplitude() > 0.0f) && keysSilent (sideChain, n);
    // A silent block keeps a sleeping strip asleep; any sound wakes it for this block.
    if (asleep)
    {
        if (silent)
        {
            processAsleep (ioLeft, ioRight, numChannels, n, listener);
            return;
        }
        // Woken: this block runs in full from the state the strip fell asleep with.
        asleep = false;
    }

    float* const wl = workLeft.data();
    float* const wr = workRight.data();
    // Trim, input stage and input metering all run before the modules, so the input meter sees the
    // filtered, trimmed signal.
    applyTrim (n);
    runInputStage (n);
    measureInput (n);

    const float* sidePair[2] = { nullptr, nullptr };
    // Modules get the cleaned side chain, never the host's own buffers.
    const float* const* side = takeSideChain (sideChain, sidePair, n);
    for (const auto id : current.order)
        runModule (id, wl, wr, n, side);

    // The console output stage follows the last module and comes before width, pan and mix.
    consoleOut.process (wl, wr, n);
    const int nonFinite = runOutputStage (n);
    const float outputPeak = measureOutput (n);

    // Meter frames compare the raw dry input with the final output.
    advanceMeters (dryLeft.data(), dryRight.data(), wl, wr, n, listener);
    writeOutput (ioLeft, ioRight, numChannels, n);
    fillReport (inputPeak, outputPeak);

    // A module driven into overflow leaves non-finite state behind; start the signal path afresh.
    if (nonFinite > 0)
        resetSignalPath();
    else if (silent && outputPeak < quietOutput && chainAtRest())
    {
        // Sleep needs silent input and keys, output below a 24-bit step and every active stage at
        // rest; settling first fixes the state the strip will wake from.
        settleChain();
        asleep = true;
    }
}

} // namespace orvane
