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
    void prepare (double sampleRate);
    void reset() noexcept;
    void update (const CompSettings& settings, const ConsoleSettings& console, const ConsoleTolerances& tolerances) noexcept;
    // In place; a null key pointer means the module's own input is the key.
    void process (float* left, float* right, const float* keyLeft, const float* keyRight, int numSamples) noexcept;

    float maxGrDb() const noexcept { return maxGr; }              // positive dB, last run
    float keyLevelDb() const noexcept { return keyLevel; }        // key meter after the last run
    float autoMakeupDb() const noexcept { return autoMakeup; }    // 0 when auto makeup is off

private:
    double sampleRate = 48000.0;
    CompSettings settings;
    float maxGr = 0.0f;
    float keyLevel = -120.0f;
    float autoMakeup = 0.0f;
};

// Curve functions shared with the dynamics display.
float compEffectiveKnee (int character, float knee) noexcept;
float compEffectiveRatio (int character, float ratio, float over) noexcept;
float compGainReductionDb (float level, float threshold, float ratio, float knee) noexcept;
float softKneeDb (float over, float slope, float knee) noexcept;

} // namespace orvane
