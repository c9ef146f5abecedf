#include "LevelMeters.h"

#include "look/Drawing.h"
#include "look/Palette.h"

#include <cmath>

namespace orvane
{

namespace
{
// Segments 3 px tall on a 4 px pitch, below the label band.
struct BarGeometry
{
    BarGeometry (juce::Rectangle<int> bar)
        : area (bar), labelHeight (juce::jmin (14, bar.getHeight())), inner (juce::jmax (0, bar.getHeight() - labelHeight - 4)),
          segments (juce::jmax (1, (inner + 1) / 4))
    {
    }

    int segmentY (int i, bool reduction) const noexcept
    {
        return reduction ? area.getY() + 2 + 4 * i          // hangs from the top
                         : area.getY() + inner - 4 * i - 1; // grows from the bottom
    }

    juce::Rectangle<int> area;
    int labelHeight, inner, segments;
};

// The fraction of the bar lit: 24 dB full scale for the reduction, -60 .. 0 dB for a level.
float litFraction (float value, bool reduction) noexcept
{
    return reduction ? juce::jlimit (0.0f, 1.0f, value / 24.0f) : juce::jlimit (0.0f, 1.0f, (value + 60.0f) / 60.0f);
}

// A segment, lit (with its glow, which reaches half-way into the gaps around it) or dark.
void drawSegment (juce::Graphics& g, const BarGeometry& geometry, int i, bool reduction, bool lit)
{
    const float centre = ((float)i + 0.5f) / (float)geometry.segments;
    const auto colour = reduction ? Palette::rose : centre > 0.9f ? Palette::rose : centre > 0.75f ? Palette::orange : Palette::aqua;
    const float x = (float)geometry.area.getX() + 2.0f;
    const float width = (float)juce::jmax (0, geometry.area.getWidth() - 4);
    const float y = (float)geometry.segmentY (i, reduction);

    g.setColour (lit ? colour : colour.withAlpha ((juce::uint8)26));
    g.fillRect (x, y, width, 3.0f);
    if (lit)
    {
        g.setColour (colour.withAlpha ((juce::uint8)64)); // a glow
        g.fillRect (x - 1.0f, y - 0.5f, width + 2.0f, 4.0f);
    }
}
} // namespace

LevelMeters::LevelMeters() : labelFont (makeHeadingFont (9.0f, 0.06f)) {}

LevelMeters::~LevelMeters() = default;

float LevelMeters::peakToDb (float peak) noexcept
{
    if (!(peak > 0.0f)) // NaN included
        return floorDb;
    return juce::jlimit (floorDb, ceilingDb, 20.0f * std::log10 (peak));
}

void LevelMeters::follow (float& level, float& hold, int& holdCount, float db) noexcept
{
    // Rises at once, falls at a fixed rate.
    level = juce::jmax (level - levelFallPerTick, db);

    if (db >= hold)
    {
        hold = db;
        holdCount = 0;
    }
    else if (++holdCount > holdTicks)
    {
        // The hold drops to the current peak, not to the falling bar.
        hold = db;
        holdCount = 0;
    }
}

void LevelMeters::update (float inputPeak, float outputPeak, float gainReductionDb)
{
    follow (inputLevel, inputHold, inputHoldCount, peakToDb (inputPeak));
    follow (outputLevel, outputHold, outputHoldCount, peakToDb (outputPeak));

    const float reduction = std::isnan (gainReductionDb) ? 0.0f : juce::jlimit (0.0f, maxReductionDb, gainReductionDb);
    gainReduction = juce::jmax (gainReduction - reductionFallPerTick, reduction);

    const auto bars = barAreas();
    repaintIfChanged (bars[0], inputLevel, inputHold, false, inputShown);
    repaintIfChanged (bars[1], outputLevel, outputHold, false, outputShown);
    repaintIfChanged (bars[2], gainReduction, floorDb, true, reductionShown);
}

LevelMeters::Lit LevelMeters::litSegments (juce::Rectangle<int> area, float value, float hold, bool reduction) const noexcept
{
    Lit lit;
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return lit;

    const BarGeometry geometry (area);
    const float fill = litFraction (value, reduction);
    const float holdFraction = litFraction (hold, false);
    if (!reduction && holdFraction > 0.0f)
        lit.hold = juce::jmin (geometry.segments - 1, (int)(holdFraction * (float)geometry.segments));
    // Lit from the start up to the fill, exactly as paintLitSegments compares each segment's centre.
    lit.count = 0;
    while (lit.count < geometry.segments && fill >= ((float)lit.count + 0.5f) / (float)geometry.segments)
        ++lit.count;
    return lit;
}

void LevelMeters::repaintIfChanged (juce::Rectangle<int> area, float value, float hold, bool reduction, Lit& shown)
{
    const auto lit = litSegments (area, value, hold, reduction);
    if (lit != shown)
    {
        // The segments' glow reaches a pixel beyond the bar on either side.
        repaint (area.expanded (2, 1));
        shown = lit;
    }
}

void LevelMeters::update (LiveLevels& levels)
{
    // Not a number counts as no reduction, so that it cannot hide the other reading.
    const auto reduction = [] (float db) { return std::isnan (db) ? 0.0f : db; };
    const float inputPeak = levels.takeInputPeak();
    const float outputPeak = levels.takeOutputPeak();
    update (inputPeak, outputPeak, juce::jmax (reduction (levels.compGrDb.load()), reduction (levels.deEssGrDb.load())));
}

//==============================================================================
void LevelMeters::setBackdrop (Backdrop paintBackdrop)
{
    backdrop = std::move (paintBackdrop);
    darkBars.setOpaque (backdrop != nullptr);
    setOpaque (backdrop != nullptr);
    repaint();
}

std::array<juce::Rectangle<int>, 3> LevelMeters::barAreas() const
{
    const int width = getWidth();
    const int height = getHeight();
    const int barWidth = (width - 8) / 3;
    int remaining = width >= 5 ? width - 4 : 0;

    // Left to right with 2 px margins and gaps, as far as the width allows.
    int x = 2;
    const auto take = [&] (int wanted)
    {
        const int taken = juce::jlimit (0, remaining, wanted);
        remaining -= taken;
        const int left = x;
        x += taken;
        return juce::Rectangle<int> (left, 0, taken, height);
    };
    const auto inputBar = take (barWidth);
    take (2);
    const auto outputBar = take (barWidth);
    take (2);
    return {inputBar, outputBar, take (remaining)};
}

void LevelMeters::paintBars (juce::Graphics& g, bool lit)
{
    static const juce::String inLabel ("IN");
    static const juce::String outLabel ("OUT");
    static const juce::String grLabel ("GR");

    const auto bars = barAreas();
    drawBar (g, bars[0], inLabel, false, lit);
    drawBar (g, bars[1], outLabel, false, lit);
    drawBar (g, bars[2], grLabel, true, lit);
}

void LevelMeters::paint (juce::Graphics& g)
{
    // The bars with every segment dark, and the same with every segment lit: both
    // change with the size only. The lit run is copied from the second, but for
    // the segments whose glow meets a dark neighbour, which are drawn on their own.
    darkBars.draw (g, getLocalBounds(), 0,
                   [this] (juce::Graphics& layer)
                   {
                       if (backdrop != nullptr)
                           backdrop (layer);
                       paintBars (layer, false);
                   });

    const auto bars = barAreas();
    paintLitSegments (g, bars[0], litSegments (bars[0], inputLevel, inputHold, false), false);
    paintLitSegments (g, bars[1], litSegments (bars[1], outputLevel, outputHold, false), false);
    paintLitSegments (g, bars[2], litSegments (bars[2], gainReduction, floorDb, true), true);
}

void LevelMeters::paintLitSegments (juce::Graphics& g, juce::Rectangle<int> bar, Lit shown, bool reduction)
{
    if (bar.getWidth() <= 0 || bar.getHeight() <= 0 || !g.clipRegionIntersects (bar))
        return;

    const BarGeometry geometry (bar);
    const int lit = shown.count; // segments 0 .. lit - 1

    if (lit > 0)
    {
        // The run is copied from the lit bars up to the middle of its last
        // segment, whose glow meets a dark neighbour: the rest of that segment is
        // drawn here. A boundary through a segment's opaque middle leaves no seam
        // at any scale, and in these rows the well is opaque too, so the copy
        // replaces what is there.
        const int first = geometry.segmentY (0, reduction);
        const int last = geometry.segmentY (lit - 1, reduction);
        const int left = bar.getX() + 1;
        const int width = bar.getWidth() - 2;
        const auto run = reduction ? juce::Rectangle<int> (left, first - 1, width, last + 2 - first)
                                   : juce::Rectangle<int> (left, last + 2, width, first + 2 - last);
        const auto rest = reduction ? juce::Rectangle<int> (left, last + 1, width, 3) : juce::Rectangle<int> (left, last - 1, width, 3);
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (run);
            litBars.draw (g, getLocalBounds(), 0, [this] (juce::Graphics& layer) { paintBars (layer, true); });
        }
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (rest);
        drawSegment (g, geometry, lit - 1, reduction, true);
    }

    if (shown.hold >= lit)
        drawSegment (g, geometry, shown.hold, reduction, true);
}

void LevelMeters::drawBar (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& label, bool reduction, bool lit)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const BarGeometry geometry (area);
    const int labelHeight = geometry.labelHeight;
    g.setFont (labelFont);
    g.setColour (Palette::amber.withAlpha ((juce::uint8)217));
    g.drawText (label, juce::Rectangle<int> (area.getX() - 4, area.getBottom() - labelHeight, area.getWidth() + 8, labelHeight),
                juce::Justification::centred, false);

    drawWell (g, juce::Rectangle<int> (area.getX(), area.getY(), area.getWidth(), area.getHeight() - labelHeight).toFloat(), 2.0f);

    for (int i = 0; i < geometry.segments; ++i)
        drawSegment (g, geometry, i, reduction, lit);
}

} // namespace orvane
