#pragma once

#include "ConsoleTolerances.h"
#include "DspCore.h"
#include "StripTypes.h"

#include <cstdint>

namespace orvane
{

// The console's harmonic colour stage, run twice by the engine: as the input
// stage after the trim and as the output stage after the module chain.
// Digital mode leaves the audio untouched.
class ConsoleStage
{
public:
    // seedBase 11 for the input stage and 23 for the output stage seed the two noise generators.
    void prepare (double sampleRate, std::uint32_t seedBase);
    void reset() noexcept;
    // stage 0 is the input stage, 1 the output stage.
    void update (const ConsoleSettings& settings, const ConsoleTolerances& tolerances, int stage) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

private:
    double sampleRate = 48000.0;
    ConsoleSettings settings;
    int stage = 0;
    bool analogue = false;
};

} // namespace orvane
