/*
 * Lays components out in a grid of equal cells, filled row by row. Integer division means leftover
 * pixels stay unused at the right and bottom.
 */
#include "LayoutGrid.h"

namespace orvane
{

void layoutGrid (const std::vector<juce::Component*>& components, int columns, juce::Rectangle<int> area)
{
    const int n = (int)components.size();
    if (n == 0)
        return;
    columns = juce::jmax (1, columns);
    // Rounds up, so 7 components in 3 columns need 3 rows.
    const int rows = juce::jmax (1, (n + columns - 1) / columns);
    const int cellWidth = juce::jmax (0, area.getWidth()) / columns;
    const int cellHeight = juce::jmax (0, area.getHeight()) / rows;

    for (int k = 0; k < n; ++k)
        if (auto* component = components[(size_t)k])
            component->setBounds (area.getX() + cellWidth * (k % columns), area.getY() + cellHeight * (k / columns), cellWidth, cellHeight);
}

} // namespace orvane
