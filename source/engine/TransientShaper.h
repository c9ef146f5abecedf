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

    float transientDb() const noexcept { return largestGainDb; } // signed dB, last run

private:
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
