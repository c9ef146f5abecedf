#pragma once

#include "WidgetSheet.h"

#include "processor/StripProcessor.h"

namespace orvane
{

// The controls in each of their states: knobs, choices, pills, power buttons,
// sections and EQ band strips, bound to the processor's parameters (which this
// sets to show the states).
void addControlRows (WidgetSheet& sheet, StripProcessor& processor);

} // namespace orvane
