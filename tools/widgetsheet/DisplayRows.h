#pragma once

#include "WidgetSheet.h"

namespace orvane
{

// The spectrum and EQ display (Digital, Analogue, EQ keying the dynamics) and
// the dynamics display, each after six seconds of the demo signal through a
// processor of its own with a four-band EQ, both pass filters, gate and compressor set.
void addDisplayRows (WidgetSheet& sheet);

} // namespace orvane
