/*
 * Places the optional pill in the right end of a title band at most 26 pixels tall and gives the
 * rest to layoutGrid for the knobs; paint draws the recess, lamp and title through the surface
 * layer.
 */
#include "BandStrip.h"

#include "Drawing.h"
#include "LayoutGrid.h"
#include "Palette.h"

namespace orvane
{

BandStrip::BandStrip (const juce::String& newTitle, juce::Colour newAccent)
    : title (newTitle), accent (newAccent), titleFont (makeTextFont (11.0f, true))
{
}

void BandStrip::resized()
{
    const int h = juce::jmax (0, getHeight());
    const int titleBand = juce::jmin (h, 26);
    const int usable = juce::jmax (0, getWidth() - 4);

    if (pill != nullptr)
    {
        // The pill takes at most 48 pixels of the usable width, inset 3 on each side: a width of
        // 104 gives usable 100 and p 48, so the pill sits at x 57 with width 42.
        const int p = juce::jmin (usable, 48);
        pill->setBounds (usable - p + 5, 3, juce::jmax (0, p - 6), juce::jmax (0, titleBand - 6));
    }
    layoutGrid (items, columns, {2, titleBand, usable, h - titleBand});
}

void BandStrip::paint (juce::Graphics& g)
{
    const float width = (float)getWidth();
    const float h = (float)getHeight();
    const float usable = juce::jmax (0.0f, width - 4.0f);
    // Nothing is drawn when the strip is 4 pixels wide or less, or has no height.
    if (usable <= 0.0f || h <= 0.0f)
        return;

    surface.draw (g, getLocalBounds(), 0,
                  [this, width, h, usable] (juce::Graphics& layer)
                  {
                      layer.setColour (juce::Colours::black.withAlpha ((juce::uint8)71));
                      layer.fillRoundedRectangle (2.0f, 0.0f, usable, h, 5.0f);
                      layer.setColour (juce::Colours::black.withAlpha ((juce::uint8)128));
                      layer.drawRoundedRectangle (2.5f, 0.5f, juce::jmax (0.0f, usable - 1.0f), juce::jmax (0.0f, h - 1.0f), 5.0f, 1.0f);
                      // The highlight line runs 7 pixels in from each side, so it is drawn only
                      // when the strip is wider than 14.
                      if (width - 7.0f > 7.0f)
                      {
                          layer.setColour (juce::Colours::white.withAlpha ((juce::uint8)13));
                          layer.drawLine (7.0f, h - 0.5f, width - 7.0f, h - 0.5f, 1.0f);
                      }
                      drawPowerDot (layer, {9.0f, 10.0f, 6.0f, 6.0f}, accent, true);

                      // The title starts at x 20, right of the lamp, and is skipped when no width
                      // is left for it.
                      if (width - 24.0f > 0.0f && canDrawText (layer, titleFont))
                      {
                          layer.setColour (Palette::text);
                          layer.setFont (titleFont);
                          layer.drawText (title, juce::Rectangle<float> (20.0f, 4.0f, width - 24.0f, 18.0f), juce::Justification::centredLeft,
                                          true);
                      }
                  });
}

} // namespace orvane
