#pragma once

#include "ConsoleTolerances.h"
#include "DspCore.h"
#include "StripTypes.h"

namespace orvane
{

// The fixed 18 dB/oct high-pass and 12 dB/oct low-pass after the console input stage.
class PassFilters
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    // hpf and lpf in Hz.
    void update (float hpf, float lpf, const ConsoleSettings& console, const ConsoleTolerances& tolerances) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

    // Magnitude in dB of the active left-channel sections (for the displays).
    double responseDb (double frequency) const noexcept;

    bool highPassActive() const noexcept { return hpActive; }
    bool lowPassActive() const noexcept { return lpActive; }

private:
    double sampleRate = 48000.0;
    bool hpActive = false;
    bool lpActive = false;
};

} // namespace orvane
