#include "LevelMeters.h"

#include "look/Drawing.h"
#include "look/Palette.h"

#include <cmath>

namespace orvane
{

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

    juce::Rectangle<int> inputBar, outputBar, reductionBar;
    barAreas (inputBar, outputBar, reductionBar);
    repaintIfChanged (inputBar, inputLevel, inputHold, false, inputShown);
    repaintIfChanged (outputBar, outputLevel, outputHold, false, outputShown);
    repaintIfChanged (reductionBar, gainReduction, 0.0f, true, reductionShown);
}

void LevelMeters::barAreas (juce::Rectangle<int>& input, juce::Rectangle<int>& output, juce::Rectangle<int>& reduction) const noexcept
{
    const int width = getWidth();
    const int height = getHeight();
    const int barWidth = (width - 8) / 3;
    int remaining = width >= 5 ? width - 4 : 0;
    int x = 2;
    const auto take = [&] (int wanted)
    {
        const int taken = juce::jlimit (0, remaining, wanted);
        remaining -= taken;
        const int left = x;
        x += taken;
        return juce::Rectangle<int> (left, 0, taken, height);
    };
    input = take (barWidth);
    take (2);
    output = take (barWidth);
    take (2);
    reduction = take (remaining);
}

LevelMeters::Lit LevelMeters::litSegments (juce::Rectangle<int> area, float value, float hold, bool reduction) const noexcept
{
    Lit lit;
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return lit;

    const int labelHeight = juce::jmin (14, area.getHeight());
    const int inner = juce::jmax (0, area.getHeight() - labelHeight - 4);
    const int segments = juce::jmax (1, (inner + 1) / 4);
    const float fill = reduction ? juce::jlimit (0.0f, 1.0f, value / 24.0f) : juce::jlimit (0.0f, 1.0f, (value + 60.0f) / 60.0f);
    if (!reduction)
    {
        const float holdFraction = juce::jlimit (0.0f, 1.0f, (hold + 60.0f) / 60.0f);
        if (holdFraction > 0.0f)
            lit.hold = juce::jmin (segments - 1, (int)(holdFraction * (float)segments));
    }
    // Lit from the start up to the fill, exactly as drawBar compares each segment's centre.
    lit.count = 0;
    while (lit.count < segments && fill >= ((float)lit.count + 0.5f) / (float)segments)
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
void LevelMeters::paint (juce::Graphics& g)
{
    static const juce::String inLabel ("IN");
    static const juce::String outLabel ("OUT");
    static const juce::String grLabel ("GR");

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
    const auto reductionBar = take (remaining);

    drawBar (g, inputBar, inputLevel, inputHold, inLabel, false);
    drawBar (g, outputBar, outputLevel, outputHold, outLabel, false);
    drawBar (g, reductionBar, gainReduction, 0.0f, grLabel, true);
}

void LevelMeters::drawBar (juce::Graphics& g, juce::Rectangle<int> area, float value, float hold, const juce::String& label, bool reduction)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const int labelHeight = juce::jmin (14, area.getHeight());
    g.setFont (labelFont);
    g.setColour (Palette::amber.withAlpha ((juce::uint8)217));
    g.drawText (label, juce::Rectangle<int> (area.getX() - 4, area.getBottom() - labelHeight, area.getWidth() + 8, labelHeight),
                juce::Justification::centred, false);

    drawWell (g, juce::Rectangle<int> (area.getX(), area.getY(), area.getWidth(), area.getHeight() - labelHeight).toFloat(), 2.0f);

    // Segments 3 px tall on a 4 px pitch.
    const int inner = juce::jmax (0, area.getHeight() - labelHeight - 4);
    const int segments = juce::jmax (1, (inner + 1) / 4);
    const float segmentX = (float)area.getX() + 2.0f;
    const float segmentWidth = (float)juce::jmax (0, area.getWidth() - 4);

    float fill = 0.0f;
    int holdSegment = -1;
    if (reduction)
    {
        fill = juce::jlimit (0.0f, 1.0f, value / 24.0f); // 24 dB full scale
    }
    else
    {
        fill = juce::jlimit (0.0f, 1.0f, (value + 60.0f) / 60.0f); // -60 .. 0 dB
        const float holdFraction = juce::jlimit (0.0f, 1.0f, (hold + 60.0f) / 60.0f);
        if (holdFraction > 0.0f)
            holdSegment = juce::jmin (segments - 1, (int)(holdFraction * (float)segments));
    }

    for (int i = 0; i < segments; ++i)
    {
        const float centre = ((float)i + 0.5f) / (float)segments;
        const bool lit = fill >= centre || i == holdSegment;

        juce::Colour colour;
        float y;
        if (reduction)
        {
            colour = Palette::rose;
            y = (float)(area.getY() + 2 + 4 * i); // hangs from the top
        }
        else
        {
            colour = centre > 0.9f ? Palette::rose : centre > 0.75f ? Palette::orange : Palette::aqua;
            y = (float)(area.getY() + inner - 4 * i - 1); // grows from the bottom
        }

        g.setColour (lit ? colour : colour.withAlpha ((juce::uint8)26));
        g.fillRect (segmentX, y, segmentWidth, 3.0f);
        if (lit)
        {
            g.setColour (colour.withAlpha ((juce::uint8)64)); // a glow
            g.fillRect (segmentX - 1.0f, y - 0.5f, segmentWidth + 2.0f, 4.0f);
        }
    }
}

} // namespace orvane
