#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

// Drawing shared by the spectrum and dynamics displays: the legend of trace
// colours in a display's title row and dashed strokes.

namespace orvane
{

struct LegendEntry
{
    const char* label;
    juce::Colour colour;
};

// The entries read left to right and end at the area's right edge: a short
// colour bar and the label, in bold 10.5 px.
void drawLegend (juce::Graphics& g, juce::Rectangle<float> area, std::initializer_list<LegendEntry> entries);

// A trace colour lifted towards white: each of red, green and blue becomes
// int (255 - (255 - c) * keep), with the given alpha.
juce::Colour liftedTowardsWhite (juce::Colour colour, double keep, juce::uint8 alpha) noexcept;

// Fills a dashed stroke of the path (mitered joints, butt ends) with the current colour.
void strokeDashed (juce::Graphics& g, const juce::Path& path, float thickness, float dash, float gap);

} // namespace orvane
