#pragma once

#include "WidgetSheet.h"

namespace orvane
{

// The chain view in the default order and in a reordered one with a card in
// flight, and the meters at silence, at 0 VU, with a peak lamp lit and with
// 12 dB of gain reduction. Each sample runs on a processor of its own, so the
// parameters set here leave the other rows alone.
void addChainRows (WidgetSheet& sheet);
void addMeterRows (WidgetSheet& sheet);

} // namespace orvane
