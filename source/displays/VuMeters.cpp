/*
 * Draws two needle VU meters and drives their ballistics. On each update, the processor's
 * published RMS and peak levels move each Needle through a damped spring. The result is compared
 * with that needle's Shown record, and only the needle sweep, readout or lamp that changed is
 * repainted; a mode change or the first run repaints everything. paint draws in three passes: a
 * face layer (glass, captions, printed scales, frame beside the faces), the moving readings drawn
 * live, then a bezel layer that lays the frame over the faces. MeterGeometry gives the face
 * rectangle, pivot and radius to both the repaint regions and the drawing, so the two agree.
 */
#include "VuMeters.h"

#include "look/Drawing.h"
#include "look/Palette.h"

#include <cmath>
#include <cstdlib>

namespace orvane
{

namespace
{
// The printed scale: value, major tick (long, labelled) or minor.
struct Tick
{
    float vu;
    bool major;
    const char* label;
};

// Ticks in ascending VU order. Only major ticks get a label, and drawMeterFace draws every tick
// above 0 VU in red. The table spans -20 to +3, the same ends as needleAngle's linear range.
constexpr Tick scaleTicks[] = {
    {-20.0f, true, "-20"}, {-10.0f, true, "-10"}, {-7.0f, true, "-7"}, {-5.0f, true, "-5"}, {-3.0f, true, "-3"}, {-2.0f, false, ""},
    {-1.0f, false, ""},    {0.0f, true, "0"},     {1.0f, false, ""},   {2.0f, false, ""},   {3.0f, true, "+3"},
};
// The element count, 11 here. The static label array in drawMeterFace is sized by it.
constexpr int numTicks = (int)(sizeof (scaleTicks) / sizeof (scaleTicks[0]));

// The fixed inks of the lit analogue face.
const juce::Colour analogueRed{0xffc0392b};
const juce::Colour analogueInk{0xff2b2118};
const juce::Colour analogueNeedle{0xff1a1410};

constexpr float peakLampThreshold = 0.891f; // -1 dBFS
constexpr float lampFadePerTick = 0.04f;    // dark 25 ticks after the last peak
constexpr float endOfScale = 1.41254f;      // +3 VU as amplitude

// Built once on first use and shared by the heading and each meter face, so painting creates no
// new String.
const juce::String& vuText()
{
    static const juce::String text ("VU");
    return text;
}

// The point at distance radius from the pivot (px, py), along an angle measured clockwise from
// straight up. Angle 0 gives (px, py - radius) and pi/2 gives (px + radius, py). Screen y grows
// downward, hence the minus on the cosine.
juce::Point<float> onRadius (float px, float py, float radius, float angle) noexcept
{
    return {px + radius * std::sin (angle), py - radius * std::cos (angle)};
}
} // namespace

VuMeters::VuMeters (StripProcessor& p)
    : processor (p), headingFont (makeHeadingFont (11.0f, 0.06f)), captionFont (makeTextFont (10.0f, true)),
      tickFont (makeTextFont (9.5f, true)), faceFont (makeTextFont (15.0f, true)), valueFont (makeTextFont (9.5f))
{
    // Consistent with paint: the face layer fills the whole bounds with the panel background
    // before drawing the rounded glass.
    setOpaque (true);
    setTooltip ("VU meters: input (after the trim) and output. 0 VU = -18 dBFS, the level an analogue desk is happiest at. The red light "
                "shows peaks above -1 dBFS");
}

VuMeters::~VuMeters() = default;

void VuMeters::step (Needle& needle, float rmsDb, float peak) noexcept
{
    // +3.01 turns the mean-square level into a sine's peak level; +18 puts -18 dBFS at 0 VU.
    float target = rmsDb + 3.01f + 18.0f;
    // A NaN level parks the needle at the bottom stop, and jlimit clamps infinities to -25 or +6.
    // Example: rmsDb -21.01 gives 0 VU, while rmsDb -10 gives 11.01, which is clamped to 6.
    target = std::isnan (target) ? minTarget : juce::jlimit (minTarget, maxTarget, target);

    // A damped mass on a spring, stepped once per tick: it overshoots a jump a little, as a real needle does.
    needle.velocity = (target - needle.position) * 0.35f + needle.velocity * 0.55f;
    needle.position += needle.velocity;

    // A peak above the threshold relights the lamp fully on that tick. Otherwise it fades linearly
    // and stops at 0.
    needle.lamp = peak > peakLampThreshold ? 1.0f : juce::jmax (0.0f, needle.lamp - lampFadePerTick);
}

void VuMeters::update()
{
    // The levels are atomics, and each field is read once with load for this tick.
    const auto& levels = processor.liveLevels;
    // The peaks are only read here: the level meters take them afterwards in the same tick.
    step (input, levels.inputRmsDb.load(), levels.inputPeak.load());
    step (output, levels.outputRmsDb.load(), levels.outputPeak.load());

    const bool analogue = isAnalogue();
    // A negative inputShown.lampAlpha means nothing has been shown yet. Both records are set to -1
    // before the repaintChanges calls below, so those calls treat them as fresh: they only record
    // the current state instead of queueing partial repaints inside the full one.
    if (analogue != shownAnalogue || inputShown.lampAlpha < 0)
    {
        // Another face, or nothing shown yet: all of it.
        shownAnalogue = analogue;
        inputShown.lampAlpha = outputShown.lampAlpha = -1;
        repaint();
    }

    // Recomputed each tick, so the repaint regions follow the current size.
    juce::Rectangle<float> in, out;
    layoutMeters (in, out);
    repaintChanges (in, input, inputShown);
    repaintChanges (out, output, outputShown);
}

bool VuMeters::isAnalogue() const noexcept
{
    // A null entry reads as Digital. The value is rounded, so anything from 0.5 up to but not
    // including 1.5 counts as Analogue.
    const auto* modeValue = processor.rawValues[(size_t)ParamIndex::mode];
    return modeValue != nullptr && std::lround (modeValue->load()) == 1;
}

float VuMeters::needleAngle (float vu) noexcept
{
    // The angle is linear in amplitude relative to +3 VU, not in dB. Example: 0 VU gives a =
    // 1/1.41254 = 0.708 and angle 0.708*1.84 - 0.92 = 0.383 rad. -20 VU gives a = 0.071 and angle
    // -0.790, and +3 VU gives +0.92.
    float a = std::pow (10.0f, vu / 20.0f) / endOfScale;
    // pow never returns a negative value, so the lower bound is met only for NaN. The clamp keeps
    // the angle within ±0.994 rad; the upper end is reached at about +3.34 VU.
    a = std::isnan (a) ? -0.04f : juce::jlimit (-0.04f, 1.04f, a);
    return a * 1.84f - 0.92f;
}

//==============================================================================
namespace
{
// The four colours a meter is drawn with. inksFor picks the fixed analogue set, or palette colours
// for Digital.
struct Inks
{
    juce::Colour face, red, ink, needle;
};

Inks inksFor (bool analogue)
{
    if (analogue)
        return {Palette::cream, analogueRed, analogueInk, analogueNeedle};
    return {Palette::face.darker (0.25f), Palette::rose, Palette::textDim, Palette::aqua}; // face: each channel times 0.8
}

// A meter's face inside its bezel, and the pivot below the face, so that only
// the upper part of the needle's sweep shows.
struct MeterGeometry
{
    // The face sits 3 pixels inside the bezel on each side, and its size is never negative. The
    // pivot is a quarter of the face height below the bottom edge, and the radius is 1.05 face
    // heights. Example: a face 100 high gives py = top + 125 and radius 105. A vertical needle tip
    // (0.97 r) then reaches top + 23.2, and the scale arc (0.86 r) crosses at top + 34.7.
    explicit MeterGeometry (juce::Rectangle<float> r)
        : face (r.getX() + 3.0f, r.getY() + 3.0f, juce::jmax (0.0f, r.getWidth() - 6.0f), juce::jmax (0.0f, r.getHeight() - 6.0f)),
          px (face.getCentreX()), py (face.getY() + 1.25f * face.getHeight()), radius (1.05f * face.getHeight())
    {
    }

    juce::Point<float> at (float rho, float angle) const noexcept { return onRadius (px, py, rho, angle); }
    // The text area for the IN/OUT label and the readout: 8 pixels in at the sides and 5 at top
    // and bottom. repaintChanges and drawMeterReading both place the readout from it.
    juce::Rectangle<float> captions() const noexcept
    {
        return {face.getX() + 8.0f, face.getY() + 5.0f, juce::jmax (0.0f, face.getWidth() - 16.0f),
                juce::jmax (0.0f, face.getHeight() - 10.0f)};
    }

    juce::Rectangle<float> face;
    float px, py, radius;
};
} // namespace

void VuMeters::layoutMeters (juce::Rectangle<float>& in, juce::Rectangle<float>& out) const noexcept
{
    // The 30 pixels of heading above the meters and 6 below are taken out of the height. Example
    // at 284 high: available 248, inHeight 120, gap 8, and OUT sits at y 158, 120 high. With
    // available under 8, IN gets 0 height, the gap takes the rest, and OUT is 0 high.
    const float available = juce::jmax (0.0f, (float)getHeight() - 36.0f);
    const float meterWidth = juce::jmax (0.0f, (float)getWidth() - 16.0f);
    const float inHeight = juce::jlimit (0.0f, available, (available - 8.0f) / 2.0f);
    const float gap = juce::jmin (8.0f, available - inHeight);
    in = {8.0f, 30.0f, meterWidth, inHeight};
    out = {8.0f, 30.0f + inHeight + gap, meterWidth, available - inHeight - gap};
}

void VuMeters::paint (juce::Graphics& g)
{
    const auto* modeValue = processor.rawValues[(size_t)ParamIndex::mode];
    const bool analogue = modeValue != nullptr && std::lround (modeValue->load()) == 1;

    juce::Rectangle<float> in, out;
    layoutMeters (in, out);
    // Where the needles, readouts and lamps move: the frame over it is drawn on its own.
    juce::Rectangle<int> faces;
    // The union of both face rectangles in whole pixels. A meter with no area adds nothing.
    for (const auto& r : {in, out})
        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            faces = faces.getUnion (MeterGeometry (r).face.toNearestInt());

    // Glass, captions, the printed scales and the frame elsewhere change only with the size and the mode.
    face.draw (g, getLocalBounds(), analogue ? 1u : 0u,
               [this, analogue, in, out, faces] (juce::Graphics& layer)
               {
                   static const juce::String analogueCaption ("ANALOGUE   0 VU = -18 dBFS");
                   static const juce::String digitalCaption ("DIGITAL   0 VU = -18 dBFS");
                   static const juce::String inLabel ("IN");
                   static const juce::String outLabel ("OUT");

                   const float width = (float)getWidth();
                   // The component is opaque: the corners outside the rounded glass get the panel's colour.
                   layer.fillAll (Palette::background);
                   drawDisplayBackground (layer, {0.0f, 0.0f, width, (float)getHeight()}, 6.0f);

                   layer.setFont (headingFont);
                   layer.setColour (Palette::amber);
                   layer.drawText (vuText(), juce::Rectangle<float> (10.0f, 3.0f, 60.0f, 18.0f), juce::Justification::centredLeft, false);

                   layer.setFont (captionFont);
                   layer.setColour (analogue ? Palette::gold : Palette::textDim);
                   layer.drawText (analogue ? analogueCaption : digitalCaption,
                                   juce::Rectangle<float> (0.0f, 3.0f, juce::jmax (0.0f, width - 10.0f), 18.0f),
                                   juce::Justification::centredRight, true);

                   drawMeterFace (layer, in, inLabel, analogue);
                   drawMeterFace (layer, out, outLabel, analogue);

                   // The frame is left out over the faces here, because the needles drawn next
                   // would cover it. The bezel layer puts it back on top.
                   CachedLayer::excludeLayerArea (layer, faces);
                   drawPanelFrame (layer, getLocalBounds().toFloat(), 6.0f);
               });

    // The moving parts go between the two layers, so they cover the face layer and sit under the
    // frame from the bezel layer.
    drawMeterReading (g, in, input, inputReadout, analogue);
    drawMeterReading (g, out, output, outputReadout, analogue);

    bezel.draw (g, faces, 0, [this] (juce::Graphics& layer) { drawPanelFrame (layer, getLocalBounds().toFloat(), 6.0f); });
}

void VuMeters::repaintChanges (juce::Rectangle<float> r, const Needle& needle, Shown& shown)
{
    const float angle = needleAngle (needle.position);
    // Tenths of VU with the same rounding drawMeterReading prints, so a repaint is queued exactly
    // when the printed text changes.
    const long tenths = std::lround ((double)needle.position * 10.0);
    // The lamp's alpha as the 0..255 byte a Colour stores. A fade step that leaves the byte
    // unchanged queues no repaint; a dark lamp's 0.2 becomes a byte near 51.
    const int lampAlpha = juce::Colours::black.withAlpha (0.2f + 0.8f * juce::jlimit (0.0f, 1.0f, needle.lamp)).getAlpha();
    const bool fresh = shown.lampAlpha < 0; // the whole component is being repainted

    const MeterGeometry m (r);
    // With no face to draw into, or a full repaint pending, nothing partial is queued. The record
    // is just brought up to date so later ticks compare against it.
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f || m.face.isEmpty() || fresh)
    {
        shown = {angle, tenths, lampAlpha};
        return;
    }

    // The old and the new needle, with room for the stroke and its antialiasing; the face clips it.
    if (std::abs (angle - shown.angle) * 0.97f * m.radius >= needleStepPixels)
    {
        // The tip's arc at 0.97 of the radius must move by at least needleStepPixels. shown.angle
        // changes only when a repaint is queued, so slow drift adds up until it crosses the step.
        // The rectangle covers the old and new needle from 0.25 to 0.97 of the radius, as
        // drawMeterReading draws it.
        const auto sweep = juce::Rectangle<float> (m.at (0.25f * m.radius, angle), m.at (0.97f * m.radius, angle))
                               .getUnion ({m.at (0.25f * m.radius, shown.angle), m.at (0.97f * m.radius, shown.angle)})
                               .expanded (3.0f)
                               .getIntersection (m.face.expanded (1.0f));
        repaint (sweep.getSmallestIntegerContainer());
        shown.angle = angle;
    }

    // The readout, right-aligned at the bottom of the captions.
    if (tenths != shown.tenths)
    {
        const auto captions = m.captions();
        // This 46x18 box starts 44 left of the captions' right edge and 16 above their bottom. It
        // covers the right-aligned readout with 2 pixels to spare.
        repaint (
            juce::Rectangle<float> (captions.getRight() - 44.0f, captions.getBottom() - 16.0f, 46.0f, 18.0f).getSmallestIntegerContainer());
        shown.tenths = tenths;
    }

    if (lampAlpha != shown.lampAlpha)
    {
        // The lamp is a 9-pixel circle centred 12 in from the face's right and top edges, so it
        // spans right-16.5 to right-7.5. This 14-pixel box, from right-19 to right-5, covers it
        // and its outline.
        repaint (juce::Rectangle<float> (m.face.getRight() - 19.0f, m.face.getY() + 5.0f, 14.0f, 14.0f).getSmallestIntegerContainer());
        shown.lampAlpha = lampAlpha;
    }
}

void VuMeters::drawMeterFace (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, bool analogue)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    const auto inks = inksFor (analogue);
    g.setColour (Palette::outline);
    // The whole meter rectangle is filled as the bezel, and the face is filled over it 3 pixels
    // in.
    g.fillRoundedRectangle (r, 5.0f);

    const MeterGeometry m (r);
    if (m.face.isEmpty())
        return;

    if (analogue)
    {
        // Lit from below: brightest at the middle of the bottom edge.
        const auto centre = juce::Point<float> (m.face.getCentreX(), m.face.getBottom());
        // A radial gradient (the final true) centred on the bottom middle. It reaches its darker
        // colour one face height away.
        g.setGradientFill (juce::ColourGradient (inks.face.brighter (0.1f), centre, inks.face.darker (0.18f),
                                                 centre.translated (0.0f, -m.face.getHeight()), true));
    }
    else
    {
        g.setColour (inks.face);
    }
    g.fillRoundedRectangle (m.face, 4.0f);

    const juce::Graphics::ScopedSaveState saved (g);
    // Everything until the saved state ends is clipped to the face, so labels near the top edge
    // cannot spill onto the bezel.
    g.reduceClipRegion (m.face.toNearestInt());

    const float scaleRadius = 0.86f * m.radius;
    arc.clear();
    // The red band from 0 to +3 VU, drawn 4 wide at 217/255 opacity along the circle the ticks
    // start from.
    arc.addCentredArc (m.px, m.py, scaleRadius, scaleRadius, 0.0f, needleAngle (0.0f), needleAngle (3.0f), true);
    g.setColour (inks.red.withAlpha ((juce::uint8)217));
    g.strokePath (arc, juce::PathStrokeType (4.0f));

    arc.clear();
    // A thin ink arc for the rest of the printed scale, -20 to 0 VU.
    arc.addCentredArc (m.px, m.py, scaleRadius, scaleRadius, 0.0f, needleAngle (-20.0f), needleAngle (0.0f), true);
    g.setColour (inks.ink);
    g.strokePath (arc, juce::PathStrokeType (1.2f));

    // Built once from the table on first paint. Each entry is named by hand, so a tick added to
    // scaleTicks needs its entry here too, or it prints an empty label.
    static const juce::String tickLabels[numTicks] = {
        scaleTicks[0].label, scaleTicks[1].label, scaleTicks[2].label, scaleTicks[3].label, scaleTicks[4].label,  scaleTicks[5].label,
        scaleTicks[6].label, scaleTicks[7].label, scaleTicks[8].label, scaleTicks[9].label, scaleTicks[10].label,
    };
    g.setFont (tickFont);
    for (int i = 0; i < numTicks; ++i)
    {
        const auto& tick = scaleTicks[i];
        const float angle = needleAngle (tick.vu);
        g.setColour (tick.vu > 0.0f ? inks.red : inks.ink);
        // Each tick runs outward from the scale arc. Majors reach 0.95 of the radius at 1.6
        // pixels, minors reach 0.91 at 1 pixel.
        g.drawLine ({m.at (scaleRadius, angle), m.at ((tick.major ? 0.95f : 0.91f) * m.radius, angle)}, tick.major ? 1.6f : 1.0f);
        if (tick.major)
        {
            // Labels sit in a 28x12 box centred just beyond the tick ends, at 1.03 of the radius.
            const auto at = m.at (1.03f * m.radius, angle);
            g.drawText (tickLabels[i], juce::Rectangle<float> (at.x - 14.0f, at.y - 6.0f, 28.0f, 12.0f), juce::Justification::centred,
                        false);
        }
    }

    g.setColour (inks.ink);
    g.setFont (faceFont);
    // The VU legend is centred 0.32 radius left of the pivot and 0.2 radius above the face's
    // bottom.
    g.drawText (vuText(),
                juce::Rectangle<float> (m.px - 0.32f * m.radius - 30.0f, m.face.getBottom() - 0.2f * m.radius - 9.0f, 60.0f, 18.0f),
                juce::Justification::centred, false);

    g.setFont (captionFont);
    // The IN/OUT label goes at bottom left; the readout takes the bottom right of the same area.
    g.drawText (label, m.captions(), juce::Justification::bottomLeft, false);
}

void VuMeters::drawMeterReading (juce::Graphics& g, juce::Rectangle<float> r, const Needle& needle, Readout& readout, bool analogue)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;
    const MeterGeometry m (r);
    // Skips a meter the current clip misses, as when only the other meter's region is repainted.
    if (m.face.isEmpty() || !g.clipRegionIntersects (m.face.getSmallestIntegerContainer()))
        return;
    const auto inks = inksFor (analogue);

    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (m.face.toNearestInt());

        const long tenths = std::lround ((double)needle.position * 10.0);
        // The text is rebuilt only on first use or when the rounded value changes, so most paints
        // reuse the String.
        if (readout.text.isEmpty() || tenths != readout.tenths)
        {
            const long magnitude = std::labs (tenths);
            readout.tenths = tenths;
            // Sign and magnitude are built separately because integer division drops the sign
            // between -1 and 0. Examples: tenths -3 gives "-0.3", -53 gives "-5.3", and 0 gives
            // "0.0".
            readout.text = (tenths < 0 ? "-" : "") + juce::String (magnitude / 10) + "." + juce::String (magnitude % 10);
        }
        g.setColour (inks.ink);
        g.setFont (valueFont);
        drawSignedText (g, readout.text, m.captions(), juce::Justification::bottomRight);

        const float angle = needleAngle (needle.position);
        g.setColour (inks.needle);
        // The needle runs from 0.25 to 0.97 of the radius, the span repaintChanges covers. Its
        // inner end lies near the face's bottom edge, since the pivot is below the face.
        drawLine (g, {m.at (0.25f * m.radius, angle), m.at (0.97f * m.radius, angle)}, 1.8f, scratch);
    }

    // The lamp is drawn after the saved state ends, so it is not limited to the face clip. It lies
    // inside the face's top-right corner.
    const float lampX = m.face.getRight() - 12.0f;
    const float lampY = m.face.getY() + 12.0f;
    // Never fully dark: 20 % alpha at lamp 0, full at lamp 1.
    g.setColour (inks.red.withAlpha (0.2f + 0.8f * juce::jlimit (0.0f, 1.0f, needle.lamp)));
    fillEllipse (g, {lampX - 4.5f, lampY - 4.5f, 9.0f, 9.0f}, scratch);
    g.setColour (inks.ink.withAlpha ((juce::uint8)128));
    drawCircle (g, {lampX - 4.5f, lampY - 4.5f, 9.0f, 9.0f}, 0.8f, scratch);
}

} // namespace orvane
