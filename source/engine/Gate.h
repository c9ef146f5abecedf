#pragma once

#include "ConsoleTolerances.h"
#include "DspCore.h"
#include "StripTypes.h"

namespace orvane
{

// Gate / 1:2 expander with hysteresis, hold and a filtered key.
class Gate
{
public:
    void prepare (double sampleRate);
    // A gate that is on at this moment starts closed (at -range).
    void reset() noexcept;
    void update (const GateSettings& settings, const ConsoleTolerances& tolerances) noexcept;
    // In place; a null key pointer means the module's own input is the key.
    void process (float* left, float* right, const float* keyLeft, const float* keyRight, int numSamples) noexcept;

    float maxAttenuationDb() const noexcept { return maxAttenuation; } // positive dB, last run
    float keyLevelDb() const noexcept { return keyLevel; }             // detector level after the last run
    bool isOpen() const noexcept { return open; }

private:
    double sampleRate = 48000.0;
    GateSettings settings;
    float maxAttenuation = 0.0f;
    float keyLevel = -120.0f;
    bool open = false;
};

// The static curve as a positive attenuation in dB (for the dynamics display).
float gateAttenuationDb (bool expander, float threshold, float range, float level) noexcept;

} // namespace orvane
