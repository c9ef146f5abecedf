/*
 * Lays out and paints a fixed-width sheet of captioned widgets grouped under row titles. Rows come
 * from addRow and are filled by the caller. layOut then flows each row's cells left to right,
 * wrapping before the right margin, and stores title and caption rectangles. paint draws from
 * those stored rectangles, so layOut must run before painting.
 */
#include "WidgetSheet.h"

#include "look/Drawing.h"
#include "look/Palette.h"

namespace orvane
{

namespace
{
constexpr int margin = 20;
constexpr int gap = 18;
constexpr int titleHeight = 26;
constexpr int captionHeight = 30;
constexpr int rowGap = 14;
} // namespace

WidgetSheet::WidgetSheet() = default;
WidgetSheet::~WidgetSheet() = default;

WidgetSheet::Row& WidgetSheet::addRow (const juce::String& title)
{
    rows.push_back (std::make_unique<Row>());
    rows.back()->title = title;
    return *rows.back();
}

void WidgetSheet::layOut()
{
    int y = margin;
    for (auto& row : rows)
    {
        row->titleArea = {margin, y, sheetWidth - 2 * margin, titleHeight};
        y += titleHeight + 6;
        int x = margin;
        int lineHeight = 0;
        for (auto& cell : row->cells)
        {
            // A cell narrower than 90 gets a 90-wide slot with the widget centred in it; width 60
            // gives an offset of (90 - 60) / 2 = 15.
            const int cellWidth = juce::jmax (cell.width, 90);
            // The x > margin test places a too-wide first cell instead of wrapping to an empty
            // line.
            if (x > margin && x + cellWidth > sheetWidth - margin)
            {
                x = margin;
                y += lineHeight + gap;
                lineHeight = 0;
            }
            addAndMakeVisible (*cell.widget);
            cell.widget->setBounds (x + (cellWidth - cell.width) / 2, y, cell.width, cell.height);
            // The caption reaches about half a gap into each side so longer text fits.
            cell.captionArea = {x - gap / 2 + 2, y + cell.height + 4, cellWidth + gap - 4, captionHeight - 4};
            lineHeight = juce::jmax (lineHeight, cell.height + captionHeight);
            x += cellWidth + gap;
        }
        y += lineHeight + rowGap;
    }
    // The last row's trailing rowGap is swapped for the bottom margin.
    setSize (sheetWidth, y + margin - rowGap);
}

void WidgetSheet::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.fillAll (Palette::background);
    paintSurface (g, area, Palette::background.brighter (0.04f), 0.0f);

    for (const auto& row : rows)
    {
        g.setColour (Palette::amber);
        g.setFont (makeHeadingFont (13.0f, 0.06f));
        g.drawText (row->title.toUpperCase(), row->titleArea, juce::Justification::centredLeft, true);
        g.setColour (Palette::amber.withAlpha ((juce::uint8)90));
        g.fillRect (row->titleArea.getX(), row->titleArea.getBottom() - 2, row->titleArea.getWidth(), 1);

        g.setColour (Palette::textDim);
        g.setFont (makeTextFont (11.0f));
        for (const auto& cell : row->cells)
            g.drawFittedText (cell.caption, cell.captionArea, juce::Justification::centredTop, 2, 0.8f);
    }
}

} // namespace orvane
