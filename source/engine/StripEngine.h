#pragma once

#include "Compressor.h"
#include "ConsoleStage.h"
#include "ConsoleTolerances.h"
#include "DeEsser.h"
#include "Drive.h"
#include "DspCore.h"
#include "Equaliser.h"
#include "Gate.h"
#include "PassFilters.h"
#include "StripTypes.h"
#include "TransientShaper.h"

#include <array>
#include <vector>

namespace orvane
{

// The whole signal path of the channel strip. Owned by the processor, driven
// on the audio thread: updateSettings once per host block, then process for
// each sub-block of at most the prepared size. Only prepare allocates.
class StripEngine
{
public:
    // The engine's own latency: the drive's oversampling delay, kept in every state.
    static constexpr int latencySamples = Drive::latencySamples;

    StripEngine();

    void prepare (double sampleRate, int maximumBlockSize);
    void reset() noexcept;
    void updateSettings (const StripSettings& newSettings) noexcept;

    // Processes the channels in place. channels holds two pointers, of which only
    // the first is used with fewer than two channels. sideChain is null or a
    // (left, right) pair for the same samples; listener may be null.
    void process (float* const* channels, int numChannels, int numSamples,
                  const float* const* sideChain, DynListener* listener) noexcept;

    // Switching on clears the histograms; the flag gates the gathering.
    void setAnalysisActive (bool shouldBeActive) noexcept;

    const EngineReport& report() const noexcept { return engineReport; }
    const AnalysisStats& analysisStats() const noexcept { return stats; }
    const StripSettings& settings() const noexcept { return current; }
    const ConsoleTolerances& tolerances() const noexcept { return consoleTolerances; }

    // Mono sums of the last sub-block: before the chain and after the output stage.
    const float* preChainMono() const noexcept { return preMono.data(); }
    const float* postOutputMono() const noexcept { return postMono.data(); }
    int lastBlockSize() const noexcept { return lastNumSamples; }

    // True while the strip sleeps: digital silence (side-chain included where a key uses it)
    // found it rung out with the console noise off, so process writes exact zeros without
    // running the chain, until a block brings a non-zero sample and is processed in full.
    bool isAsleep() const noexcept { return asleep; }
    // For tests that compare with a strip that never sleeps.
    void setSleepAllowed (bool allowed) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getMaximumBlockSize() const noexcept { return maxBlock; }

private:
    void runModule (ModuleId id, float* left, float* right, int n, const float* const* sideChain) noexcept;
    void chooseKey (KeySource source, Equaliser& keyEq, const float* left, const float* right, int n,
                    const float* const* sideChain, const float*& keyLeft, const float*& keyRight) noexcept;
    void clearMeters() noexcept;
    void resetSignalPath() noexcept;
    // The 10 ms meter frames and the assistant's statistics over n samples of input and output.
    void advanceMeters (const float* inLeft, const float* inRight, const float* outLeft, const float* outRight, int n,
                        DynListener* listener) noexcept;
    void fillReport (float inputPeak, float outputPeak) noexcept;
    void setPanGains (float pan) noexcept;
    // No key that a running module uses carries a non-zero sample.
    bool keysSilent (const float* const* sideChain, int n) const noexcept;
    // Every part of the path that runs has rung out (see the modules' isAtRest).
    bool chainAtRest() const noexcept;
    // Puts every module and smoother exactly where it rests for the current settings.
    void settleChain() noexcept;
    // A block of silence while asleep: zeros out, the decays and the meters carried on.
    void processAsleep (float* ioLeft, float* ioRight, int numChannels, int n, DynListener* listener) noexcept;
    // The steps of process, in signal order.
    // The host's samples into the dry buffers, non-finite ones as zeros; returns their peak.
    float takeInput (const float* ioLeft, const float* ioRight, int n) noexcept;
    void applyTrim (int n) noexcept;
    void runInputStage (int n) noexcept;
    void measureInput (int n) noexcept;
    // The side chain with non-finite samples as zeros, or null without one.
    const float* const* takeSideChain (const float* const* sideChain, const float* (&pair)[2], int n) noexcept;
    // Output gain, width, pan and dry/wet; returns the number of non-finite samples replaced by zeros.
    int runOutputStage (int n) noexcept;
    // The output's level and the analyser's post-chain signal; returns the output peak.
    float measureOutput (int n) noexcept;
    void writeOutput (float* ioLeft, float* ioRight, int numChannels, int n) const noexcept;

    double sampleRate = 48000.0;
    int maxBlock = 512;
    StripSettings current;

    ConsoleTolerances consoleTolerances = neutralTolerances();
    int toleranceChannel = -1;
    bool toleranceAnalogue = false;
    bool eqKeying = false;

    ConsoleStage consoleIn, consoleOut;
    PassFilters passFilters;
    Gate gate;
    TransientShaper transient;
    Compressor compressor;
    Equaliser eq, gateKeyEq, compKeyEq;
    DeEsser deEsser;
    Drive drive;

    OnePole trimSmoother, outGainSmoother, panSmoother, widthSmoother, mixSmoother;
    DelayLine dryDelayLeft, dryDelayRight;

    std::vector<float> dryLeft, dryRight, dryDelayedLeft, dryDelayedRight, workLeft, workRight, keyLeft, keyRight, preMono, postMono;
    std::vector<float> sideLeft, sideRight; // the external key with non-finite samples cleared
    int lastNumSamples = 0;

    // Level meters.
    double inputMeanSquare = 0.0, outputMeanSquare = 0.0;
    double meanSquareCoefficient = 0.0;
    // The meters' weights for a group of samples at a time (simd::meterPass).
    std::array<float, 32> meanSquareWeights {};
    double meanSquareGroupCoefficient = 0.0;
    int meterPeriod = 480;
    int meterCounter = 0;
    float frameInputPeak = 0.0f, frameOutputPeak = 0.0f; // linear maxima of the current frame

    // Constant-power pan terms, recomputed only when the smoothed pan moves.
    float lastPan = 0.0f, panLeftGain = 1.0f, panRightGain = 1.0f;

    // Assistant statistics.
    AnalysisStats stats;
    bool analysisActive = false;
    double windowSum = 0.0, sibilanceSum = 0.0;
    float windowPeak = 0.0f;
    Biquad sibilanceHp1, sibilanceHp2;

    EngineReport engineReport;

    bool asleep = false;
    bool sleepAllowed = true;
};

} // namespace orvane
