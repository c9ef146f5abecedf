#pragma once

#include "ConsoleTolerances.h"
#include "DspCore.h"
#include "StripTypes.h"

#include <array>

namespace orvane
{

// The four-band EQ: LF and HF switch between shelf and bell, LMF and HMF are
// bells. Digital mode is constant-Q; Analogue mode voices the bandwidth, adds a
// dip (or bump) past each shelf's corner and detunes every band per side. The
// engine owns three of these with equal settings: the audio path and the two
// dynamics keys.
class Equaliser
{
public:
    static constexpr int numBands = 4;
    // A band at or below this gain (dB) is off and costs nothing.
    static constexpr float activeGainDb = 0.01f;

    void prepare (double sampleRate);
    void reset() noexcept;
    // Designs only the bands whose inputs changed.
    void update (const EqSettings& eq, const ConsoleSettings& console, const ConsoleTolerances& tolerances) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;
    // Every active section has rung out (see restLevel).
    bool isAtRest() const noexcept;

    bool bandActive (int band) const noexcept { return bands[(size_t) band].active; }
    bool dipActive (int band) const noexcept { return bands[(size_t) band].dipActive; }

private:
    struct Band
    {
        std::array<Biquad, 2> main, dip; // per side
        bool active = false;
        bool dipActive = false;
    };

    double sampleRate = 48000.0;
    std::array<Band, numBands> bands;

    EqSettings designedEq;
    ConsoleSettings designedConsole;
    ConsoleTolerances designedTolerances = neutralTolerances();
    bool forceDesign = true;
};

// The EQ's magnitude in dB at a frequency, as the left channel of the audio path has it.
double eqResponseDb (double sampleRate, const EqSettings& eq, const ConsoleSettings& console,
                     const ConsoleTolerances& tolerances, double frequency) noexcept;

} // namespace orvane
