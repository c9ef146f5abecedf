/*
 * Implements the display helpers declared alongside it: a legend laid out leftwards from an area's
 * right edge, a colour lifted towards white, and a dashed stroke filled with the current colour.
 * None of them keeps state; each draws with whatever colour and clip the caller has set.
 */
#include "DisplayDrawing.h"

#include "look/Drawing.h"
#include "look/Palette.h"

#include <cmath>

namespace orvane
{

void drawLegend (juce::Graphics& g, juce::Rectangle<float> area, std::initializer_list<LegendEntry> entries)
{
    const auto font = makeTextFont (10.5f, true);
    g.setFont (font);
    const float y = area.getY();
    const float h = area.getHeight();
    // The bar sits 2 px above the area's middle, rounded down: in an 18 px high area the middle is
    // 9, so the 4 px bar spans y + 7 to y + 11.
    const float barY = y + (float)((int)h / 2) - 2.0f;
    float x = area.getRight();

    // Walked from the last entry so each item is placed leftwards from the right edge and the
    // first entry ends up leftmost; each item is the label's width plus 26 px, 16 of them for the
    // bar and its gap.
    for (auto entry = std::rbegin (entries); entry != std::rend (entries); ++entry)
    {
        const juce::String label (entry->label);
        const float itemWidth = (float)((int)textWidth (font, label) + 26);
        x -= itemWidth;
        g.setColour (entry->colour);
        g.fillRoundedRectangle (x, barY, 12.0f, 4.0f, 2.0f);
        g.setColour (Palette::textDim);
        g.drawText (label, juce::Rectangle<float> (x + 16.0f, y, itemWidth - 16.0f, h), juce::Justification::centredLeft, false);
    }
}

juce::Colour liftedTowardsWhite (juce::Colour colour, double keep, juce::uint8 alpha) noexcept
{
    // A keep of 1 leaves the colour as it is and 0 gives white; with keep 5/7 a channel of 45
    // becomes 255 - 210 * 5/7 = 105.
    auto lift = [keep] (juce::uint8 c) { return (juce::uint8)juce::jlimit (0, 255, (int)(255.0 - (255.0 - c) * keep)); };
    return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), alpha);
}

void strokeDashed (juce::Graphics& g, const juce::Path& path, float thickness, float dash, float gap)
{
    // A non-finite or non-positive thickness or dash, or a negative or non-finite gap, draws
    // nothing.
    if (!(std::isfinite (thickness) && thickness > 0.0f && std::isfinite (dash) && dash > 0.0f && std::isfinite (gap) && gap >= 0.0f))
        return;
    const float lengths[] = {dash, gap};
    juce::Path dashed;
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, path, lengths, 2);
    g.fillPath (dashed);
}

} // namespace orvane
