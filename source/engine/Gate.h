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
    // Key filters are bypassed at these settings (their "Off" positions).
    static constexpr float keyHpfOffBelow = 20.5f;    // Hz
    static constexpr float keyLpfOffAbove = 19500.0f; // Hz

    void prepare (double sampleRate);
    // A gate that is on at this moment starts closed (at -range).
    void reset() noexcept;
    void update (const GateSettings& settings, const ConsoleTolerances& tolerances) noexcept;
    // In place; a null key pointer means the module's own input is the key.
    void process (float* left, float* right, const float* keyLeft, const float* keyRight, int numSamples) noexcept;

    // Fed silence from here on, nothing would change but the envelope's decay: the detector
    // reads -120 dB (below every threshold), the gate is closed with its hold run out, its gain
    // rests at its target and the key filters that run have rung out.
    bool isAtRest() const noexcept;
    // Clears the key filters and puts an active gate's gain exactly at its resting target.
    void settle() noexcept;
    // The envelope (and key meter) after numSamples of silence.
    void skipSilence (int numSamples) noexcept;

    float maxAttenuationDb() const noexcept { return maxAttenuation; } // positive dB, last run
    float keyLevelDb() const noexcept { return keyLevel; }             // detector level after the last run
    bool isOpen() const noexcept { return open; }

private:
    void designKeyFilters() noexcept;
    float restTargetDb() const noexcept;

    double sampleRate = 48000.0;
    GateSettings settings;
    float thresholdOffsetDb = 0.0f;

    Biquad keyHighPass[2], keyLowPass[2];
    float designedKeyHpf = -1.0f, designedKeyLpf = -1.0f;

    float envelope = 0.0f;        // linear detector level
    float envelopeRelease = 0.0f; // 8 ms decay coefficient
    float gainDb = 0.0f;
    int holdCounter = 0;
    bool open = false;
    // The gain's glide can stall within rounding of its target; at rest it no longer moves.
    bool gainStill = false;        // the last run left the gain where it found it
    float stillTargetDb = 0.0f;    // the resting target at the end of the last run

    float maxAttenuation = 0.0f;
    float keyLevel = -120.0f;
};

// The static curve as a positive attenuation in dB (for the dynamics display).
float gateAttenuationDb (bool expander, float threshold, float range, float level) noexcept;

} // namespace orvane
