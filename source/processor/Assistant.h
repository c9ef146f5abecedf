#pragma once

#include "StripTypes.h"

#include <array>
#include <cstdint>

// The assistant's analysis: pure functions from the engine's histograms to the
// settings it proposes. No framework types, so it can be tested on its own.

namespace orvane
{

struct AssistantResult
{
    bool valid = false;
    float trim = 0.0f;            // dB
    bool gateOn = false;
    float gateThreshold = -60.0f; // dB
    float compThreshold = -20.0f; // dB
    bool deEssOn = false;
    float deEssThreshold = -30.0f; // dB
    char message[256] = {};        // at most 255 bytes and a terminator
};

using AnalysisHistogram = std::array<std::uint32_t, analysisBins>;

// The level (a bin centre, dB) below which the fraction q of the windows at or
// above floorDb lie; -120 when no window is at or above the floor, -0.25 when
// single-precision rounding puts the target beyond the count.
float histogramLevel (const AnalysisHistogram& histogram, float fraction, float floorDb) noexcept;

// Trim, gate, compressor and de-esser settings from the statistics heard, for a
// compressor at compRatio (ratios below 1.5 count as 1.5).
AssistantResult analyseStats (const AnalysisStats& stats, float compRatio) noexcept;

} // namespace orvane
