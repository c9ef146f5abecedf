#pragma once

#include "ConsoleTolerances.h"
#include "DspCore.h"
#include "StripTypes.h"

namespace orvane
{

// The compressor with four characters (VCA, FET, Opto, Vari-Mu); feed-forward
// in Digital mode, feedback with the internal key in Analogue mode.
class Compressor
{
public:
    enum Character
    {
        vca = 0,
        fet = 1,
        opto = 2,
        variMu = 3
    };

    // The side-chain high-pass is bypassed at or below this setting (its "Off" position).
    static constexpr float scHpfOffBelow = 20.5f; // Hz

    void prepare (double sampleRate);
    void reset() noexcept;
    void update (const CompSettings& settings, const ConsoleSettings& console, const ConsoleTolerances& tolerances) noexcept;
    // In place; a null key pointer means the module's own input is the key.
    void process (float* left, float* right, const float* keyLeft, const float* keyRight, int numSamples) noexcept;

    // Fed silence from here on, nothing would change but decays that skipSilence stands in for:
    // the detector reads below the knee (so the target is 0 dB), the reduction has released,
    // and the filters and the feedback detector's input have rung out. The auto release's
    // slow follower, Opto's activity and the auto makeup's average may still be anywhere.
    bool isAtRest() const noexcept;
    // Clears the filters, puts the reduction at 0 dB and the makeup and mix at their targets.
    void settle() noexcept;
    // The detector, the follower, Opto's activity and the key meter after numSamples of silence.
    void skipSilence (int numSamples) noexcept;

    float maxGrDb() const noexcept { return maxGr; }              // positive dB, last run
    float keyLevelDb() const noexcept { return keyLevel; }        // key meter after the last run
    float autoMakeupDb() const noexcept { return autoMakeup; }    // 0 when auto makeup is off
    bool isFeedback() const noexcept { return console.analogue && settings.key == KeySource::Internal; }

private:
    void designSideChainFilter() noexcept;
    void clearState() noexcept;
    void resetFilters() noexcept;

    double sampleRate = 48000.0;
    CompSettings settings;
    ConsoleSettings console;
    float thresholdOffsetDb = 0.0f;

    Biquad sideChainHighPass[2];
    float designedScHpf = -1.0f;
    Biquad colourHighPass[2]; // 10 Hz: keeps the Vari-Mu even harmonic from adding DC

    float peakEnvelope = 0.0f;
    float meanSquare = 0.0f;
    float optoActivity = 0.0f;
    float grDb = 0.0f;
    float slowFollower = 0.0f;
    float previousLeft = 0.0f, previousRight = 0.0f;
    float previousGain = 1.0f; // linear gain of the last sample, for the feedback detector
    float averageGr = 0.0f;
    OnePole makeupSmoother, mixSmoother;
    float keyMeter = 0.0f;

    float maxGr = 0.0f;
    float keyLevel = -120.0f;
    float autoMakeup = 0.0f;
};

// Curve functions shared with the dynamics display (levels and knees in dB).
// The knee a character actually uses.
float compEffectiveKnee (int character, float knee) noexcept;
// The ratio at a level `over` dB above the threshold (Vari-Mu grows with level).
float compEffectiveRatio (int character, float ratio, float over) noexcept;
// Static gain reduction (positive dB) of a feed-forward compressor at a level.
float compGainReductionDb (float level, float threshold, float ratio, float knee) noexcept;
// Reduction in dB for `over` dB above the threshold with slope s = 1 - 1/ratio and a knee w dB wide.
float softKneeDb (float over, float slope, float knee) noexcept;

} // namespace orvane
