#pragma once

#include <array>
#include <cstddef>

namespace orvane
{

// The small component deviations of one console channel in Analogue mode.
// Each channel number always gives the same record.
struct ConsoleTolerances
{
    std::array<float, 8> eqFreqMul;  // band-major: band 0 left, band 0 right, band 1 left, ...
    std::array<float, 8> eqGainDb;   // dB, reached at 18 dB of band gain
    std::array<float, 8> eqQMul;
    std::array<float, 2> filterFreqMul; // high-pass and low-pass corners, left/right
    std::array<float, 2> balanceDb;     // console input stage gain, left/right
    std::array<float, 2> harmonicMul;   // harmonic amounts, left/right
    float thresholdDb;                  // added to the gate and compressor thresholds

    float eqFreq (int band, int side) const noexcept { return eqFreqMul[(std::size_t) (band * 2 + side)]; }
    float eqGain (int band, int side) const noexcept { return eqGainDb[(std::size_t) (band * 2 + side)]; }
    float eqQ (int band, int side) const noexcept { return eqQMul[(std::size_t) (band * 2 + side)]; }

    bool operator== (const ConsoleTolerances& other) const noexcept;
    bool operator!= (const ConsoleTolerances& other) const noexcept { return ! (*this == other); }
};

// The deviations of a channel (numbers below 1 behave as channel 1).
ConsoleTolerances makeTolerances (int channel) noexcept;
// Every multiplier 1 and every offset 0: Digital mode.
ConsoleTolerances neutralTolerances() noexcept;

} // namespace orvane
