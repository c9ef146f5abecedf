/*
 * Draws the dynamics panel: on the left the gate and compressor transfer curve with a dot at the
 * live detector level, on the right a scrolling six-second history of input and output peaks,
 * compressor gain reduction and gate shading. pushFrame writes meter frames into a ring buffer and
 * tracks the run of consecutive frames that would draw alike. refresh, called each tick, reads the
 * settings and live levels once into shown and repaints only the areas whose drawing changed, the
 * whole component when the settings change. paint draws from shown, falling back to live reads
 * only before the first refresh, and uses cached layers for the background, the curve and the two
 * bezels.
 */
#include "DynamicsDisplay.h"

#include "Compressor.h"
#include "DisplayDrawing.h"
#include "DspCore.h"
#include "Gate.h"
#include "look/Drawing.h"
#include "look/Palette.h"
#include "processor/ParameterIds.h"
#include "processor/StripProcessor.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvane
{

namespace
{
// NaN gives the fallback; infinities are clamped to the nearest bound like any other value.
float clampFinite (float v, float lowest, float highest, float fallback) noexcept
{
    if (std::isnan (v))
        return fallback;
    return std::min (highest, std::max (lowest, v));
}

// The fallback stands in when the parameter pointer is null and is also what finiteOr is given for
// the loaded value.
float load (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? finiteOr (value->load (std::memory_order_relaxed), fallback) : fallback;
}

// Linear gain of a level in dB; nothing at or below -120 dB.
double gainOf (double db) noexcept
{
    // For example 0 dB gives 1 and -6 dB about 0.501; the exact 0 below -120 dB lets transfer's
    // floor catch silence.
    return db <= -120.0 ? 0.0 : std::pow (10.0, db / 20.0);
}

// The grid levels in dB, shared by both axes of the transfer and by the history.
constexpr float gridLevels[] = {-60.0f, -48.0f, -36.0f, -24.0f, -12.0f, 0.0f};

// Axis mappings, each with the value clamped to the axis range first.
float transferX (const juce::Rectangle<float>& t, float db) noexcept
{
    // -60 dB maps to the left edge and 0 dB to the right: -30 dB on a 200 px width lands 100 px
    // in; NaN goes to the left edge.
    return t.getX() + t.getWidth() * (clampFinite (db, -60.0f, 0.0f, -60.0f) + 60.0f) / 60.0f;
}

float transferY (const juce::Rectangle<float>& t, float db) noexcept
{
    // The vertical axis reaches 6 dB above 0 so makeup can lift the curve above unity; 0 dB sits
    // 60/66 of the height up.
    return t.getBottom() - t.getHeight() * (clampFinite (db, -60.0f, 6.0f, -60.0f) + 60.0f) / 66.0f;
}

float historyY (const juce::Rectangle<float>& r, float db) noexcept
{
    // -60 dB and NaN sit on the bottom edge, 0 dB on the top edge.
    return r.getBottom() - r.getHeight() * (clampFinite (db, -60.0f, 0.0f, -60.0f) + 60.0f) / 60.0f;
}

// Gain reduction hangs from the top: 0 dB on the top edge, 60 dB on the bottom.
float reductionY (const juce::Rectangle<float>& r, float reductionDb) noexcept
{
    // A reduction of 12 dB is drawn where a -12 dB level would be; a non-finite reduction reads as
    // none and sits on the top edge.
    return historyY (r, -finiteOr (reductionDb, 0.0f));
}
} // namespace

//==============================================================================
DynamicsDisplay::DynamicsDisplay (StripProcessor& p) : processor (p), grFont (makeTextFont (10.0f, true))
{
    // The raw parameter pointers are kept for the component's life; load tolerates any that come
    // back null.
    auto& state = p.parameters;
    gateOn = state.getRawParameterValue (ParamId::gateOn);
    gateMode = state.getRawParameterValue (ParamId::gateMode);
    gateThr = state.getRawParameterValue (ParamId::gateThr);
    gateRange = state.getRawParameterValue (ParamId::gateRange);
    compOn = state.getRawParameterValue (ParamId::compOn);
    compChar = state.getRawParameterValue (ParamId::compChar);
    compThr = state.getRawParameterValue (ParamId::compThr);
    compRatio = state.getRawParameterValue (ParamId::compRatio);
    compKnee = state.getRawParameterValue (ParamId::compKnee);
    compMakeup = state.getRawParameterValue (ParamId::compMakeup);
    compMix = state.getRawParameterValue (ParamId::compMix);

    // The ring buffer starts full of zero frames, but count is still 0, so paintHistory draws none
    // of them until frames are pushed.
    history.assign ((size_t)historyLength, MeterFrame{0.0f, 0.0f, 0.0f, 0.0f});

    // Opaque because paintBackground fills every pixel of the bounds, the corners outside the
    // glass included.
    setOpaque (true);
    setTooltip ("Left: the gate + compressor transfer curve with the live detector level. Right: input and output level, compressor gain "
                "reduction (red, hanging from 0 dB) and gate closing (shaded)");
}

DynamicsDisplay::~DynamicsDisplay() = default;

void DynamicsDisplay::pushFrame (const MeterFrame& frame) noexcept
{
    // A frame that does not draw like the current run starts a new run at this frame's position in
    // the stream; the first frame ever pushed always does. The frame then overwrites the oldest
    // slot.
    if (count == 0 || !drawsAlike (frame, runFrame))
    {
        runFrame = frame;
        runStart = count;
    }
    history[(size_t)(count % historyLength)] = frame;
    ++count;
}

bool DynamicsDisplay::drawsAlike (const MeterFrame& a, const MeterFrame& b) noexcept
{
    // The history's levels as paint clamps them; 0.005 dB is a fiftieth of a pixel at scale 1.
    constexpr float tolerance = 0.005f;
    // Frames are compared as paint would draw them: levels are clamped to the history's -60 to 0
    // dB range, so differences outside it do not count.
    const auto level = [] (float db) { return clampFinite (db, -60.0f, 0.0f, -60.0f); };
    const auto reduction = [] (float db) { return clampFinite (-finiteOr (db, 0.0f), -60.0f, 0.0f, -60.0f); };
    const auto close = [] (float x, float y) { return std::abs (x - y) <= tolerance; };
    // Shading shows only above 0.5 dB of gate attenuation, the same test paintHistory uses; when
    // both frames are shaded their depths must agree too.
    const bool aShaded = a.gateGrDb > 0.5f;
    const bool bShaded = b.gateGrDb > 0.5f;
    return close (level (a.inputPeakDb), level (b.inputPeakDb)) && close (level (a.outputPeakDb), level (b.outputPeakDb)) &&
           close (reduction (a.compGrDb), reduction (b.compGrDb)) && aShaded == bShaded &&
           (!aShaded || close (clampFinite (a.gateGrDb, 0.0f, 1000.0f, 0.0f), clampFinite (b.gateGrDb, 0.0f, 1000.0f, 0.0f)));
}

bool DynamicsDisplay::Settings::operator== (const Settings& o) const noexcept
{
    // Exact comparison of every field: any change, however small, counts as new settings and makes
    // refresh repaint the whole display.
    return gateOn == o.gateOn && expander == o.expander && compOn == o.compOn && gateThreshold == o.gateThreshold &&
           gateRange == o.gateRange && character == o.character && threshold == o.threshold && ratio == o.ratio && knee == o.knee &&
           makeup == o.makeup && mix == o.mix;
}

float DynamicsDisplay::liveKeyDb (const Settings& s) const noexcept
{
    // The dot follows the compressor's detector when the compressor is on and the gate's detector
    // otherwise.
    return s.compOn ? processor.liveLevels.compKeyDb.load() : processor.liveLevels.gateKeyDb.load();
}

bool DynamicsDisplay::dotPosition (const Layout& l, const Settings& s, float keyDb, juce::Point<float>& at) noexcept
{
    // No dot when both processors are off, or when the level is at or below -60 dB or NaN, which
    // the negated comparison catches.
    if (!(s.gateOn || s.compOn) || !(keyDb > -60.0f))
        return false;
    at = {transferX (l.transfer, keyDb), transferY (l.transfer, transfer (s, keyDb))};
    return true;
}

void DynamicsDisplay::refresh()
{
    // The live values are read here once; paint draws these, so that what the
    // tick compares is what the screen shows.
    const auto l = layout();
    const auto s = readSettings();
    const float keyDb = liveKeyDb (s);
    const float reduction = finiteOr (processor.liveLevels.compGrDb.load(), 0.0f);

    // The first refresh, or any change of settings, repaints everything and resets every record of
    // what is shown, so the finer checks below start from the new state.
    if (!shown.valid || !(s == shown.settings))
    {
        // The curve, thresholds and gate shading follow the settings: all of it.
        repaint();
        shown.settings = s;
        shown.keyDb = keyDb;
        shown.dot = dotPosition (l, s, keyDb, shown.dotAt);
        printReduction (reduction, shown.reductionText);
        shown.valid = true;
        seenKeyDb = keyDb;
        seenReduction = reduction;
        shownCount = count;
        return;
    }

    const auto& t = l.transfer;
    // The distance is measured from where the dot was last drawn, not from the last level seen, so
    // slow drift adds up until it reaches dotStepPixels and is then repainted.
    if (keyDb != seenKeyDb)
    {
        seenKeyDb = keyDb;
        juce::Point<float> dotAt;
        const bool dot = dotPosition (l, s, keyDb, dotAt);
        // The dot where it was and where it is now, with its glow; the transfer area clips it.
        if (dot != shown.dot || (dot && dotAt.getDistanceFrom (shown.dotAt) >= dotStepPixels))
        {
            // A 20 px square around each position covers the 16 px glow with 2 px to spare on each
            // side.
            const auto around = [] (juce::Point<float> p) { return juce::Rectangle<float> (p.x - 10.0f, p.y - 10.0f, 20.0f, 20.0f); };
            juce::Rectangle<float> area;
            if (dot && shown.dot)
                area = around (dotAt).getUnion (around (shown.dotAt));
            else
                area = around (dot ? dotAt : shown.dotAt);
            // Clipped to the transfer area plus 1 px so a dot near the edge does not repaint the
            // labels around it.
            repaint (area.getIntersection (t.expanded (1.0f)).getSmallestIntegerContainer());
            shown.keyDb = keyDb;
            shown.dot = dot;
            shown.dotAt = dotAt;
        }
    }

    if (reduction != seenReduction)
    {
        seenReduction = reduction;
        ReductionText text{};
        printReduction (reduction, text);
        // Only a change in the printed digits repaints: a reduction moving from 3.21 to 3.24 dB
        // prints 3.2 both times and costs nothing.
        if (text != shown.reductionText)
        {
            // This strip covers the GR text that paint draws 6 px in and 4 px down, with a pixel
            // to spare around it.
            repaint (juce::Rectangle<float> (t.getX() + 5.0f, t.getY() + 3.0f, std::max (0.0f, t.getWidth() - 10.0f), 16.0f)
                         .getSmallestIntegerContainer());
            shown.reductionText = text;
        }
    }

    if (count != shownCount)
    {
        // Scrolling a run of frames that all draw alike changes nothing, provided the
        // six seconds on screen belong to it too.
        const bool atRest = shownCount >= (std::uint64_t)historyLength && runStart + (std::uint64_t)historyLength <= shownCount;
        if (!atRest)
            repaint (l.history.expanded (2.0f).getSmallestIntegerContainer());
        shownCount = count;
    }
}

void DynamicsDisplay::printReduction (float reduction, ReductionText& text) noexcept
{
    // As juce::String (value, 1) prints it (fixed notation, whatever the host's locale), without the heap.
    text = {};
    // The last byte is held back so the text stays nul-terminated when paint turns it into a
    // juce::String.
    std::to_chars (text.data(), text.data() + text.size() - 1, (double)reduction, std::chars_format::fixed, 1);
}

//==============================================================================
DynamicsDisplay::Settings DynamicsDisplay::readSettings() const noexcept
{
    Settings s;
    // When a parameter pointer is null its fallback is used: gate threshold -45 dB, range 40 dB,
    // ratio 4, mix 100 %.
    s.gateOn = load (gateOn, 0.0f) > 0.5f;
    // Gate mode 1 rounded is the expander; any other value is the plain gate.
    s.expander = std::lround (load (gateMode, 0.0f)) == 1;
    s.gateThreshold = load (gateThr, -45.0f);
    s.gateRange = load (gateRange, 40.0f);
    s.compOn = load (compOn, 0.0f) > 0.5f;
    // The character is clamped to 0..3 and rounded before it selects the effective knee here and
    // the effective ratio in transfer.
    s.character = (int)std::lround (clampFinite (load (compChar, 0.0f), 0.0f, 3.0f, 0.0f));
    s.threshold = load (compThr, -18.0f);
    s.ratio = load (compRatio, 4.0f);
    s.knee = compEffectiveKnee (s.character, load (compKnee, 0.0f));
    // The live auto-makeup is added to the makeup parameter, so a change in it alone makes the
    // settings differ and refresh repaints everything.
    s.makeup = finiteOr (processor.liveLevels.autoMakeupDb.load(), 0.0f) + load (compMakeup, 0.0f);
    // Mix is held in percent; 100 becomes 1.0, fully wet.
    s.mix = load (compMix, 100.0f) * 0.01f;
    return s;
}

float DynamicsDisplay::transfer (const Settings& s, float x) noexcept
{
    // The gate's attenuation is applied first, then compression, makeup and the dry/wet mix act on
    // the gated level.
    float v = x;
    if (s.gateOn)
        v = x - gateAttenuationDb (s.expander, s.gateThreshold, s.gateRange, x);
    if (!s.compOn)
        return v;

    // The ratio is picked from the character and from how far the gated level sits above the
    // threshold.
    const float ratio = compEffectiveRatio (s.character, s.ratio, v - s.threshold);
    const float reduction = compGainReductionDb (v, s.threshold, ratio, s.knee);
    const float wet = v - reduction + s.makeup;
    // Parallel compression mixes the signals, not their levels.
    const double a = gainOf (wet);
    const double d = gainOf (v);
    // With mix 0.5, wet at -6 dB (0.501) and dry at 0 dB (1.0), e is about 0.75, or -2.5 dB, not
    // the -3 dB that mixing the levels would give.
    const double e = (a - d) * s.mix + d;
    // A combined gain at or below 1e-6 is floored at -120 dB, which also keeps log10 away from
    // zero.
    return e <= 1.0e-6 ? -120.0f : (float)(20.0 * std::log10 (e));
}

float DynamicsDisplay::transferDb (float inputDb) const noexcept
{
    // Reads the parameters afresh on each call, unlike paint, which draws the settings refresh
    // stored.
    return transfer (readSettings(), inputDb);
}

DynamicsDisplay::Layout DynamicsDisplay::layout() const noexcept
{
    // The transfer area is at most 230 px a side, limited by the height less 40 and the width less
    // 16; 22 px of its width go to the left scale. For 600 by 200: side 160, transfer at x 30 and
    // 138 wide, history at x 180 and 412 wide.
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    const float gh = std::max (0.0f, h - 40.0f);
    const float inner = std::max (0.0f, w - 16.0f);
    const float side = std::min ({230.0f, gh, inner});
    const float gap = std::min (inner - side, 12.0f);
    return {{30.0f, 24.0f, std::max (0.0f, side - 22.0f), gh}, {side + 8.0f + gap, 24.0f, inner - side - gap, gh}};
}

//==============================================================================
void DynamicsDisplay::paint (juce::Graphics& g)
{
    const auto l = layout();
    // Draws the settings refresh recorded, so the screen matches what refresh compared; live
    // values are read only before the first refresh.
    const auto s = shown.valid ? shown.settings : readSettings();
    const auto square = l.transfer.toNearestInt();
    // The history's strokes reach a little beyond its rectangle.
    const auto historyArea = l.history.toNearestInt().expanded (2);

    // The frame is drawn over everything: into the background where nothing
    // moves, and over the transfer square and the history on their own.
    background.draw (g, getLocalBounds(), 0,
                     [this, &l, square, historyArea] (juce::Graphics& layer)
                     {
                         paintBackground (layer, l);
                         CachedLayer::excludeLayerArea (layer, square);
                         CachedLayer::excludeLayerArea (layer, historyArea);
                         drawPanelFrame (layer, getLocalBounds().toFloat(), 6.0f);
                     });

    // Each part is worked out only when it is being repainted, clipped to its own area:
    // the renderer rasterises a shape over the bounds of the whole clip, which also holds
    // the other parts repainted in the same frame, and cuts the gaps out line by line.
    if (g.clipRegionIntersects (square))
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (square);
        paintTransfer (g, l, s);
    }

    // Drawn whether or not the compressor is on (then it reads 0.0).
    ReductionText digits{};
    if (shown.valid)
        digits = shown.reductionText;
    else
        printReduction (finiteOr (processor.liveLevels.compGrDb.load(), 0.0f), digits);
    // The string is built on the heap only when the digits differ from those it was last built
    // from.
    if (grText.isEmpty() || digits != grDigits)
    {
        grDigits = digits;
        grText = "GR " + juce::String (digits.data()) + " dB";
    }
    g.setFont (grFont);
    g.setColour (Palette::rose);
    const auto& t = l.transfer;
    g.drawText (grText, juce::Rectangle<float> (t.getX() + 6.0f, t.getY() + 4.0f, std::max (0.0f, t.getWidth() - 12.0f), 14.0f),
                juce::Justification::centredLeft, false);

    const auto frame = [this] (juce::Graphics& layer) { drawPanelFrame (layer, getLocalBounds().toFloat(), 6.0f); };
    // The frame is drawn again over the square and the history through their own bezel layers,
    // since both areas were cut out of the background.
    squareBezel.draw (g, square, 0, frame);

    if (g.clipRegionIntersects (historyArea))
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (historyArea);
        paintHistory (g, l, s);
    }
    historyBezel.draw (g, historyArea, 0, frame);
}

// What changes with the size only: the glass, the title and legend, both grids
// with their scales and the transfer's diagonal.
void DynamicsDisplay::paintBackground (juce::Graphics& g, const Layout& l)
{
    // The component is opaque, so the panel does not paint under it: the corners
    // outside the rounded glass are ours to fill, in the panel's colour.
    g.fillAll (Palette::background);
    drawDisplayBackground (g, getLocalBounds().toFloat(), 6.0f);

    g.setFont (makeHeadingFont (11.0f, 0.06f));
    g.setColour (Palette::amber);
    g.drawText ("DYNAMICS", juce::Rectangle<float> (10.0f, 3.0f, 120.0f, 18.0f), juce::Justification::centredLeft, false);

    drawLegend (g, juce::Rectangle<float> (0.0f, 3.0f, (float)getWidth() - 10.0f, 18.0f),
                {{"IN", Palette::slate}, {"OUT", Palette::aqua}, {"GR", Palette::rose}, {"GATE", Palette::violet}});

    // Labels pair with gridLevels index by index.
    static const juce::String levelLabels[] = {"-60", "-48", "-36", "-24", "-12", "0"};
    const auto& t = l.transfer;

    g.setFont (makeTextFont (9.0f));
    for (size_t i = 0; i < std::size (gridLevels); ++i)
    {
        // Positions are truncated to whole pixels so the 1 px grid lines stay sharp.
        const int x = (int)transferX (t, gridLevels[i]);
        const int y = (int)transferY (t, gridLevels[i]);
        g.setColour (Palette::grid);
        // Lines are skipped when the area has collapsed to nothing.
        if (t.getHeight() > 0.0f)
            g.fillRect (juce::Rectangle<float> ((float)x, t.getY(), 1.0f, t.getHeight()));
        if (t.getWidth() > 0.0f)
            g.fillRect (juce::Rectangle<float> (t.getX(), (float)y, t.getWidth(), 1.0f));
        g.setColour (Palette::textDim);
        // Each level labels both axes: right-aligned to the left of the area and centred below it.
        drawSignedText (g, levelLabels[i], juce::Rectangle<int> ((int)t.getX() - 24, y - 6, 20, 12).toFloat(),
                        juce::Justification::centredRight);
        drawSignedText (g, levelLabels[i], juce::Rectangle<int> (x - 12, (int)t.getBottom() + 2, 24, 12).toFloat(),
                        juce::Justification::centred);
    }

    g.setColour (Palette::outline);
    // The unity diagonal from -60 to 0 dB; with 6 dB more headroom on the vertical axis it ends
    // below the top-right corner.
    g.drawLine (transferX (t, -60.0f), transferY (t, -60.0f), transferX (t, 0.0f), transferY (t, 0.0f), 1.0f);

    const auto& r = l.history;
    if (r.getWidth() > 0.0f)
    {
        g.setColour (Palette::grid);
        for (const float level : gridLevels)
            g.fillRect (juce::Rectangle<float> (r.getX(), (float)(int)historyY (r, level), r.getWidth(), 1.0f));
    }

    g.setFont (makeTextFont (9.0f));
    g.setColour (Palette::textDim);
    const juce::Rectangle<float> labels (r.getX(), r.getBottom() + 2.0f, r.getWidth(), 12.0f);
    g.drawText ("6 s", labels, juce::Justification::centredLeft, false);
    g.drawText ("now", labels, juce::Justification::centredRight, false);
}

// The thresholds and the curve, clipped to the transfer's square.
void DynamicsDisplay::paintCurve (juce::Graphics& g, const Layout& l, const Settings& s)
{
    const auto& t = l.transfer;
    curvePath.clear();
    // 121 points at 0.5 dB steps span -60 to 0 dB.
    for (int i = 0; i <= 120; ++i)
    {
        const float x = -60.0f + (float)i / 2.0f;
        const juce::Point<float> at (transferX (t, x), transferY (t, transfer (s, x)));
        if (i == 0)
            curvePath.startNewSubPath (at);
        else
            curvePath.lineTo (at);
    }

    auto threshold = [&] (float db, juce::Colour colour)
    {
        const float x = transferX (t, db);
        linePath.clear();
        linePath.startNewSubPath (x, t.getY());
        linePath.lineTo (x, t.getBottom());
        g.setColour (colour);
        strokeDashed (g, linePath, 1.0f, 3.0f, 3.0f);
    };
    // Each threshold line is drawn only while its processor is on.
    if (s.compOn)
        threshold (s.threshold, Palette::rose.withAlpha (0.5f));
    if (s.gateOn)
        threshold (s.gateThreshold, Palette::violet.withAlpha ((juce::uint8)153));

    g.setColour (s.gateOn || s.compOn ? Palette::text : Palette::textDim);
    g.strokePath (curvePath, juce::PathStrokeType (2.0f));
}

void DynamicsDisplay::paintTransfer (juce::Graphics& g, const Layout& l, const Settings& s)
{
    const auto& t = l.transfer;
    const auto square = t.toNearestInt();

    // The key gathers every value the curve depends on, its area included; its version is what
    // curve.draw is given.
    curveKey.begin().add (t.getX()).add (t.getY()).add (t.getWidth()).add (t.getHeight());
    curveKey.add (s.gateOn).add (s.expander).add (s.compOn).add (s.gateThreshold).add (s.gateRange).add (s.character);
    curveKey.add (s.threshold).add (s.ratio).add (s.knee).add (s.makeup).add (s.mix);
    curve.draw (g, square, curveKey.version(), [this, &l, &s] (juce::Graphics& layer) { paintCurve (layer, l, s); });

    if (s.gateOn || s.compOn)
    {
        // Uses the level refresh stored, so the dot sits where refresh measured it.
        const float level = shown.valid ? shown.keyDb : liveKeyDb (s);
        if (level > -60.0f)
        {
            const juce::Graphics::ScopedSaveState saved (g);
            // The glow can reach past the area's edge; the clip keeps it inside.
            g.reduceClipRegion (square);
            const juce::Point<float> at (transferX (t, level), transferY (t, transfer (s, level)));
            g.setColour (Palette::aqua.withAlpha (0.3f));
            fillEllipse (g, {at.x - 8.0f, at.y - 8.0f, 16.0f, 16.0f}, scratch);
            g.setColour (Palette::aqua);
            fillEllipse (g, {at.x - 4.0f, at.y - 4.0f, 8.0f, 8.0f}, scratch);
        }
    }

    g.setColour (Palette::outline);
    // The outline is drawn last, over the curve and the dot.
    g.drawRect (t, 1.0f);
}

void DynamicsDisplay::paintHistory (juce::Graphics& g, const Layout& l, const Settings& s)
{
    const auto& r = l.history;
    // Until the buffer has filled only the frames pushed so far are drawn, and at least two are
    // needed for the paths to have a segment.
    const int n = (int)std::min<std::uint64_t> (count, (std::uint64_t)historyLength);
    if (n >= 2)
    {
        // The step spreads a full buffer over the whole width, so while it fills the traces start
        // at the right edge and grow leftwards.
        const float step = r.getWidth() / (float)(historyLength - 1);
        // Frame j is the j-th newest; the newest sits on the right edge.
        auto frame = [this] (int j) -> const MeterFrame& { return history[(size_t)((count - 1 - (std::uint64_t)j) % historyLength)]; };
        auto xOf = [&] (int j) { return r.getRight() - (float)j * step; };

        // Shading depth is attenuation over the gate range, the range floored at 1 dB so a zero
        // range cannot divide by zero; full attenuation gives 25 % alpha.
        const float range = std::max (s.gateRange, 1.0f);
        for (int j = 0; j < n; ++j)
        {
            const float attenuation = frame (j).gateGrDb;
            if (attenuation > 0.5f)
            {
                g.setColour (Palette::violet.withAlpha (0.25f * clampFinite (attenuation / range, 0.0f, 1.0f, 0.0f)));
                // Each shaded column spans the step to the left of its frame, half a pixel wider
                // so neighbouring columns leave no seam.
                g.fillRect (juce::Rectangle<float> (xOf (j) - step, r.getY(), step + 0.5f, r.getHeight()));
            }
        }

        outPath.clear();
        inPath.clear();
        grPath.clear();
        // The output is a filled area: it starts at the bottom right, follows the levels leftwards
        // and closes on the bottom edge below the oldest frame.
        outPath.startNewSubPath (r.getRight(), r.getBottom());
        for (int j = 0; j < n; ++j)
        {
            const auto& f = frame (j);
            const float x = xOf (j);
            outPath.lineTo (x, historyY (r, f.outputPeakDb));
            const juce::Point<float> in (x, historyY (r, f.inputPeakDb));
            const juce::Point<float> gr (x, reductionY (r, f.compGrDb));
            if (j == 0)
            {
                inPath.startNewSubPath (in);
                grPath.startNewSubPath (gr);
            }
            else
            {
                inPath.lineTo (in);
                grPath.lineTo (gr);
            }
        }
        outPath.lineTo (r.getRight() - (float)(n - 1) * step, r.getBottom());
        outPath.closeSubPath();

        g.setColour (Palette::aqua.withAlpha ((juce::uint8)89));
        g.fillPath (outPath);
        // The input trace is slate lifted towards white, each channel keeping five sevenths of its
        // distance from white.
        g.setColour (liftedTowardsWhite (Palette::slate, 5.0 / 7.0, 255));
        strokePath (g, inPath, juce::PathStrokeType (1.2f), scratch);
        g.setColour (Palette::rose);
        strokePath (g, grPath, juce::PathStrokeType (1.6f), scratch);
    }
}

} // namespace orvane
