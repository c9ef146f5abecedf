#pragma once

#include "DspCore.h"
#include "StripTypes.h"

namespace orvane
{

// Sibilance detector on the mono sum turning down the band above a crossover (Split) or the whole signal (Wide).
class DeEsser
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    void update (const DeEsserSettings& settings) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

    float maxGrDb() const noexcept { return maxGr; }        // positive dB, last run
    float keyLevelDb() const noexcept { return keyLevel; }  // detector level after the last run

private:
    double sampleRate = 48000.0;
    DeEsserSettings settings;
    float maxGr = 0.0f;
    float keyLevel = -120.0f;
};

} // namespace orvane
