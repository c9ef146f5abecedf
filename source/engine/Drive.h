#pragma once

#include "DspCore.h"
#include "StripTypes.h"

#include <array>

namespace orvane
{

// The saturation module, run at twice the sample rate. Its oversampling delays
// the signal by exactly latencySamples; when off it delays by the same amount,
// which gives the whole strip its constant latency.
class Drive
{
public:
    static constexpr int latencySamples = 15;

    void prepare (double sampleRate);
    void reset() noexcept;
    void update (const DriveSettings& settings) noexcept;
    // Always called by the engine, also when the module is off.
    void process (float* left, float* right, int numSamples) noexcept;

private:
    double sampleRate = 48000.0;
    DriveSettings settings;
    std::array<DelayLine, 2> bypass;
};

// The four saturation curves: 0 Tape, 1 Tube, 2 Transformer, 3 Transistor; other types pass x.
float driveShape (int type, float x) noexcept;

} // namespace orvane
