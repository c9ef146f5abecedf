#pragma once

#include "DspCore.h"
#include "StripTypes.h"

namespace orvane
{

// Level-independent attack and sustain shaping from three envelopes.
class TransientShaper
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void update (const TransientSettings& settings) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

    float transientDb() const noexcept { return largestGainDb; } // signed dB, last run

private:
    double sampleRate = 48000.0;
    TransientSettings settings;
    float largestGainDb = 0.0f;
};

} // namespace orvane
