#pragma once

#include "ConsoleTolerances.h"
#include "DspCore.h"
#include "StripTypes.h"

namespace orvane
{

// The four-band EQ (LF and HF switch between shelf and bell). The engine owns
// three of these with equal settings: the audio path and the two dynamics keys.
class Equaliser
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    // Designs only the bands whose inputs changed.
    void update (const EqSettings& eq, const ConsoleSettings& console, const ConsoleTolerances& tolerances) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

private:
    double sampleRate = 48000.0;
};

// The EQ's magnitude in dB at a frequency, as the left channel of the audio path has it.
double eqResponseDb (double sampleRate, const EqSettings& eq, const ConsoleSettings& console,
                     const ConsoleTolerances& tolerances, double frequency) noexcept;

} // namespace orvane
