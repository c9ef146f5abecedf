/*
 * Gives the editor's controls their look by mapping the palette onto the standard colour IDs. It
 * redraws pill buttons, combo boxes, popup menus, linear and rotary sliders and tooltips. Labels
 * and non-horizontal linear sliders fall back to LookAndFeel_V4. Colours are looked up through
 * each control's findColour, so a colour set on the control itself, such as a knob's accent or a
 * pill's on colour, wins over the defaults set here. The draw routines return early on empty sizes
 * or non-finite positions, and text is skipped when canDrawText rejects the font.
 */
#include "StripLookAndFeel.h"

#include <array>
#include <cmath>

namespace orvane
{

namespace
{
using juce::Colour;
using juce::ColourGradient;
namespace Colours = juce::Colours;
using juce::Point;
using juce::Rectangle;
using juce::uint8;

// These are shorthands for black and white at an alpha byte of 0..255; for example, 191 is about
// 75%.
Colour black (uint8 alpha)
{
    return Colours::black.withAlpha (alpha);
}
Colour white (uint8 alpha)
{
    return Colours::white.withAlpha (alpha);
}

// Width and height are clamped at 0 so that sizes such as w - 3 on tiny components never go
// negative; x and y are kept as given.
Rectangle<float> floored (float x, float y, float w, float h) noexcept
{
    return {x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h)};
}

// Only y varies in this gradient, from yTop to yBottom, so the x coordinates do not matter.
ColourGradient vertical (Colour top, float yTop, Colour bottom, float yBottom)
{
    return ColourGradient (top, 0.0f, yTop, bottom, 0.0f, yBottom, false);
}

// The circle helpers take a centre and radius rather than a bounding box.
void fillCircle (juce::Graphics& g, float cx, float cy, float radius)
{
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

void outlineCircle (juce::Graphics& g, float cx, float cy, float radius, float thickness)
{
    g.drawEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius, thickness);
}
} // namespace

StripLookAndFeel::StripLookAndFeel()
{
    using juce::ComboBox;
    using juce::Label;
    using juce::PopupMenu;
    using juce::ResizableWindow;
    using juce::Slider;
    using juce::TextButton;
    using juce::TooltipWindow;

    setColour (ResizableWindow::backgroundColourId, Palette::background);
    setColour (ComboBox::backgroundColourId, Palette::well);
    setColour (ComboBox::outlineColourId, Palette::outline);
    // Combo box text is the text colour moved 45% of the way towards amber.
    setColour (ComboBox::textColourId, Palette::text.interpolatedWith (Palette::amber, 0.45f));
    setColour (ComboBox::arrowColourId, Palette::amber);
    setColour (PopupMenu::backgroundColourId, Palette::surface);
    setColour (PopupMenu::textColourId, Palette::text);
    // An alpha byte of 89 is about 35%.
    setColour (PopupMenu::highlightedBackgroundColourId, Palette::amber.withAlpha ((uint8)89));
    setColour (PopupMenu::highlightedTextColourId, Palette::text);
    setColour (TextButton::buttonColourId, Palette::face);
    setColour (TextButton::buttonOnColourId, Palette::aqua);
    setColour (TextButton::textColourOffId, Palette::text);
    // Lit pill text uses the dark background colour so that it stays readable on a bright accent
    // face.
    setColour (TextButton::textColourOnId, Palette::background);
    setColour (Label::textColourId, Palette::text);
    setColour (Slider::rotarySliderFillColourId, Palette::aqua);
    setColour (Slider::trackColourId, Palette::aqua);
    setColour (TooltipWindow::backgroundColourId, Palette::surface);
    setColour (TooltipWindow::textColourId, Palette::text);
    setColour (TooltipWindow::outlineColourId, Palette::outline);
}

//==============================================================================
void StripLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const Colour&, bool highlighted, bool down)
{
    const float w = (float)button.getWidth();
    const float h = (float)button.getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;

    // A pressed pill sinks by half a pixel.
    const float y0 = down ? 2.0f : 1.5f;
    // The body sits inside a 1.5-pixel margin. On a 60 by 24 button it is 57 by 21 at y 1.5, or at
    // y 2 while pressed.
    const auto body = floored (1.5f, y0, w - 3.0f, h - 3.0f);

    g.setColour (black (191));
    // A dark rounded rectangle just inside the bounds frames every pill, lit or not.
    g.fillRoundedRectangle (floored (0.5f, 0.5f, w - 1.0f, h - 1.0f), 4.0f);

    float topLineAlpha = 0.16f;
    if (button.getToggleState())
    {
        // The accent is read from the button itself, so a PillButton's accent overrides the aqua
        // default.
        const auto accent = button.findColour (juce::TextButton::buttonOnColourId);
        g.setColour (accent.withAlpha ((uint8)41));
        // This is a faint accent halo drawn 1 pixel past each edge.
        g.fillRoundedRectangle (-1.0f, -1.0f, w + 2.0f, h + 2.0f, 5.5f);

        if (!body.isEmpty())
        {
            const auto e = highlighted ? accent.brighter (0.1f) : accent;
            g.setGradientFill (vertical (e.brighter (0.35f), body.getY(), e.darker (0.35f), body.getBottom()));
            g.fillRoundedRectangle (body, 3.0f);

            // A radial gradient centred in the body fades out above its top edge, giving a soft
            // glow.
            g.setGradientFill (ColourGradient (white (76), body.getCentreX(), body.getCentreY(), Colours::transparentWhite,
                                               body.getCentreX(), body.getY() - 0.3f * body.getHeight(), true));
            g.fillRoundedRectangle (body, 3.0f);
        }
        // Lit pills get a brighter top highlight line than unlit ones.
        topLineAlpha = 0.4f;
    }
    else if (!body.isEmpty())
    {
        auto face = button.findColour (juce::TextButton::buttonColourId);
        if (highlighted)
            face = face.brighter (0.15f);
        g.setGradientFill (vertical (face.brighter (0.25f), body.getY(), face.darker (0.45f), body.getBottom()));
        g.fillRoundedRectangle (body, 3.0f);

        // The grain image is tiled at half opacity over the unlit face.
        g.setTiledImageFill (grainTexture(), 0, 0, 0.5f);
        g.fillRoundedRectangle (body, 3.0f);
    }

    g.setColour (Colours::white.withAlpha (topLineAlpha));
    // The line is skipped when the button is 9 pixels wide or less, where it would have no length.
    if (w - 4.5f > 4.5f)
        g.drawLine (4.5f, y0 + 0.75f, w - 4.5f, y0 + 0.75f, 1.0f);

    g.setColour (black (230));
    g.drawRoundedRectangle (body, 3.0f, 0.8f);
}

juce::Font StripLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The text height is 55% of the button height, capped at 13; a 20-pixel button gets 11.
    return makeTextFont (juce::jmin (0.55f * (float)buttonHeight, 13.0f), true).withExtraKerningFactor (0.03f);
}

void StripLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool down)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    // Text fills the button minus 4 pixels at each side and 2 at top and bottom.
    if (w - 8 <= 0 || h - 4 <= 0)
        return;

    const auto font = getTextButtonFont (button, h);
    if (!canDrawText (g, font))
        return;
    g.setFont (font);
    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    // Disabled buttons draw their text at half the colour's alpha.
    g.setColour (button.findColour (colourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.drawFittedText (button.getButtonText(), 4, 2 + (down ? 1 : 0), w - 8, h - 4, juce::Justification::centred, 1);
}

//==============================================================================
void StripLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    paintSurface (g, {0.0f, 0.0f, (float)width, (float)height}, Palette::surface, 0.0f);
    g.setColour (Palette::amber.withAlpha ((uint8)128));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font StripLookAndFeel::getPopupMenuFont()
{
    return makeTextFont (14.0f);
}

//==============================================================================
void StripLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const float w = (float)width;
    const float h = (float)height;
    if (w <= 0.0f || h <= 0.0f)
        return;

    drawWell (g, {0.0f, 0.0f, w, h}, 3.0f);

    const auto face = floored (2.0f, 2.0f, w - 4.0f, h - 4.0f);
    if (!face.isEmpty())
    {
        // The box colour is tinted 5% towards amber and graded lighter at the top.
        const auto c = box.findColour (juce::ComboBox::backgroundColourId).interpolatedWith (Palette::amber, 0.05f);
        g.setGradientFill (vertical (c.brighter (0.35f), 2.0f, c, h - 2.0f));
        g.fillRoundedRectangle (face, 2.0f);

        g.setColour (white (10));
        // A faint sheen covers the top 45% of the face.
        g.fillRoundedRectangle (floored (2.0f, 2.0f, w - 4.0f, 0.45f * (h - 4.0f)), 2.0f);
    }

    // The arrow is a downward chevron 8 pixels wide, centred at w - 13.
    juce::Path arrow;
    arrow.startNewSubPath (w - 17.0f, h / 2.0f - 2.0f);
    arrow.lineTo (w - 13.0f, h / 2.0f + 2.5f);
    arrow.lineTo (w - 9.0f, h / 2.0f - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.4f));
    g.strokePath (arrow, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font StripLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeTextFont (13.0f);
}

void StripLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text starts at x 6 and ends 20 pixels from the right, so it stays clear of the arrow,
    // which begins at w - 17.
    label.setBounds (6, 1, juce::jmax (0, box.getWidth() - 26), juce::jmax (0, box.getHeight() - 2));
    label.setFont (getComboBoxFont (box));
}

void StripLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    if (canDrawText (g, getLabelFont (label)))
        LookAndFeel_V4::drawLabel (g, label);
}

//==============================================================================
void StripLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                                         float maxSliderPos, const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only horizontal linear sliders get the custom track; every other style is drawn by
    // LookAndFeel_V4.
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    if (width <= 0 || height <= 0 || !std::isfinite (sliderPos))
        return;

    const float fx = (float)x;
    const float fy = (float)y;
    const float w = (float)width;
    const float h = (float)height;
    const bool enabled = slider.isEnabled();

    // The well is 6 pixels high and centred vertically in the slider's area.
    const Rectangle<float> well (fx, fy + (h - 6.0f) / 2.0f, w, 6.0f);
    drawWell (g, well, 3.0f);

    // sliderPos is in pixels. The fill runs from just inside the well's left edge to it, so
    // nothing is drawn with the thumb at the far left.
    if (sliderPos > fx + 1.0f)
    {
        g.setColour (slider.findColour (juce::Slider::trackColourId).withAlpha (enabled ? 0.9f : 0.35f));
        g.fillRoundedRectangle (fx + 1.0f, well.getY() + 1.0f, sliderPos - (fx + 1.0f), 4.0f, 2.0f);
    }

    const float thumbHeight = juce::jmin (18.0f, h);
    // The thumb is 12 pixels wide, centred on sliderPos, and up to 18 tall; h = 12 gives a
    // 12-pixel-tall thumb.
    const Rectangle<float> thumb (sliderPos - 6.0f, fy + h / 2.0f - thumbHeight / 2.0f, 12.0f, thumbHeight);
    g.setColour (black (153));
    // The shadow is a copy of the thumb 1.5 pixels lower.
    g.fillRoundedRectangle (thumb.translated (0.0f, 1.5f), 2.0f);
    g.setGradientFill (vertical (Colour (0xff4a4d52), thumb.getY(), Colour (0xff1a1b1d), thumb.getBottom()));
    g.fillRoundedRectangle (thumb, 2.0f);
    // The centre line is inset 3 pixels at each end, so it needs a thumb taller than 6 pixels.
    if (thumb.getHeight() > 6.0f)
    {
        g.setColour (Palette::text);
        g.drawLine (sliderPos, thumb.getY() + 3.0f, sliderPos, thumb.getBottom() - 3.0f, 1.5f);
    }
    g.setColour (Colours::black);
    g.drawRoundedRectangle (thumb, 2.0f, 0.8f);
}

void StripLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float start, float end,
                                         juce::Slider& slider)
{
    // o is the radius of the largest circle that fits inside the bounds minus a 1-pixel margin; 64
    // by 64 gives o = 31.
    const float o = juce::jmin (juce::jmax (0.0f, (float)width - 2.0f), juce::jmax (0.0f, (float)height - 2.0f)) / 2.0f;
    if (o <= 0.0f || !std::isfinite (pos) || !std::isfinite (start) || !std::isfinite (end))
        return;
    // pos is the normalised proportion. Clamping keeps the pointer and arc within the travel even
    // for a value outside 0..1.
    pos = juce::jlimit (0.0f, 1.0f, pos);

    // The centre is the middle of the full bounds, so on a non-square slider the circle stays
    // centred.
    const float cx = (float)x + 1.0f + ((float)width - 2.0f) / 2.0f;
    const float cy = (float)y + 1.0f + ((float)height - 2.0f) / 2.0f;
    const auto accent = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const bool enabled = slider.isEnabled();
    // With the knob's 1.25π..2.75π travel, pos 0.5 gives 2π, which points straight up.
    const float angle = start + pos * (end - start);

    // Angles run clockwise from 12 o'clock.
    const auto at = [cx, cy] (float radius, float theta)
    { return Point<float> (cx + radius * std::sin (theta), cy - radius * std::cos (theta)); };

    // Scale ticks, 0, 5 and 10 major.
    const float t = juce::jmax (0.1f * o, 2.5f);
    juce::Path majorTicks, minorTicks;
    // Eleven ticks are spread evenly over the travel. With o = 31, t is 3.1, so minor ticks are
    // 3.1 long and major ones about 5.
    for (int i = 0; i <= 10; ++i)
    {
        const bool major = i % 5 == 0;
        const float theta = start + (float)i / 10.0f * (end - start);
        const float length = major ? 1.6f * t : t;
        (major ? majorTicks : minorTicks).addLineSegment ({at (o, theta), at (o - length, theta)}, major ? 1.4f : 1.0f);
    }
    // Major ticks are brighter than minor ones, while disabled ticks share one faint alpha.
    g.setColour (Palette::amber.withAlpha (enabled ? 0.9f : 0.3f));
    g.fillPath (majorTicks);
    g.setColour (Palette::amber.withAlpha (enabled ? 0.55f : 0.3f));
    g.fillPath (minorTicks);

    // k is the arc's stroke width, and rho places the arc just inside the longest ticks. With o =
    // 31, k is 2.325 and rho is 31 - 4.96 - 1.16 - 1.5 ≈ 23.4.
    const float k = juce::jmax (0.075f * o, 2.0f);
    const float rho = o - 1.6f * t - k / 2.0f - 1.5f;
    // When there is no room for the arc, only the ticks are drawn.
    if (rho <= 0.0f)
        return;

    const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle rounded = juce::PathStrokeType::rounded;

    juce::Path track;
    // This is the dark groove under the value arc, stroked 1.5 pixels wider than the arc.
    track.addCentredArc (cx, cy, rho, rho, 0.0f, start, end, true);
    g.setColour (black (204));
    g.strokePath (track, juce::PathStrokeType (k + 1.5f, curved, rounded));

    // A bipolar value runs from its neutral point, where the knob gives one, else from the middle of the travel.
    float origin = start;
    if ((bool)slider.getProperties()["bipolar"])
    {
        const auto* neutral = slider.getProperties().getVarPointer (arcOriginProperty);
        const float at = neutral != nullptr ? (float)(double)*neutral : 0.5f;
        // A stored origin of exactly 0.5, or a non-finite one, falls back to the midpoint. On the
        // knob's travel a stored 0.25 gives 1.25π + 0.25 × 1.5π = 1.625π.
        origin = std::isfinite (at) && at != 0.5f ? start + juce::jlimit (0.0f, 1.0f, at) * (end - start) : (start + end) / 2.0f;
    }
    juce::Path value;
    // The arc is given the smaller angle first, so a value below the origin draws from the value
    // back up to the origin.
    value.addCentredArc (cx, cy, rho, rho, 0.0f, juce::jmin (origin, angle), juce::jmax (origin, angle), true);
    if (enabled)
    {
        g.setColour (accent.withAlpha ((uint8)56));
        // A wide, faint stroke under the solid arc gives it a glow.
        g.strokePath (value, juce::PathStrokeType (2.8f * k, curved, rounded));
        g.setColour (accent);
        g.strokePath (value, juce::PathStrokeType (k, curved, rounded));
    }
    else
    {
        // When disabled, the arc is drawn grey at alpha 102 with no glow.
        g.setColour (accent.withSaturation (0.0f).withAlpha ((uint8)102));
        g.strokePath (value, juce::PathStrokeType (k, curved, rounded));
    }

    // J is the knob body's radius, set inside the arc with a gap. With o = 31 and rho ≈ 23.4, J is
    // 23.4 - 1.16 - 2.17 ≈ 20.0.
    const float J = rho - k / 2.0f - juce::jmax (0.07f * o, 2.0f);
    // Below a 4-pixel radius the body is left out and only the ticks and arc remain.
    if (J < 4.0f)
        return;

    g.setColour (black (76));
    // Two offset shadows sit below the body: a wide, faint one and a tighter, darker one.
    fillCircle (g, cx, cy + 0.16f * J, J + 2.5f);
    g.setColour (black (153));
    fillCircle (g, cx, cy + 0.07f * J, J + 0.8f);

    g.setGradientFill (vertical (Colour (0xff3d4044), cy - J, Colour (0xff0f1011), cy + J));
    fillCircle (g, cx, cy, J);

    // Knurling that turns with the value; the highlights are brighter towards the bottom.
    // Lines of one colour go into one path (one fill instead of one per line): the
    // ridges are drawn first, then the highlights grouped by their alpha byte.
    const int ridges = J > 18.0f ? 40 : 28;
    juce::Path darkLines;
    // There is one path per possible alpha byte, indexed by that byte. The later loop walks only
    // from lowest to highest.
    std::array<juce::Path, 256> highlights;
    uint8 lowest = 255, highest = 0;
    for (int j = 0; j < ridges; ++j)
    {
        // The ridges are spread evenly round the circle and offset by angle, so they turn with the
        // value.
        const float q = (float)j / (float)ridges * juce::MathConstants<float>::twoPi + angle;
        darkLines.addLineSegment ({at (J - 0.6f, q), at (0.8f * J, q)}, 1.0f);
        // The highlight alpha runs from 0.04 at the top (q = 0) to 0.11 at the bottom (q = π)
        // before it becomes a byte.
        const auto alpha = Colours::white.withAlpha ((0.5f - 0.5f * std::cos (q)) * 0.07f + 0.04f).getAlpha();
        // Each highlight is slightly shorter than its ridge and rotated 0.06 radians past it.
        highlights[alpha].addLineSegment ({at (J - 0.8f, q + 0.06f), at (0.82f * J, q + 0.06f)}, 0.7f);
        lowest = juce::jmin (lowest, alpha);
        highest = juce::jmax (highest, alpha);
    }
    g.setColour (black (140));
    g.fillPath (darkLines);
    // Only the range of alphas that occurred is visited, and empty slots within it are skipped.
    for (int alpha = lowest; alpha <= highest; ++alpha)
    {
        if (highlights[(size_t)alpha].isEmpty())
            continue;
        g.setColour (white ((uint8)alpha));
        g.fillPath (highlights[(size_t)alpha]);
    }

    g.setColour (Colours::black);
    outlineCircle (g, cx, cy, J, 1.0f);

    // R is the radius of the face cap, 74% of the body's radius.
    const float R = 0.74f * J;
    ColourGradient faceGradient (Colour (0xff5a5d62), cx - R, cy - R, Colour (0xff1a1b1d), cx + R, cy + R, false);
    faceGradient.addColour (0.45, Colour (0xff2d2f32));
    faceGradient.addColour (0.7, Colour (0xff35373b));
    g.setGradientFill (faceGradient);
    fillCircle (g, cx, cy, R);

    const float step = juce::jmax (0.12f * R, 1.6f);
    juce::Path rings;
    // Rings run outwards from 30% of R every step, stopping a step short of the edge. R = 14.8
    // gives a step of 1.776 and rings from 4.44 up to about 11.5.
    for (float z = 0.3f * R; R > z + step; z += step)
        rings.addEllipse (cx - z, cy - z, 2.0f * z, 2.0f * z);
    g.setColour (white (9));
    g.strokePath (rings, juce::PathStrokeType (0.6f));

    juce::Path highlight;
    // This thin light arc runs from -2.2 to 0.6 radians, sweeping from the lower left over the top
    // to the upper right.
    highlight.addCentredArc (cx, cy, R - 0.5f, R - 0.5f, 0.0f, -2.2f, 0.6f, true);
    g.setColour (white (64));
    g.strokePath (highlight, juce::PathStrokeType (0.9f));

    g.setColour (black (178));
    outlineCircle (g, cx, cy, R, 0.8f);

    // The pointer's width scales with J, with a minimum of 1.8. It runs from 30% of the face
    // radius to just inside the body's edge.
    const float p = juce::jmax (0.1f * J, 1.8f);
    const auto inner = at (0.3f * R, angle);
    const auto outer = at (0.96f * J, angle);
    g.setColour (black (153));
    // The pointer's shadow is drawn 0.8 pixels lower.
    g.drawLine ({inner.translated (0.0f, 0.8f), outer.translated (0.0f, 0.8f)}, p);

    juce::Path pointer;
    pointer.startNewSubPath (inner);
    pointer.lineTo (outer);
    g.setColour (enabled ? Palette::text : Palette::textDim);
    g.strokePath (pointer, juce::PathStrokeType (p, curved, rounded));
}

//==============================================================================
void StripLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (Palette::surface);
    g.fillRect (0, 0, width, height);
    g.setColour (Palette::amber.withAlpha ((uint8)153));
    g.drawRect (0, 0, width, height, 1);

    const auto font = makeTextFont (13.0f);
    if (!canDrawText (g, font))
        return;
    g.setColour (Palette::text);
    g.setFont (font);
    // Up to 6 lines are drawn left-aligned, inset 6 pixels at the sides and 3 at top and bottom.
    g.drawFittedText (text, 6, 3, width - 12, height - 6, juce::Justification::centredLeft, 6);
}

} // namespace orvane
