#pragma once

#include "ConsoleTolerances.h"
#include "DspCore.h"
#include "StripTypes.h"

#include <array>

namespace orvane
{

// The fixed 18 dB/oct high-pass (first-order plus second-order section) and
// 12 dB/oct low-pass after the console input stage. Butterworth in Digital
// mode; in Analogue mode the voicing sets the resonance and the channel's
// tolerances move each side's corners.
class PassFilters
{
public:
    // Lowest hpf that switches the high-pass on, and the lpf from which the low-pass is off.
    static constexpr float highPassOnAbove = 16.5f;
    static constexpr float lowPassOffFrom = 21000.0f;

    void prepare (double sampleRate);
    void reset() noexcept;
    // hpf and lpf in Hz; designs only when a corner, a Q or a corner multiplier changed.
    void update (float hpf, float lpf, const ConsoleSettings& console, const ConsoleTolerances& tolerances) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;
    // Every active section has rung out (see restLevel).
    bool isAtRest() const noexcept;
    // Adds the active sections of each side (in processing order) after the first count
    // entries, for a caller that runs them in series with its own; gives the new count.
    int appendSections (Biquad** left, Biquad** right, int count) noexcept;

    // Magnitude in dB of the active left-channel sections (for the displays).
    double responseDb (double frequency) const noexcept;

    bool highPassActive() const noexcept { return hpActive; }
    bool lowPassActive() const noexcept { return lpActive; }

private:
    struct Side
    {
        Biquad highPass1, highPass2, lowPass;
    };


    double sampleRate = 48000.0;
    std::array<Side, 2> sides;
    bool hpActive = false;
    bool lpActive = false;

    // The inputs the sections were designed from; -1 forces the first design.
    float designedHpf = -1.0f, designedLpf = -1.0f;
    double designedHpQ = -1.0, designedLpQ = -1.0;
    std::array<float, 2> designedMul { -1.0f, -1.0f };
};

} // namespace orvane
