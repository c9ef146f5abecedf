#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvane
{

// Places n components in a grid of the given number of columns over the area:
// cells of area.w / columns by area.h / rows (integer division, rows at least 1),
// filled row by row. Null entries keep their cell empty.
void layoutGrid (const std::vector<juce::Component*>& components, int columns, juce::Rectangle<int> area);

} // namespace orvane
