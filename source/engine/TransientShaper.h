#pragma once

#include "DspCore.h"
#include "StripTypes.h"

namespace orvane
{

// Level-independent attack and sustain shaping from three envelopes of the
// stereo-linked peak level. Non-finite settings fall back to the defaults.
class TransientShaper
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void update (const TransientSettings& settings) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;
    // Fed silence from here on, nothing would change but the envelopes' decay: the fast
    // envelope is under the -70 dB floor (the target is 0 dB) and the gain has arrived there.
    bool isAtRest() const noexcept { return ! (fast.value > floorGain) && std::abs (gainDb) <= restGainDb; }
    // Puts the gain and the mix exactly where they rest.
    void settle() noexcept
    {
        gainDb = 0.0f;
        mixSmoother.value = settings.mix;
        largestGainDb = 0.0f;
    }
    // The envelopes after numSamples of silence.
    void skipSilence (int numSamples) noexcept
    {
        for (auto* envelope : { &fast, &speed, &sustain })
            envelope->value = decayedBy (envelope->value, envelope->release, numSamples);
    }

    float transientDb() const noexcept { return largestGainDb; } // signed dB, last run

private:
    // -70 dB: quieter signals are left alone so noise floors do not pump.
    static constexpr float floorGain = 3.16227766e-4f;

    struct Envelope
    {
        float value = 0.0f;
        float attack = 0.0f;
        float release = 0.0f;

        float next (float x) noexcept
        {
            value = (value - x) * (x > value ? attack : release) + x;
            return value;
        }
    };

    double sampleRate = 48000.0;
    TransientSettings settings;
    float designedSpeed = -1.0f;

    Envelope fast, speed, sustain;
    float gainDb = 0.0f;
    float gainRise = 0.0f, gainFall = 0.0f;
    OnePole mixSmoother;

    float largestGainDb = 0.0f;
};

} // namespace orvane
