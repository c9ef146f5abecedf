#pragma once

#include "ParameterIds.h"
#include "StripTypes.h"

#include <array>
#include <atomic>

namespace orvane
{

// Pointers to the plain values of the 70 parameters, in layout order.
using RawParameterValues = std::array<std::atomic<float>*, numParameters>;

// Reads every parameter once and converts it to engine units ("%" scaled by
// 0.01, choices rounded and clamped, switches on above 0.5). The order and the
// mono flag are left at their defaults for the caller to fill in.
StripSettings makeSettingsSnapshot (const RawParameterValues& raw) noexcept;

} // namespace orvane
