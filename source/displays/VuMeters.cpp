#include "VuMeters.h"

#include "editor/Drawing.h"
#include "editor/Palette.h"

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

constexpr Tick scaleTicks[] = {
    {-20.0f, true, "-20"}, {-10.0f, true, "-10"}, {-7.0f, true, "-7"}, {-5.0f, true, "-5"}, {-3.0f, true, "-3"}, {-2.0f, false, ""},
    {-1.0f, false, ""},    {0.0f, true, "0"},     {1.0f, false, ""},   {2.0f, false, ""},   {3.0f, true, "+3"},
};
constexpr int numTicks = (int)(sizeof (scaleTicks) / sizeof (scaleTicks[0]));

// The fixed inks of the lit analogue face.
const juce::Colour analogueRed{0xffc0392b};
const juce::Colour analogueInk{0xff2b2118};
const juce::Colour analogueNeedle{0xff1a1410};

constexpr float peakLampThreshold = 0.891f; // -1 dBFS
constexpr float lampFadePerTick = 0.04f;    // dark 25 ticks after the last peak
constexpr float endOfScale = 1.41254f;      // +3 VU as amplitude

const juce::String& vuText()
{
    static const juce::String text ("VU");
    return text;
}

juce::Point<float> onRadius (float px, float py, float radius, float angle) noexcept
{
    return {px + radius * std::sin (angle), py - radius * std::cos (angle)};
}
} // namespace

VuMeters::VuMeters (StripProcessor& p)
    : processor (p), headingFont (makeHeadingFont (11.0f, 0.06f)), captionFont (makeTextFont (10.0f, true)),
      tickFont (makeTextFont (9.5f, true)), faceFont (makeTextFont (15.0f, true)), valueFont (makeTextFont (9.5f))
{
    setOpaque (true);
    setTooltip ("VU meters: input (after the trim) and output. 0 VU = -18 dBFS, the level an analogue desk is happiest at. The red light "
                "shows peaks above -1 dBFS");
}

VuMeters::~VuMeters() = default;

void VuMeters::step (Needle& needle, float rmsDb, float peak) noexcept
{
    // +3.01 turns the mean-square level into a sine's peak level; +18 puts -18 dBFS at 0 VU.
    float target = rmsDb + 3.01f + 18.0f;
    target = std::isnan (target) ? minTarget : juce::jlimit (minTarget, maxTarget, target);

    // A damped mass on a spring, stepped once per tick: it overshoots a jump a little, as a real needle does.
    needle.velocity = (target - needle.position) * 0.35f + needle.velocity * 0.55f;
    needle.position += needle.velocity;

    needle.lamp = peak > peakLampThreshold ? 1.0f : juce::jmax (0.0f, needle.lamp - lampFadePerTick);
}

void VuMeters::update()
{
    const auto& levels = processor.liveLevels;
    // The peaks are only read here: the level meters take them afterwards in the same tick.
    step (input, levels.inputRmsDb.load(), levels.inputPeak.load());
    step (output, levels.outputRmsDb.load(), levels.outputPeak.load());
    repaint();
}

float VuMeters::needleAngle (float vu) noexcept
{
    float a = std::pow (10.0f, vu / 20.0f) / endOfScale;
    a = std::isnan (a) ? -0.04f : juce::jlimit (-0.04f, 1.04f, a);
    return a * 1.84f - 0.92f;
}

//==============================================================================
void VuMeters::paint (juce::Graphics& g)
{
    static const juce::String analogueCaption ("ANALOGUE   0 VU = -18 dBFS");
    static const juce::String digitalCaption ("DIGITAL   0 VU = -18 dBFS");
    static const juce::String inLabel ("IN");
    static const juce::String outLabel ("OUT");

    const float width = (float)getWidth();
    const float height = (float)getHeight();
    const auto* modeValue = processor.rawValues[(size_t)ParamIndex::mode];
    const bool analogue = modeValue != nullptr && std::lround (modeValue->load()) == 1;

    // The component is opaque: the corners outside the rounded glass get the panel's colour.
    g.setColour (Palette::background);
    g.fillRect (getLocalBounds());
    drawDisplayBackground (g, {0.0f, 0.0f, width, height}, 6.0f);

    g.setFont (headingFont);
    g.setColour (Palette::amber);
    g.drawText (vuText(), juce::Rectangle<float> (10.0f, 3.0f, 60.0f, 18.0f), juce::Justification::centredLeft, false);

    g.setFont (captionFont);
    g.setColour (analogue ? Palette::gold : Palette::textDim);
    g.drawText (analogue ? analogueCaption : digitalCaption, juce::Rectangle<float> (0.0f, 3.0f, juce::jmax (0.0f, width - 10.0f), 18.0f),
                juce::Justification::centredRight, true);

    const float available = juce::jmax (0.0f, height - 36.0f);
    const float meterWidth = juce::jmax (0.0f, width - 16.0f);
    const float inHeight = juce::jlimit (0.0f, available, (available - 8.0f) / 2.0f);
    const float gap = juce::jmin (8.0f, available - inHeight);
    drawMeter (g, {8.0f, 30.0f, meterWidth, inHeight}, input, inLabel, inputReadout, analogue);
    drawMeter (g, {8.0f, 30.0f + inHeight + gap, meterWidth, available - inHeight - gap}, output, outLabel, outputReadout, analogue);
}

void VuMeters::paintOverChildren (juce::Graphics& g)
{
    drawPanelFrame (g, getLocalBounds().toFloat(), 6.0f);
}

void VuMeters::drawMeter (juce::Graphics& g, juce::Rectangle<float> r, const Needle& needle, const juce::String& label, Readout& readout,
                          bool analogue)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    const auto faceColour = analogue ? Palette::cream : Palette::face.darker (0.25f); // each channel times 0.8
    const auto red = analogue ? analogueRed : Palette::rose;
    const auto ink = analogue ? analogueInk : Palette::textDim;
    const auto needleColour = analogue ? analogueNeedle : Palette::aqua;

    g.setColour (Palette::outline);
    g.fillRoundedRectangle (r, 5.0f);

    const juce::Rectangle<float> face (r.getX() + 3.0f, r.getY() + 3.0f, juce::jmax (0.0f, r.getWidth() - 6.0f),
                                       juce::jmax (0.0f, r.getHeight() - 6.0f));
    if (face.isEmpty())
        return;

    if (analogue)
    {
        // Lit from below: brightest at the middle of the bottom edge.
        const auto centre = juce::Point<float> (face.getCentreX(), face.getBottom());
        g.setGradientFill (juce::ColourGradient (faceColour.brighter (0.1f), centre, faceColour.darker (0.18f),
                                                 centre.translated (0.0f, -face.getHeight()), true));
    }
    else
    {
        g.setColour (faceColour);
    }
    g.fillRoundedRectangle (face, 4.0f);

    // The pivot sits below the face, so only the upper part of the needle's sweep shows.
    const float px = face.getCentreX();
    const float py = face.getY() + 1.25f * face.getHeight();
    const float radius = 1.05f * face.getHeight();
    const float scaleRadius = 0.86f * radius;

    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (face.toNearestInt());

        arc.clear();
        arc.addCentredArc (px, py, scaleRadius, scaleRadius, 0.0f, needleAngle (0.0f), needleAngle (3.0f), true);
        g.setColour (red.withAlpha ((juce::uint8)217));
        g.strokePath (arc, juce::PathStrokeType (4.0f));

        arc.clear();
        arc.addCentredArc (px, py, scaleRadius, scaleRadius, 0.0f, needleAngle (-20.0f), needleAngle (0.0f), true);
        g.setColour (ink);
        g.strokePath (arc, juce::PathStrokeType (1.2f));

        static const juce::String tickLabels[numTicks] = {
            scaleTicks[0].label, scaleTicks[1].label, scaleTicks[2].label, scaleTicks[3].label, scaleTicks[4].label,  scaleTicks[5].label,
            scaleTicks[6].label, scaleTicks[7].label, scaleTicks[8].label, scaleTicks[9].label, scaleTicks[10].label,
        };
        g.setFont (tickFont);
        for (int i = 0; i < numTicks; ++i)
        {
            const auto& tick = scaleTicks[i];
            const float angle = needleAngle (tick.vu);
            const auto colour = tick.vu > 0.0f ? red : ink;
            const auto inner = onRadius (px, py, scaleRadius, angle);
            const auto outer = onRadius (px, py, (tick.major ? 0.95f : 0.91f) * radius, angle);
            g.setColour (colour);
            g.drawLine ({inner, outer}, tick.major ? 1.6f : 1.0f);
            if (tick.major)
            {
                const auto at = onRadius (px, py, 1.03f * radius, angle);
                g.drawText (tickLabels[i], juce::Rectangle<float> (at.x - 14.0f, at.y - 6.0f, 28.0f, 12.0f), juce::Justification::centred,
                            false);
            }
        }

        g.setColour (ink);
        g.setFont (faceFont);
        g.drawText (vuText(), juce::Rectangle<float> (px - 0.32f * radius - 30.0f, face.getBottom() - 0.2f * radius - 9.0f, 60.0f, 18.0f),
                    juce::Justification::centred, false);

        const juce::Rectangle<float> captions (face.getX() + 8.0f, face.getY() + 5.0f, juce::jmax (0.0f, face.getWidth() - 16.0f),
                                               juce::jmax (0.0f, face.getHeight() - 10.0f));
        g.setFont (captionFont);
        g.drawText (label, captions, juce::Justification::bottomLeft, false);

        const long tenths = std::lround ((double)needle.position * 10.0);
        if (readout.text.isEmpty() || tenths != readout.tenths)
        {
            const long magnitude = std::labs (tenths);
            readout.tenths = tenths;
            readout.text = (tenths < 0 ? "-" : "") + juce::String (magnitude / 10) + "." + juce::String (magnitude % 10);
        }
        g.setFont (valueFont);
        g.drawText (readout.text, captions, juce::Justification::bottomRight, false);

        const float angle = needleAngle (needle.position);
        g.setColour (needleColour);
        g.drawLine ({onRadius (px, py, 0.25f * radius, angle), onRadius (px, py, 0.97f * radius, angle)}, 1.8f);
    }

    const float lampX = face.getRight() - 12.0f;
    const float lampY = face.getY() + 12.0f;
    g.setColour (red.withAlpha (0.2f + 0.8f * juce::jlimit (0.0f, 1.0f, needle.lamp)));
    g.fillEllipse (lampX - 4.5f, lampY - 4.5f, 9.0f, 9.0f);
    g.setColour (ink.withAlpha ((juce::uint8)128));
    g.drawEllipse (lampX - 4.5f, lampY - 4.5f, 9.0f, 9.0f, 0.8f);
}

} // namespace orvane
