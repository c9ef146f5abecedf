/*
 * Draws the shared hardware look from gradients, a tiled grain and strokes. Guards turn non-finite
 * or empty areas into no drawing, negative or non-finite corners into 0, and non-finite font sizes
 * into the smallest size. paintSurface is the base that paintEditorBackground and drawCard build
 * on. drawDisplayBackground goes under a display's contents and drawPanelFrame over them.
 * Functions that clip do so inside a saved graphics state, so the caller's clip comes back, but
 * the fill they last set stays in the graphics. The grain is one seeded image, made on first use
 * and shared by every surface.
 */
#include "Drawing.h"

#include <cmath>

namespace orvane
{

namespace
{
using juce::Colour;
using juce::ColourGradient;
namespace Colours = juce::Colours;
using juce::Rectangle;
using juce::uint8;

bool isFinite (float v) noexcept
{
    return std::isfinite (v);
}

// Something to draw: finite and not empty.
bool isDrawable (Rectangle<float> r) noexcept
{
    return isFinite (r.getX()) && isFinite (r.getY()) && isFinite (r.getWidth()) && isFinite (r.getHeight()) && r.getWidth() > 0.0f &&
           r.getHeight() > 0.0f;
}

float sanitiseCorner (float corner) noexcept
{
    // NaN or infinite corners become 0, and negative ones 0 as well.
    return isFinite (corner) ? juce::jmax (0.0f, corner) : 0.0f;
}

// Sizes floored at 0, so an inset never turns a rectangle inside out.
Rectangle<float> floored (float x, float y, float w, float h) noexcept
{
    // For example, an inset of 4 on a 3-wide rectangle gives width 0, which callers then treat as
    // empty.
    return {x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h)};
}

int toIntClamped (float v) noexcept
{
    // Clamped before the cast because converting an out-of-range float to int is undefined. ±1e6
    // also keeps the later ×7 texture offset well inside int range.
    return (int)juce::jlimit (-1.0e6f, 1.0e6f, v);
}

void clipToRoundedRectangle (juce::Graphics& g, Rectangle<float> r, float corner)
{
    const auto whole = r.toNearestInt();
    // A square-cornered rectangle on whole units, such as (10, 10, 20, 20), clips as a plain
    // integer rectangle. A fractional one, such as x = 10.5, or any corner goes through a path, so
    // the edge is not rounded to whole units.
    if (corner <= 0.0f && whole.toFloat() == r)
    {
        g.reduceClipRegion (whole);
        return;
    }
    juce::Path outline;
    outline.addRoundedRectangle (r, corner);
    g.reduceClipRegion (outline);
}

ColourGradient linear (Colour c1, float x1, float y1, Colour c2, float x2, float y2)
{
    // The false makes it linear, not radial.
    return ColourGradient (c1, x1, y1, c2, x2, y2, false);
}

Colour black (uint8 alpha)
{
    return Colours::black.withAlpha (alpha);
}
Colour white (uint8 alpha)
{
    return Colours::white.withAlpha (alpha);
}

void horizontalLine (juce::Graphics& g, float x1, float x2, float y)
{
    // When the corners leave no span, as with a corner wider than half the area, nothing is drawn.
    if (x2 > x1)
        g.drawLine (x1, y, x2, y, 1.0f);
}

//==============================================================================
constexpr int grainWidth = 512;
constexpr int grainHeight = 256;
// A fixed seed makes the texture the same on every run.
constexpr juce::int64 grainSeed = 1728237;

uint8 alphaByte (double alpha) noexcept
{
    // Clamps to a byte; inside the range it rounds, so 0.055 gives 14.025, which gives 14.
    if (alpha <= 0.0)
        return 0;
    if (alpha >= 1.0)
        return 255;
    return (uint8)juce::roundToInt (alpha * 255.0);
}

// Row by row: a correlated offset, two sines with whole periods across the
// width (so the tile repeats without a seam) and fine noise per pixel.
juce::Image makeGrainTexture()
{
    // The image starts cleared to transparent, and every pixel is then written once.
    juce::Image image (juce::Image::ARGB, grainWidth, grainHeight, true, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    juce::Random random (grainSeed);
    const double twoPi = juce::MathConstants<double>::twoPi;
    double previous = 0.0;

    for (int row = 0; row < grainHeight; ++row)
    {
        // Each row draws six values before its pixels and one per pixel after them. The texture
        // depends on this exact order of calls on the generator.
        const double d0 = random.nextFloat();
        const double m = random.nextFloat();
        const double phase1 = (double)random.nextFloat() * twoPi;
        const double phase2 = (double)random.nextFloat() * twoPi;
        // f1 gives 1 to 3 whole cycles across the width, and f2 gives 5 to 11.
        const int f1 = random.nextInt (3) + 1;
        const int f2 = random.nextInt (7) + 5;

        // d0 is in [0, 1), so the fresh part lies in [-0.4, 0.4). Adding 0.3 of the previous row's
        // base makes neighbouring rows drift together.
        const double base = (d0 - 0.5) * 0.8 + previous * 0.3;
        previous = base;
        // About 3% of rows are lifted by 0.45, which gives the odd light streak.
        const double offset = m < 0.03 ? base + 0.45 : base;

        for (int column = 0; column < grainWidth; ++column)
        {
            // Dividing by 512, the tile width, makes every sine end where it began, so the tile
            // has no seam.
            const double t = (double)column / 512.0 * twoPi;
            double v =
                offset + 0.12 * std::sin (f1 * t + phase1) + 0.08 * std::sin (f2 * t + phase2) + ((double)random.nextFloat() - 0.5) * 0.12;

            Colour colour;
            // Positive v lightens, up to white at 0.11 alpha (byte 28). Negative v darkens, up to
            // black at 0.32 alpha (byte 82). Values past ±1 get the full amount.
            if (v < -1.0)
            {
                colour = black (alphaByte (0.32));
            }
            else
            {
                v = juce::jmin (v, 1.0);
                colour = v >= 0.0 ? white (alphaByte (0.11 * v)) : black (alphaByte (0.32 * -v));
            }
            pixels.setPixelColour (column, row, colour);
        }
    }
    return image;
}
} // namespace

//==============================================================================
const juce::Image& grainTexture()
{
    // A function-local static: its one-time creation is thread-safe.
    static const juce::Image texture = makeGrainTexture();
    return texture;
}

juce::Font makeHeadingFont (float height, float kerning)
{
    // A non-finite height gives 0.1, and a non-finite kerning gives none.
    const float h = isFinite (height) ? juce::jlimit (0.1f, 10000.0f, height) : 0.1f;
    return makeTextFont (h, true).withExtraKerningFactor (isFinite (kerning) ? kerning : 0.0f);
}

juce::Font makeTextFont (float height, bool bold)
{
    const float h = isFinite (height) ? juce::jlimit (0.1f, 10000.0f, height) : 0.1f;
    return juce::Font (h, bold ? juce::Font::bold : juce::Font::plain);
}

bool canDrawText (juce::Graphics& g, const juce::Font& font)
{
    constexpr float largestGlyphPixels = 65536.0f;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A non-finite scale refuses. Height 14 at scale 2 is 28 pixels and passes, while height 10000
    // at scale 8 is 80000 and fails.
    return std::isfinite (scale) && font.getHeight() * scale <= largestGlyphPixels;
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

void drawSignedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    g.drawText (text, area, justification, false);
    // The bar is drawn over the hyphen after the text. With no leading '-' or no usable area, the
    // text alone is drawn.
    if (!text.startsWithChar ('-') || !isDrawable (area))
        return;

    // Where drawText put the hyphen: the line's box justified in the area.
    static const juce::String hyphen ("-");
    const auto& font = g.getCurrentFont();
    const float h = font.getHeight();
    const float hyphenWidth = textWidth (font, hyphen);
    const float lineWidth = textWidth (font, text);
    // This repeats drawText's horizontal placement. For example, a 30-wide line centred in an area
    // at x 0 and 100 wide starts at left = 35.
    float left = area.getX();
    if (justification.testFlags (juce::Justification::right))
        left = area.getRight() - lineWidth;
    else if (justification.testFlags (juce::Justification::horizontallyCentred))
        left = area.getCentreX() - lineWidth / 2.0f;
    // Without a top or bottom flag, the baseline centres the ascent-to-descent box vertically.
    float baseline = area.getCentreY() + (font.getAscent() - font.getDescent()) / 2.0f;
    if (justification.testFlags (juce::Justification::top))
        baseline = area.getY() + font.getAscent();
    else if (justification.testFlags (juce::Justification::bottom))
        baseline = area.getBottom() - font.getDescent();

    // Sized in device pixels where the font's own proportions (a hyphen's height and
    // ink) would be less; it grows to the left, where a number has room.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // This is one device pixel in user units, so scale 2 gives 0.5.
    const float pixel = isFinite (scale) && scale > 0.0f ? 1.0f / scale : 1.0f;
    // With h = 10, scale 1 and a hyphen 4 wide: thickness = max(0.8, 1.25) = 1.25, length =
    // max(2.88, 3) = 3. right = left + 3.48, so the bar spans left + 0.48 to left + 3.48, centred
    // 2.35 above the baseline.
    const float thickness = juce::jmax (0.08f * h, 1.25f * pixel);
    const float length = juce::jmax (0.72f * hyphenWidth, 3.0f * pixel);
    const float right = left + 0.87f * hyphenWidth;
    const auto bar = juce::Rectangle<float> (right - length, baseline - 0.235f * h - thickness / 2.0f, length, thickness);
    if (isDrawable (bar))
        g.fillRect (bar);
}

//==============================================================================
void strokePath (juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type, juce::Path& scratch)
{
    // The physical scale sets how finely curves are flattened, so strokes stay smooth at device
    // resolution. The scratch path's storage is reused on every call.
    type.createStrokedPath (scratch, path, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.fillPath (scratch);
}

void fillEllipse (juce::Graphics& g, Rectangle<float> area, juce::Path& scratch)
{
    scratch.clear();
    // The winding rule is set on each call because the same scratch path may last have been used
    // with the even-odd rule.
    scratch.setUsingNonZeroWinding (true);
    scratch.addEllipse (area);
    g.fillPath (scratch);
}

void drawCircle (juce::Graphics& g, Rectangle<float> square, float thickness, juce::Path& scratch)
{
    // A ring between two circles, as the framework draws a circle's outline.
    scratch.clear();
    scratch.addEllipse (square.expanded (thickness * 0.5f));
    scratch.addEllipse (square.reduced (thickness * 0.5f));
    // Even-odd makes the inner ellipse cut a hole, which leaves the ring. A thickness larger than
    // the square inverts the inner ellipse, and the ring still fills.
    scratch.setUsingNonZeroWinding (false);
    g.fillPath (scratch);
}

void drawLine (juce::Graphics& g, juce::Line<float> line, float thickness, juce::Path& scratch)
{
    scratch.clear();
    scratch.setUsingNonZeroWinding (true);
    scratch.addLineSegment (line, thickness);
    g.fillPath (scratch);
}

//==============================================================================
void paintSurface (juce::Graphics& g, Rectangle<float> r, Colour c, float corner)
{
    if (!isDrawable (r))
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    // The clip is taken inside the saved state, so the caller's clip is restored on return. All
    // three layers below are cut to the rounded shape.
    clipToRoundedRectangle (g, r, sanitiseCorner (corner));

    // The surface has three layers: a vertical shade from lighter to darker, the grain at 45%
    // opacity, and a diagonal sheen.
    g.setGradientFill (linear (c.brighter (0.12f), r.getX(), r.getY(), c.darker (0.3f), r.getX(), r.getBottom()));
    g.fillRect (r);

    // Surfaces at different places show different parts of the texture.
    g.setTiledImageFill (grainTexture(), toIntClamped (r.getX()) * 7, toIntClamped (r.getY()) * 3, 0.45f);
    // A surface at (10, 20) anchors the tile at (70, 60), so neighbouring surfaces do not show
    // matching grain.
    g.fillRect (r);

    auto sheen = linear (Colours::transparentWhite, r.getX(), r.getY(), Colours::transparentWhite, r.getRight(), r.getBottom());
    // The sheen is brightest 45% of the way along the diagonal and fades to nothing at both
    // corners.
    sheen.addColour (0.30, white (6));
    sheen.addColour (0.45, white (14));
    sheen.addColour (0.62, white (5));
    g.setGradientFill (sheen);
    g.fillRect (r);
}

void paintEditorBackground (juce::Graphics& g, Rectangle<float> r)
{
    if (!isDrawable (r))
        return;

    // The header band is always 46 units tall and its rules are fixed offsets from the top: dark 2
    // at 45, amber 1.5 at 47, dark 1 at 48.5. They do not scale with the area.
    g.setColour (Palette::background);
    g.fillRect (r);
    paintSurface (g, r, Palette::background.brighter (0.04f), 0.0f);
    paintSurface (g, {r.getX(), r.getY(), r.getWidth(), 46.0f}, Palette::surface.brighter (0.06f), 0.0f);

    // A 6-unit highlight fades down from the top edge.
    g.setGradientFill (linear (white (36), r.getX(), r.getY(), Colours::transparentWhite, r.getX(), r.getY() + 6.0f));
    g.fillRect (r.getX(), r.getY(), r.getWidth(), 6.0f);

    g.setColour (black (230));
    g.fillRect (r.getX(), r.getY() + 45.0f, r.getWidth(), 2.0f);
    g.setColour (Palette::amber.withAlpha ((uint8)191));
    g.fillRect (r.getX(), r.getY() + 47.0f, r.getWidth(), 1.5f);
    g.setColour (black (153));
    g.fillRect (r.getX(), r.getY() + 48.5f, r.getWidth(), 1.0f);
}

void drawCard (juce::Graphics& g, Rectangle<float> r, float corner)
{
    if (!isDrawable (r))
        return;
    corner = sanitiseCorner (corner);

    g.setColour (black (140));
    // The shadow is half a unit out on each side and one unit lower, so it shows mostly below the
    // card.
    g.fillRoundedRectangle (r.getX() - 0.5f, r.getY() + 1.0f, r.getWidth() + 1.0f, r.getHeight() + 1.0f, corner);

    paintSurface (g, r, Palette::surface, corner);

    auto bevel = linear (white (51), r.getX(), r.getY(), black (128), r.getX(), r.getBottom());
    bevel.addColour (0.12, white (13));
    bevel.addColour (0.85, black (38));
    g.setGradientFill (bevel);
    // The 1.5-wide stroke is inset by 0.75, so it lies wholly inside the card. floored keeps tiny
    // cards from inverting.
    g.drawRoundedRectangle (floored (r.getX() + 0.75f, r.getY() + 0.75f, r.getWidth() - 1.5f, r.getHeight() - 1.5f), corner, 1.5f);

    g.setColour (black (217));
    // This edge sits 0.25 outside, with the corner grown by the same 0.25, so it stays concentric
    // with the card.
    g.drawRoundedRectangle (r.getX() - 0.25f, r.getY() - 0.25f, r.getWidth() + 0.5f, r.getHeight() + 0.5f, corner + 0.25f, 0.8f);
}

void drawWell (juce::Graphics& g, Rectangle<float> r, float corner)
{
    if (!isDrawable (r))
        return;
    corner = sanitiseCorner (corner);

    g.setColour (Colour (0xff040405));
    g.fillRoundedRectangle (r, corner);

    const juce::Graphics::ScopedSaveState saved (g);
    clipToRoundedRectangle (g, r, corner);

    // A 5-unit inner shadow falls from the top, clipped to the well's shape.
    g.setGradientFill (linear (black (204), r.getX(), r.getY(), Colours::transparentBlack, r.getX(), r.getY() + 5.0f));
    g.fillRect (r.getX(), r.getY(), r.getWidth(), 5.0f);

    g.setColour (white (23));
    // The lip runs between the corners, half a unit above the bottom.
    horizontalLine (g, r.getX() + corner, r.getRight() - corner, r.getBottom() - 0.5f);
}

void drawDisplayBackground (juce::Graphics& g, Rectangle<float> r, float corner)
{
    if (!isDrawable (r))
        return;
    corner = sanitiseCorner (corner);

    g.setGradientFill (linear (Colour (0xff030304), r.getX(), r.getY(), Colour (0xff1c1d20), r.getX(), r.getBottom()));
    g.fillRoundedRectangle (r, corner);

    const auto inner = floored (r.getX() + 2.0f, r.getY() + 2.0f, r.getWidth() - 4.0f, r.getHeight() - 4.0f);
    // Areas 4 units or less across get only the outer gradient.
    if (inner.isEmpty())
        return;

    const auto glass = Palette::well.interpolatedWith (Palette::amber, 0.025f);
    g.setGradientFill (
        linear (glass.brighter (0.25f), inner.getX(), inner.getY(), glass, inner.getX(), inner.getY() + 0.6f * inner.getHeight()));
    // The glass's corner is 2 smaller to match the inset, but at least 1.
    g.fillRoundedRectangle (inner, juce::jmax (corner - 2.0f, 1.0f));

    const juce::Graphics::ScopedSaveState saved (g);
    clipToRoundedRectangle (g, inner, juce::jmax (corner - 2.0f, 0.0f));
    g.setColour (black (46));
    // One dark 1-unit line every 3 units, starting 1 unit below the inner top.
    for (float y = inner.getY() + 1.0f; y < inner.getBottom(); y += 3.0f)
        g.fillRect (inner.getX(), y, inner.getWidth(), 1.0f);
}

void drawPanelFrame (juce::Graphics& g, Rectangle<float> r, float corner)
{
    if (!isDrawable (r))
        return;
    corner = sanitiseCorner (corner);

    const auto inner = floored (r.getX() + 2.0f, r.getY() + 2.0f, r.getWidth() - 4.0f, r.getHeight() - 4.0f);
    if (!inner.isEmpty())
    {
        const juce::Graphics::ScopedSaveState saved (g);
        clipToRoundedRectangle (g, inner, juce::jmax (corner - 2.0f, 0.0f));

        // A 9-unit shadow falls from the top edge and 6-unit shadows come in from each side.
        g.setGradientFill (linear (black (153), inner.getX(), inner.getY(), Colours::transparentBlack, inner.getX(), inner.getY() + 9.0f));
        g.fillRect (inner.getX(), inner.getY(), inner.getWidth(), 9.0f);

        g.setGradientFill (linear (black (89), inner.getX(), inner.getY(), Colours::transparentBlack, inner.getX() + 6.0f, inner.getY()));
        g.fillRect (inner.getX(), inner.getY(), 6.0f, inner.getHeight());
        g.setGradientFill (
            linear (black (89), inner.getRight(), inner.getY(), Colours::transparentBlack, inner.getRight() - 6.0f, inner.getY()));
        g.fillRect (inner.getRight() - 6.0f, inner.getY(), 6.0f, inner.getHeight());

        // The reflection ends in a sharp edge half-way along the diagonal.
        auto reflection = linear (white (18), inner.getX(), inner.getY(), Colours::transparentWhite,
                                  inner.getX() + 0.55f * inner.getWidth(), inner.getY() + 0.9f * inner.getHeight());
        // The stops at 0.48 and 0.5 make the faint reflection vanish abruptly, and the rest stays
        // transparent.
        reflection.addColour (0.48, white (6));
        reflection.addColour (0.5, Colours::transparentWhite);
        g.setGradientFill (reflection);
        g.fillRect (inner);
    }

    g.setColour (Colour (0xff050506));
    // The 2-wide bezel is centred 1.25 inside and covers 0.25 to 2.25, over the edge of the inner
    // area.
    g.drawRoundedRectangle (floored (r.getX() + 1.25f, r.getY() + 1.25f, r.getWidth() - 2.5f, r.getHeight() - 2.5f),
                            juce::jmax (corner - 1.0f, 0.0f), 2.0f);

    g.setColour (white (26));
    // There is a light lip along the bottom and a dark line along the top, both between the
    // corners.
    horizontalLine (g, r.getX() + corner, r.getRight() - corner, r.getBottom() - 0.5f);
    g.setColour (black (204));
    horizontalLine (g, r.getX() + corner, r.getRight() - corner, r.getY() + 0.5f);
}

void drawPowerDot (juce::Graphics& g, Rectangle<float> r, Colour c, bool on)
{
    if (!isDrawable (r))
        return;

    const float cx = r.getCentreX();
    const float cy = r.getCentreY();
    // s is half the smaller side. A 10 × 6 area gives s = 3: a lamp 6 across with a glow 14.4
    // across.
    const float s = juce::jmin (r.getWidth(), r.getHeight()) * 0.5f;

    if (on)
    {
        // The radial glow fades from alpha 115 at the centre to nothing at 2.4 s.
        g.setGradientFill (ColourGradient (c.withAlpha ((uint8)115), cx, cy, c.withAlpha ((uint8)0), cx + 2.4f * s, cy, true));
        g.fillEllipse (cx - 2.4f * s, cy - 2.4f * s, 4.8f * s, 4.8f * s);
    }

    g.setColour (Colour (0xff060607));
    // A dark rim reaches one unit beyond the lamp.
    g.fillEllipse (cx - s - 1.0f, cy - s - 1.0f, 2.0f * s + 2.0f, 2.0f * s + 2.0f);

    Colour base = c;
    if (!on)
    {
        // Off, saturation is halved and each channel is scaled by 0.3125, so a channel of 160
        // becomes 50. Alpha is kept.
        const auto muted = c.withMultipliedSaturation (0.5f);
        const auto scaled = [] (uint8 v) { return (uint8)juce::roundToInt ((float)v * 0.3125f); };
        base = Colour (scaled (muted.getRed()), scaled (muted.getGreen()), scaled (muted.getBlue()), muted.getAlpha());
    }

    // The radial highlight is offset up and to the left, which makes the lamp look domed.
    g.setGradientFill (ColourGradient (base.brighter (on ? 0.9f : 0.4f), cx - 0.3f * s, cy - 0.35f * s, base.darker (on ? 0.15f : 0.4f),
                                       cx + s, cy + s, true));
    g.fillEllipse (cx - s, cy - s, 2.0f * s, 2.0f * s);

    g.setColour (Colours::white.withAlpha (on ? 0.6f : 0.18f));
    // This is the specular spot, brighter when the lamp is on.
    g.fillEllipse (cx - 0.65f * s, cy - 0.65f * s, 0.7f * s, 0.5f * s);
}

void drawScrew (juce::Graphics& g, juce::Point<float> centre, float r)
{
    const float cx = centre.x;
    const float cy = centre.y;
    if (!isFinite (cx) || !isFinite (cy) || !isFinite (r) || r <= 0.0f)
        return;

    // The shadow disc reaches 1.2 units beyond the head on each side.
    const float d = 2.0f * r + 2.4f;
    g.setColour (black (178));
    g.fillEllipse (cx - d / 2.0f, cy - d / 2.0f, d, d);
    g.setColour (white (18));
    // The light ring is set 0.6 lower, so it shows as a lower lip.
    g.drawEllipse (cx - d / 2.0f, cy + 0.6f - d / 2.0f, d, d, 0.6f);

    ColourGradient head (Colour (0xff9a9da2), cx - 0.45f * r, cy - 0.55f * r, Colour (0xff222326), cx + 0.6f * r, cy + 0.9f * r, true);
    head.addColour (0.55, Colour (0xff4c4f54));
    g.setGradientFill (head);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // Every screw on the panel is turned differently, but always the same way for the same place.
    const float angle = std::fmod (0.71f * cy + 0.37f * cx, juce::MathConstants<float>::pi);
    const float dx = std::cos (angle) * 0.78f * r;
    const float dy = std::sin (angle) * 0.78f * r;
    g.setColour (Colour (0xff0d0d0e));
    // The slot spans 1.56 r and is at least 1 unit thick.
    g.drawLine (cx - dx, cy - dy, cx + dx, cy + dy, juce::jmax (0.34f * r, 1.0f));
    const float down = 0.22f * r;
    g.setColour (white (46));
    // A thin highlight 0.22 r lower gives the slot a lit lower edge.
    g.drawLine (cx - dx, cy - dy + down, cx + dx, cy + dy + down, 0.5f);
}

} // namespace orvane
