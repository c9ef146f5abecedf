/*
 * Checks the strip's look and feel and the free drawing functions by painting into cleared
 * software images and probing the pixels. The font tests make sure the default sans-serif resolves
 * to a real typeface, and that fonts from the look and feel and `makeHeadingFont` carry the
 * expected heights, weights and kerning, including clamped inputs. A table pins the framework
 * colour IDs to literal ARGB values. The drawing tests cover degenerate areas, staying inside the
 * given bounds, shading and grain, the header rule, the power lamp, the screw slot's angle and
 * extreme scales. A final test draws a tooltip, a popup menu background and a combo box.
 */
#include "GuiTestSupport.h"

#include "look/Drawing.h"
#include "look/Palette.h"
#include "look/StripLookAndFeel.h"

#include <cmath>
#include <iostream>
#include <limits>

namespace orvane
{

using test::colourDistance;
using test::countPixels;
using test::hueDistance;
using test::isClearOutside;
using test::pixelAt;

namespace
{
using Draw = std::function<void (juce::Graphics&, juce::Rectangle<float>)>;

// `name` labels the failure messages. `draw` takes the target area.
struct NamedDraw
{
    const char* name;
    Draw draw;
};

const std::vector<NamedDraw>& everyDrawingFunction()
{
    // Built once and shared by the degenerate-area and huge-scale tests. The screw is drawn at the
    // area's centre with a radius of half the smaller side.
    static const std::vector<NamedDraw> functions{
        {"paintSurface", [] (auto& g, auto r) { paintSurface (g, r, Palette::surface, 5.0f); }},
        {"paintEditorBackground", [] (auto& g, auto r) { paintEditorBackground (g, r); }},
        {"drawCard", [] (auto& g, auto r) { drawCard (g, r, 5.0f); }},
        {"drawWell", [] (auto& g, auto r) { drawWell (g, r, 3.0f); }},
        {"drawDisplayBackground", [] (auto& g, auto r) { drawDisplayBackground (g, r, 6.0f); }},
        {"drawPanelFrame", [] (auto& g, auto r) { drawPanelFrame (g, r, 6.0f); }},
        {"drawPowerDot on", [] (auto& g, auto r) { drawPowerDot (g, r, Palette::aqua, true); }},
        {"drawPowerDot off", [] (auto& g, auto r) { drawPowerDot (g, r, Palette::aqua, false); }},
        {"drawScrew", [] (auto& g, auto r) { drawScrew (g, r.getCentre(), juce::jmin (r.getWidth(), r.getHeight()) / 2.0f); }},
    };
    return functions;
}

juce::Image blank (int w, int h)
{
    // A cleared ARGB image, so any non-zero alpha afterwards came from the drawing under test.
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// Mean brightness of the opaque part of a row band.
float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    // Averages `getBrightness` over every pixel of the area. An empty area returns 0 instead of
    // dividing by zero.
    double sum = 0.0;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            sum += image.getPixelAt (x, y).getBrightness();
            ++n;
        }
    return n > 0 ? (float)(sum / n) : 0.0f;
}
} // namespace

//==============================================================================
TEST (LookAndFeelText, DefaultSansSerifIsARealFont)
{
    StripLookAndFeel lookAndFeel;
    for (const bool bold : {false, true})
    {
        SCOPED_TRACE (bold ? "bold" : "plain");
        const auto font = makeTextFont (13.0f, bold);
        // The font asks for the default sans-serif name, so the look and feel must map it to a
        // concrete face with a different name.
        const auto typeface = lookAndFeel.getTypefaceForFont (font);
        ASSERT_NE (typeface, nullptr);
        EXPECT_TRUE (typeface->getName().isNotEmpty());
        EXPECT_NE (typeface->getName(), juce::Font::getDefaultSansSerifFontName());

        // Real glyphs: distinct outlines for distinct letters, not one fallback box.
        juce::GlyphArrangement glyphs;
        // The text is laid out on a baseline at y = 0, so glyph coordinates below 0 are above the
        // baseline and those above 0 are below it.
        glyphs.addLineOfText (font, "AOg", 0.0f, 0.0f);
        ASSERT_EQ (glyphs.getNumGlyphs(), 3);
        juce::Path a, o, g;
        glyphs.getGlyph (0).createPath (a);
        glyphs.getGlyph (1).createPath (o);
        glyphs.getGlyph (2).createPath (g);
        EXPECT_FALSE (a.isEmpty());
        EXPECT_FALSE (o.isEmpty());
        EXPECT_NE (a.toString(), o.toString());
        // A descender reaches below the baseline.
        EXPECT_GT (g.getBounds().getBottom(), 1.0f);

        // A loose band for 13-point text. A fallback with zero-width or box glyphs would fall
        // outside it.
        const float width = textWidth (font, "AUTO GAIN");
        EXPECT_GT (width, 40.0f);
        EXPECT_LT (width, 120.0f);
    }
}

TEST (LookAndFeelFonts, HeightsStylesAndKerning)
{
    StripLookAndFeel lookAndFeel;
    juce::TextButton button ("PILL");
    juce::ComboBox box;

    struct Case
    {
        const char* what;
        juce::Font font;
        float height;
        bool bold;
        float kerning;
    };
    // The two button heights do not share one ratio (26 gives 13, 20 gives 11), so both sizes are
    // checked. For headings, 0 and NaN come out as 0.1 and 1e6 as 10000.
    const Case cases[] = {
        {"text button 26 high", lookAndFeel.getTextButtonFont (button, 26), 13.0f, true, 0.03f},
        {"text button 20 high", lookAndFeel.getTextButtonFont (button, 20), 11.0f, true, 0.03f},
        {"combo box", lookAndFeel.getComboBoxFont (box), 13.0f, false, 0.0f},
        {"popup menu", lookAndFeel.getPopupMenuFont(), 14.0f, false, 0.0f},
        {"heading", makeHeadingFont (12.5f, 0.06f), 12.5f, true, 0.06f},
        {"heading too small", makeHeadingFont (0.0f, 0.02f), 0.1f, true, 0.02f},
        {"heading too large", makeHeadingFont (1.0e6f, 0.0f), 10000.0f, true, 0.0f},
        {"heading not a number", makeHeadingFont (std::numeric_limits<float>::quiet_NaN(), 0.0f), 0.1f, true, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
        EXPECT_EQ (c.font.isBold(), c.bold);
        EXPECT_FLOAT_EQ (c.font.getExtraKerningFactor(), c.kerning);
        // Every font keeps the placeholder sans-serif name. The swap to a real face happens in
        // `getTypefaceForFont`, which the previous test covers.
        EXPECT_EQ (c.font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    }
}

TEST (LookAndFeelColours, FrameworkColourIdsCarryThePalette)
{
    StripLookAndFeel lf;
    // The expected values are literal ARGB numbers rather than Palette references, so any change
    // to a palette colour shows up here. The combo box text is the text colour moved 45% towards
    // amber. The highlighted menu background is amber at alpha 0x59.
    const std::pair<int, juce::Colour> table[] = {
        {juce::ResizableWindow::backgroundColourId, juce::Colour (0xff0b0b0c)},
        {juce::ComboBox::backgroundColourId, juce::Colour (0xff07090a)},
        {juce::ComboBox::outlineColourId, juce::Colour (0xff3a3d41)},
        {juce::ComboBox::textColourId, juce::Colour (0xffece6d8).interpolatedWith (juce::Colour (0xffe9bf6c), 0.45f)},
        {juce::ComboBox::arrowColourId, juce::Colour (0xffe9bf6c)},
        {juce::PopupMenu::backgroundColourId, juce::Colour (0xff1b1c1e)},
        {juce::PopupMenu::textColourId, juce::Colour (0xffece6d8)},
        {juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x59e9bf6c)},
        {juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffece6d8)},
        {juce::TextButton::buttonColourId, juce::Colour (0xff27292c)},
        {juce::TextButton::buttonOnColourId, juce::Colour (0xff2fe0cf)},
        {juce::TextButton::textColourOffId, juce::Colour (0xffece6d8)},
        {juce::TextButton::textColourOnId, juce::Colour (0xff0b0b0c)},
        {juce::Label::textColourId, juce::Colour (0xffece6d8)},
        {juce::Slider::rotarySliderFillColourId, juce::Colour (0xff2fe0cf)},
        {juce::Slider::trackColourId, juce::Colour (0xff2fe0cf)},
        {juce::TooltipWindow::backgroundColourId, juce::Colour (0xff1b1c1e)},
        {juce::TooltipWindow::textColourId, juce::Colour (0xffece6d8)},
        {juce::TooltipWindow::outlineColourId, juce::Colour (0xff3a3d41)},
    };
    for (const auto& [id, colour] : table)
        EXPECT_EQ (lf.findColour (id).getARGB(), colour.getARGB()) << "colour ID 0x" << juce::String::toHexString (id);
}

//==============================================================================
TEST (DrawingFunctions, DrawNothingForEmptyOrBrokenAreas)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Zero and negative sizes, a NaN position, an infinite width and a NaN height.
    const juce::Rectangle<float> areas[] = {
        {10, 10, 0, 20}, {10, 10, 20, 0}, {10, 10, -5, 20}, {10, 10, 20, -5}, {nan, 10, 20, 20}, {10, 10, inf, 20}, {10, 10, 20, nan},
    };
    for (const auto& f : everyDrawingFunction())
    {
        for (const auto& area : areas)
        {
            // A fresh image for each case keeps one case's drawing from showing up in another.
            auto image = blank (64, 64);
            {
                // The Graphics lives in its own scope so it is gone before the pixels are checked.
                juce::Graphics g (image);
                f.draw (g, area);
            }
            // With an empty area, `isClearOutside` requires every pixel to stay transparent.
            EXPECT_TRUE (isClearOutside (image, {})) << f.name << " drew for " << area.toString();
        }
    }
    // A screw of no size, or at no place, draws nothing either.
    for (const float radius : {0.0f, -3.0f, nan})
    {
        auto image = blank (64, 64);
        {
            juce::Graphics g (image);
            drawScrew (g, {32.0f, 32.0f}, radius);
            // Each image also gets a screw with a NaN centre, so both degenerate screws must leave
            // it clear.
            drawScrew (g, {nan, 32.0f}, 4.0f);
        }
        EXPECT_TRUE (isClearOutside (image, {})) << "screw radius " << radius;
    }
}

TEST (DrawingFunctions, StayInsideTheirArea)
{
    // The area sits inside a 112 by 80 image with a margin on every side, so drawing that spills
    // past the allowed bounds lands on pixels that can be checked.
    const juce::Rectangle<int> area (24, 20, 64, 40);
    struct Case
    {
        const char* name;
        Draw draw;
        juce::Rectangle<int> allowed;
    };
    const Case cases[] = {
        {"paintSurface", [] (auto& g, auto r) { paintSurface (g, r, Palette::surface, 5.0f); }, area},
        {"drawWell", [] (auto& g, auto r) { drawWell (g, r, 3.0f); }, area},
        {"drawDisplayBackground", [] (auto& g, auto r) { drawDisplayBackground (g, r, 6.0f); }, area},
        {"drawPanelFrame", [] (auto& g, auto r) { drawPanelFrame (g, r, 6.0f); }, area},
        // The card's shadow falls half a pixel to the sides and a pixel and a half below; its edge line rides on the border.
        {"drawCard", [] (auto& g, auto r) { drawCard (g, r, 5.0f); },
         area.withTrimmedTop (-1).withTrimmedLeft (-1).withTrimmedRight (-1).withTrimmedBottom (-2)},
        {"drawPowerDot off", [] (auto& g, auto r) { drawPowerDot (g, r, Palette::rose, false); }, area.withSizeKeepingCentre (42, 42)},
        // A lit lamp glows out to 2.4 times its radius.
        {"drawPowerDot on", [] (auto& g, auto r) { drawPowerDot (g, r, Palette::rose, true); }, area.withSizeKeepingCentre (98, 98)},
    };
    for (const auto& c : cases)
    {
        // A fresh image per case, compared against that case's allowed rectangle.
        auto image = blank (112, 80);
        {
            juce::Graphics g (image);
            c.draw (g, area.toFloat());
        }
        EXPECT_TRUE (isClearOutside (image, c.allowed)) << c.name;
        // Each function must also put at least one pixel inside the area, so drawing nothing
        // cannot pass.
        EXPECT_GT (countPixels (image, area, [] (juce::Colour p) { return p.getAlpha() > 0; }), 0) << c.name << " drew nothing";
    }
}

TEST (DrawingFunctions, SurfaceIsShadedGrainedAndRounded)
{
    auto image = blank (220, 120);
    {
        juce::Graphics g (image);
        // A 200 by 100 surface with corner radius 8 in a 220 by 120 image. Pixel (10, 10) lies in
        // the rounded-off corner.
        paintSurface (g, {10, 10, 200, 100}, Palette::surface, 8.0f);
    }
    // Clipped to the rounded rectangle: the corner pixel stays clear, the inside is opaque.
    EXPECT_EQ (pixelAt (image, 10, 10).getAlpha(), 0);
    EXPECT_EQ (pixelAt (image, 110, 60).getAlpha(), 255);
    // Light at the top, dark at the bottom (the colour brightened by 0.12 and darkened by 0.3).
    const float top = meanBrightness (image, {20, 12, 180, 4});
    const float bottom = meanBrightness (image, {20, 104, 180, 4});
    EXPECT_GT (top, bottom + 0.03f);
    EXPECT_NEAR (top, Palette::surface.brighter (0.12f).getBrightness(), 0.03f);
    EXPECT_NEAR (bottom, Palette::surface.darker (0.3f).getBrightness(), 0.03f);
    // The grain makes neighbouring pixels of one row differ.
    int steps = 0;
    // Counts changes between neighbours along row 60, across 180 pairs. More than 60 changes are
    // required.
    for (int x = 20; x < 200; ++x)
        steps += pixelAt (image, x, 60) != pixelAt (image, x + 1, 60) ? 1 : 0;
    EXPECT_GT (steps, 60);
}

TEST (DrawingFunctions, EditorBackgroundHasTheHeaderRule)
{
    auto image = blank (1440, 780);
    {
        juce::Graphics g (image);
        paintEditorBackground (g, {0, 0, 1440, 780});
    }
    // The background must be fully opaque everywhere.
    EXPECT_TRUE (countPixels (image, image.getBounds(), [] (juce::Colour p) { return p.getAlpha() != 255; }) == 0);
    // Dark rule at 45..47, the amber line at 47..48.5, another dark line below.
    for (const int x : {5, 700, 1430})
    {
        EXPECT_LT (pixelAt (image, x, 45).getBrightness(), 0.06f);
        const auto rule = pixelAt (image, x, 47);
        EXPECT_LT (hueDistance (rule, Palette::amber), 0.03f);
        EXPECT_GT (rule.getBrightness(), 0.55f);
        // The lower dark line covers half of row 49.
        EXPECT_LT (pixelAt (image, x, 49).getBrightness(), pixelAt (image, x, 53).getBrightness());
    }
    // The light top edge fades out over the first six rows.
    EXPECT_GT (meanBrightness (image, {0, 0, 1440, 2}), meanBrightness (image, {0, 8, 1440, 2}) + 0.03f);
}

TEST (DrawingFunctions, PowerDotGlowsOnlyWhenOn)
{
    auto lit = blank (100, 100);
    auto dark = blank (100, 100);
    const juce::Rectangle<float> area (40, 40, 20, 20); // s = 10: the bezel reaches 11, the glow 24
    {
        juce::Graphics g (lit);
        drawPowerDot (g, area, Palette::aqua, true);
    }
    {
        juce::Graphics g (dark);
        drawPowerDot (g, area, Palette::aqua, false);
    }
    // Outside the bezel: glow in the accent when on, nothing when off.
    const auto glow = pixelAt (lit, 50 + 15, 50);
    EXPECT_GT (glow.getAlpha(), 10);
    EXPECT_LT (hueDistance (glow, Palette::aqua), 0.02f);
    EXPECT_EQ (pixelAt (dark, 50 + 15, 50).getAlpha(), 0);
    EXPECT_EQ (pixelAt (lit, 50 + 25, 50).getAlpha(), 0);
    // The lens: the accent's hue; lit much brighter than off.
    const auto litLens = pixelAt (lit, 54, 56);
    const auto darkLens = pixelAt (dark, 54, 56);
    EXPECT_LT (hueDistance (litLens, Palette::aqua), 0.03f);
    EXPECT_LT (hueDistance (darkLens, Palette::aqua), 0.05f);
    EXPECT_GT (litLens.getBrightness(), 2.0f * darkLens.getBrightness());
    EXPECT_LT (darkLens.getBrightness(), 0.35f);
}

TEST (DrawingFunctions, ScrewSlotTurnsWithItsPosition)
{
    constexpr float zoom = 8.0f;
    const float r = 5.0f;
    for (const auto centre : {juce::Point<float> (8, 142), juce::Point<float> (120, 142), juce::Point<float> (30, 300)})
    {
        SCOPED_TRACE (centre.toString());
        auto image = blank (140, 140);
        {
            juce::Graphics g (image);
            // Translating by -centre + 8.75 and then scaling by 8 puts the screw's centre at (70,
            // 70) in the image and its radius of 5 at 40 pixels.
            g.addTransform (juce::AffineTransform::translation (-centre.x + 8.75f, -centre.y + 8.75f).scaled (zoom));
            drawScrew (g, centre, r);
        }
        // The slot's angle, folded into [0, pi). For the centre (8, 142): 0.71 * 142 + 0.37 * 8 =
        // 103.78, less 33 * pi (103.67), gives about 0.107 radians. For (120, 142) it is about
        // 0.707 radians.
        const float a = std::fmod (0.71f * centre.y + 0.37f * centre.x, juce::MathConstants<float>::pi);
        const juce::Point<float> middle (70.0f, 70.0f);
        const juce::Point<float> along (std::cos (a), std::sin (a));
        const juce::Point<float> across (-along.y, along.x);
        for (const float side : {-1.0f, 1.0f})
        {
            // Half-way out along the slot it is the slot's near-black; across it the head's grey.
            const auto slot = pixelAt (image, middle + along * (side * 0.5f * r * zoom));
            const auto head = pixelAt (image, middle + across * (side * 0.5f * r * zoom));
            EXPECT_LT (colourDistance (slot, juce::Colour (0xff0d0d0e)), 12) << slot.toDisplayString (true);
            EXPECT_GT (head.getBrightness(), slot.getBrightness() + 0.08f);
        }
    }
}

TEST (DrawingFunctions, SurviveHugeScales)
{
    // Only checks that drawing at these scales returns with a valid image.
    for (const float scale : {1.0e3f, 1.0e5f, 1.0e7f})
    {
        for (const auto& f : everyDrawingFunction())
        {
            auto image = blank (64, 64);
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));
                f.draw (g, {0.0f, 0.0f, 40.0f, 30.0f});
            }
            EXPECT_TRUE (image.isValid()) << f.name;
        }
    }
    // At a thousand times the middle of a surface covers the image (the framework's
    // clipping leaves the last column a trace short of opaque at such sizes).
    auto image = blank (64, 64);
    {
        juce::Graphics g (image);
        // The translation moves the surface's centre (20, 15) to the origin before scaling by
        // 1000, so the 64 by 64 image sees only 0.064 by 0.064 units of its middle.
        g.addTransform (juce::AffineTransform::translation (-20.0f, -15.0f).scaled (1000.0f));
        paintSurface (g, {0.0f, 0.0f, 40.0f, 30.0f}, Palette::surface, 5.0f);
    }
    // Counting at least 4096 pixels means every pixel of the image has alpha of 250 or more.
    EXPECT_GE (countPixels (image, image.getBounds(), [] (juce::Colour p) { return p.getAlpha() >= 250; }), 64 * 64);
}

//==============================================================================
TEST (LookAndFeelDrawing, TooltipPopupAndComboBox)
{
    StripLookAndFeel lf;

    auto tip = blank (200, 40);
    {
        juce::Graphics g (tip);
        lf.drawTooltip (g, "Hysteresis", 200, 40);
    }
    // The left edge on the middle row is the surface with amber at alpha 153 laid over it, within
    // 3 per channel. The pixel at (100, 3) is the bare surface colour.
    EXPECT_LT (colourDistance (pixelAt (tip, 0, 20), Palette::surface.overlaidWith (Palette::amber.withAlpha ((juce::uint8)153))), 3);
    EXPECT_EQ (pixelAt (tip, 100, 3).getARGB(), Palette::surface.getARGB());
    // Text pixels are those within 40 of the text colour, in the band from x = 6 to 106 and y = 3
    // to 37.
    EXPECT_GT (countPixels (tip, {6, 3, 100, 34}, [] (juce::Colour p) { return colourDistance (p, Palette::text) < 40; }), 10);

    auto menu = blank (120, 80);
    {
        juce::Graphics g (menu);
        lf.drawPopupMenuBackground (g, 120, 80);
    }
    // The top row of the menu carries an amber edge. The middle is opaque.
    EXPECT_LT (hueDistance (pixelAt (menu, 60, 0), Palette::amber), 0.05f);
    EXPECT_EQ (pixelAt (menu, 60, 40).getAlpha(), 255);

    // The combo box: a well, the face, and the amber chevron at the right.
    juce::ComboBox box;
    // The look and feel is set before rendering and removed right after, so the box no longer
    // points at it.
    box.setLookAndFeel (&lf);
    box.addItemList ({"VCA", "FET"}, 1);
    box.setBounds (0, 0, 140, 24);
    // Rendered at 4 times, so every probe coordinate below is multiplied by 4.
    const auto image = renderComponent (box, 4.0f);
    box.setLookAndFeel (nullptr);
    // The chevron tip lies at (127, 13.9) in component coordinates, which is (508, 55.6) in the
    // image.
    const auto tipOfChevron = pixelAt (image, juce::Point<float> (140 - 13, 12 + 2.5f - 0.6f) * 4.0f);
    EXPECT_LT (hueDistance (tipOfChevron, Palette::amber), 0.04f) << tipOfChevron.toDisplayString (true);
    EXPECT_GT (tipOfChevron.getBrightness(), 0.6f);
    // The face shades from light at the top to the dark well colour at the bottom.
    EXPECT_GT (pixelAt (image, 4 * 70, 4 * 3).getBrightness(), pixelAt (image, 4 * 70, 4 * 20).getBrightness() + 0.1f);
    EXPECT_LT (pixelAt (image, 4 * 70, 4 * 20).getBrightness(), 0.12f);
}

} // namespace orvane
