/*
 * Draws the EQ panel: live input and output spectra behind the EQ and filter response, with
 * draggable nodes that set the band and filter parameters. updateAnalysis runs once per editor
 * tick. It drains each side's sample queue into a ring, runs a windowed FFT when samples came,
 * smooths the bins, and passes a flag to repaintChanges. repaintChanges repaints everything when a
 * setting changed, or only the parts of the plot the traces crossed. paint splits its work across
 * two cached layers: one for the background, and one for the response curve and nodes, keyed on
 * every input that drawing reads. The mouse handlers open and close host change gestures around
 * their parameter writes, so the host sees each drag as one edit.
 */
#include "SpectrumDisplay.h"

#include "DisplayDrawing.h"
#include "Equaliser.h"
#include "look/Drawing.h"
#include "look/Palette.h"
#include "processor/ParameterIds.h"
#include "processor/StripProcessor.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
// Used when the processor reports a rate that is not finite or is below this. It keeps the bin
// width and the filters' response finite and positive.
constexpr double lowestSampleRate = 8000.0;
// Every bin level is clamped to at least this. A ring of silence smooths down towards it.
constexpr float floorDb = -140.0f;
// Far above anything finite audio can reach: keeps the smoothing finite when a
// transform overflows.
constexpr float ceilingDb = 200.0f;
// Samples taken from the processor's queue per read. readBuffer is sized to hold one read.
constexpr int queueReadSize = 2048;

// Node labels in band order, indexed by node number in drawNode.
const char* const bandLabels[SpectrumDisplay::numBands] = {"LF", "LM", "HM", "HF"};
// Indexed by the console type parameter rounded into 0 .. 2, so an out-of-range value still picks
// a name.
const char* const consoleNames[3] = {"British", "American", "Vintage"};

// Limits v to lowest .. highest, with NaN giving the fallback. Infinities fall to the nearer limit
// through min and max.
double clampFinite (double v, double lowest, double highest, double fallback) noexcept
{
    if (std::isnan (v))
        return fallback;
    return std::min (highest, std::max (lowest, v));
}

// The height of the nodes' labels: at most 8.5 px, and small enough that the ink
// of the widest one, centred as drawNode centres it, stays inside the outline of
// the smaller circle (r 7, outline 1.3 px) with a little air, whatever the typeface.
// Glyph outlines scale with the screen, so one height fits at every size.
float nodeLabelHeight()
{
    // Worked out once, on first use, and kept for the life of the program.
    static const float height = []
    {
        // The ink must stay within 5.75 px of the centre: the circle's 7 px radius, less half the
        // 1.3 px outline, less 0.6 px of air.
        constexpr float largest = 8.5f, inside = 7.0f - 0.65f - 0.6f;
        // Measured at the largest height. The result scales the height down in proportion if the
        // widest ink reaches too far.
        const auto font = makeTextFont (largest, true);
        float reach = 0.0f;
        for (const char* label : {"LF", "LM", "HM", "HF", "HP", "LP"})
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, label, 0.0f, 0.0f);
            // Centred in the same 20 by 12 box that drawNode uses, here placed around the origin,
            // so the corner distances measure how far the ink reaches from a node's centre.
            glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), -10.0f, -6.0f, 20.0f, 12.0f, juce::Justification::centred);
            juce::Path ink;
            glyphs.createPath (ink);
            const auto b = ink.getBounds();
            for (const auto corner : {b.getTopLeft(), b.getTopRight(), b.getBottomLeft(), b.getBottomRight()})
                reach = std::max (reach, corner.getDistanceFromOrigin());
        }
        // For example, a reach of 6.9 px gives 8.5 * 5.75 / 6.9, about 7.08 px.
        return reach > inside ? largest * inside / reach : largest;
    }();
    return height;
}

// Written as !(v >= lowest) so that NaN also returns lowest. Values at or above highest are caught
// before lround, so the int conversion cannot overflow.
int roundLimited (float v, int lowest, int highest) noexcept
{
    if (!(v >= (float)lowest))
        return lowest;
    if (v >= (float)highest)
        return highest;
    return (int)std::lround (v);
}

// Index of a bin for a frequency, limited to the range given, without overflowing the conversion.
int binIndex (double position, int lowest, int highest) noexcept
{
    // NaN and anything at or below lowest give lowest. The cast only sees values strictly inside
    // the range, so it truncates towards the lower bin.
    if (!(position > (double)lowest))
        return lowest;
    if (position >= (double)highest)
        return highest;
    return (int)position;
}
} // namespace

//==============================================================================
float SpectrumDisplay::Bound::value() const noexcept
{
    // A parameter the state did not know gives a null pointer here. The display then runs on the
    // fallback value.
    if (raw == nullptr)
        return fallback;
    // A relaxed load is enough: this reads a single value for drawing and orders nothing else with
    // it.
    const float v = raw->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

// Binds every parameter the display reads or writes, and sizes every buffer once, so the tick and
// paint paths never allocate.
SpectrumDisplay::SpectrumDisplay (StripProcessor& p) : processor (p), state (p.parameters)
{
    // Keeps the raw value for reading and the parameter object for writes and gestures. Either can
    // be null, and every user checks for that.
    auto bind = [this] (const char* id, float fallback)
    {
        Bound b;
        b.raw = state.getRawParameterValue (id);
        b.parameter = state.getParameter (id);
        b.fallback = fallback;
        return b;
    };

    mode = bind (ParamId::mode, 0.0f);
    consoleType = bind (ParamId::consoleType, 0.0f);
    channel = bind (ParamId::channel, 1.0f);
    hpf = bind (ParamId::hpf, 16.0f);
    lpf = bind (ParamId::lpf, 22000.0f);
    eqOn = bind (ParamId::eqOn, 1.0f);
    eqLfBell = bind (ParamId::eqLfBell, 0.0f);
    eqHfBell = bind (ParamId::eqHfBell, 0.0f);

    const char* const freqIds[numBands] = {ParamId::eq1Freq, ParamId::eq2Freq, ParamId::eq3Freq, ParamId::eq4Freq};
    const char* const gainIds[numBands] = {ParamId::eq1Gain, ParamId::eq2Gain, ParamId::eq3Gain, ParamId::eq4Gain};
    const char* const qIds[numBands] = {ParamId::eq1Q, ParamId::eq2Q, ParamId::eq3Q, ParamId::eq4Q};
    // Band frequencies and Qs fall back to the EQ's own defaults. Gains fall back to flat.
    const EqSettings defaults;
    for (size_t b = 0; b < (size_t)numBands; ++b)
    {
        bandFreq[b] = bind (freqIds[b], defaults.eqFreq[b]);
        bandGain[b] = bind (gainIds[b], 0.0f);
        bandQ[b] = bind (qIds[b], defaults.eqQ[b]);
    }

    // Both rings hold one transform's worth of samples and start silent.
    inRing.samples.assign ((size_t)fftSize, 0.0f);
    outRing.samples.assign ((size_t)fftSize, 0.0f);
    readBuffer.assign ((size_t)queueReadSize, 0.0f);
    // Twice fftSize, because JUCE's frequency-only transform needs a buffer of 2 * size floats for
    // its work.
    fftBuffer.assign ((size_t)fftSize * 2, 0.0f);
    window.resize ((size_t)fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t)i] = (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (fftSize - 1)));
    // Both spectra start at -120 dB, and the power arrays hold the matching linear power, 1e-12,
    // so bandLevel agrees with the smoothed levels from the start.
    inSpectrum.assign ((size_t)numBins, -120.0f);
    outSpectrum.assign ((size_t)numBins, -120.0f);
    inPower.assign ((size_t)numBins, binPower (-120.0f));
    outPower.assign ((size_t)numBins, binPower (-120.0f));
    // One drawn point per two pixels of the plot: room for the largest plot without allocating later.
    for (auto* points : {&shownIn, &shownOut, &traceIn, &traceOut})
        points->reserve (maxTracePoints);

    // Every pixel is painted, so the framework need not paint the parent beneath.
    setOpaque (true);
    setTooltip ("Drag the EQ nodes to set frequency and gain, mouse wheel for Q, double-click to reset. Drag HP / LP sideways; "
                "double-click switches a filter off");
}

SpectrumDisplay::~SpectrumDisplay() = default;

//==============================================================================
SpectrumDisplay::Plot SpectrumDisplay::plot() const noexcept
{
    // Margins of 30 px on the left, 22 px at the top, 6 px on the right and 18 px at the bottom,
    // each cut short so the plot's size never goes negative. At 400 by 200 the plot is x0 30, y0
    // 22, pw 364, ph 160. At a width of 20 it is x0 20 with pw 0.
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    const float x0 = std::min (w, 30.0f);
    const float y0 = std::min (h, 22.0f);
    return {x0, y0, w - x0 - std::min (w - x0, 6.0f), h - y0 - std::min (h - y0, 18.0f)};
}

float SpectrumDisplay::xOfFrequency (const Plot& p, double frequency) const noexcept
{
    // Three decades from 20 Hz across the width: 20 Hz at x0, 20 kHz at x0 + pw, and 20 *
    // sqrt(1000), about 632 Hz, half way. Non-finite and sub-1 Hz inputs are treated as 1 Hz so
    // the log stays finite.
    const double f = std::isfinite (frequency) ? std::max (frequency, 1.0) : 1.0;
    return (float)(p.x0 + p.pw * std::log (f / 20.0) / std::log (1000.0));
}

double SpectrumDisplay::frequencyOfX (const Plot& p, float x) const noexcept
{
    // The inverse of xOfFrequency, with x held inside the plot. A zero-width plot gives 20 Hz.
    const double t = p.pw > 0.0f ? clampFinite ((x - p.x0) / (double)p.pw, 0.0, 1.0, 0.0) : 0.0;
    return 20.0 * std::pow (1000.0, t);
}

float SpectrumDisplay::yOfGain (const Plot& p, double gainDb) const noexcept
{
    // Gain runs from +20 dB at the top of the plot to -20 dB at the bottom, so 0 dB sits half way.
    // It is not clamped, so values off that range land outside the plot.
    return (float)(p.y0 + p.ph * (20.0 - gainDb) / 40.0);
}

double SpectrumDisplay::gainOfY (const Plot& p, float y) const noexcept
{
    if (!(p.ph > 0.0f))
        return 0.0;
    // The inverse of yOfGain, with y held inside the plot, so the result stays within -20 .. +20
    // dB.
    return 20.0 - (clampFinite (y, p.y0, p.y0 + p.ph, p.y0) - p.y0) * 40.0 / p.ph;
}

float SpectrumDisplay::yOfLevel (const Plot& p, double levelDb) const noexcept
{
    // Spectrum levels use their own scale, -96 dB at the bottom and -12 dB at the top. Levels
    // outside are held to the edges, and NaN goes to the bottom.
    return (float)(p.y0 + p.ph - p.ph * (clampFinite (levelDb, -96.0, -12.0, -96.0) + 96.0) / 84.0);
}

double SpectrumDisplay::sampleRate() const noexcept
{
    const double sr = processor.currentSampleRate.load();
    return std::isfinite (sr) && sr >= lowestSampleRate ? sr : lowestSampleRate;
}

bool SpectrumDisplay::isAnalogue() const noexcept
{
    // NaN and values below 0 read as 0 and values above 1 read as 1. Only a value rounding to 1
    // counts as the analogue mode.
    return roundLimited (mode.value(), 0, 1) == 1;
}

//==============================================================================
void SpectrumDisplay::updateAnalysis()
{
    // Keeps very small smoothed values from slowing the arithmetic while the levels decay.
    const juce::ScopedNoDenormals noDenormals;

    // An empty queue leaves the ring, and so the spectrum, as it was (no FFT either).
    bool moved = false;
    // analyse is written first in the ||, so it runs even when the other side has already moved.
    if (drainQueue (Trace::in) > 0)
        moved = analyse (inRing, inSpectrum, inPower) || moved;
    if (drainQueue (Trace::out) > 0)
        moved = analyse (outRing, outSpectrum, outPower) || moved;

    // Runs even when nothing moved, because a setting change alone must still repaint.
    repaintChanges (moved);
}

SpectrumDisplay::Look SpectrumDisplay::currentLook() const noexcept
{
    // Every value the response, nodes, title or scale depend on, in a fixed order. Two Looks
    // compare equal only when all of them match.
    Look look;
    size_t i = 0;
    for (const auto* b : {&mode, &consoleType, &channel, &hpf, &lpf, &eqOn, &eqLfBell, &eqHfBell})
        look.values[i++] = b->value();
    for (size_t b = 0; b < (size_t)numBands; ++b)
    {
        look.values[i++] = bandFreq[b].value();
        look.values[i++] = bandGain[b].value();
        look.values[i++] = bandQ[b].value();
    }
    // The sample rate is part of the look because it shifts the filters' drawn response and the
    // bin-to-frequency mapping.
    look.values[i++] = (float)sampleRate();
    look.values[i++] = processor.liveLevels.eqKeying.load() ? 1.0f : 0.0f;
    look.selectedBand = selectedBand;
    look.hoverNode = hoverNode;
    look.dragNode = dragNode;
    return look;
}

void SpectrumDisplay::traceHeights (const Plot& p, std::vector<float>& in, std::vector<float>& out) const noexcept
{
    // The points paintSpectra draws the traces through, one every two pixels.
    const int columns = (int)p.pw;
    // The same sampling as paintSpectra: j = 0, 2, 4 .. up to the width. A plot 364 px wide gives
    // 183 points, the last at j = 364. A width of 365 gives the same count.
    const int points = columns >= 0 ? juce::jmin (columns / 2 + 1, maxTracePoints) : 0;
    in.resize ((size_t)points);
    out.resize ((size_t)points);
    for (int i = 0; i < points; ++i)
    {
        const int j = 2 * i;
        const double f = 20.0 * std::pow (1000.0, clampFinite (j / (double)p.pw, 0.0, 1.0, 0.0));
        in[(size_t)i] = yOfLevel (p, bandLevel (Trace::in, f));
        out[(size_t)i] = yOfLevel (p, bandLevel (Trace::out, f));
    }
}

void SpectrumDisplay::repaintChanges (bool spectraMoved)
{
    const auto p = plot();
    const auto look = currentLook();
    // The first call, or any change of settings, selection, hover or drag, repaints the whole
    // component. The current heights become the baseline for later partial repaints.
    if (!shownValid || !(look == shownLook))
    {
        // A curve, a node, the title or the scale: all of it.
        shownValid = true;
        shownLook = look;
        traceHeights (p, shownIn, shownOut);
        repaint();
        return;
    }
    // No new transform, so the traces are where they were drawn.
    if (!spectraMoved)
        return;

    traceHeights (p, traceIn, traceOut);
    const auto plotArea = juce::Rectangle<float> (p.x0, p.y0, p.pw, p.ph).expanded (1.0f);
    const int points = (int)traceIn.size();
    // A resize changed the number of points, so per-point comparison means nothing. The plot is
    // repainted whole and the new heights become the baseline.
    if (points != (int)shownIn.size())
    {
        shownIn = traceIn;
        shownOut = traceOut;
        repaint (plotArea.getSmallestIntegerContainer());
        return;
    }

    // The plot is cut into bands side by side, so that the areas repainted never
    // overlap. A point's lines and mitred corners reach about seven pixels
    // either side of it: a band is repainted when a point within four of its
    // own moved, from the highest to the lowest those points are or were drawn,
    // with room for the stroke. Above and below both the old and the new
    // traces the plot looks the same.
    const auto moved = [this] (int i)
    {
        // Only a move of at least traceStepPixels on either trace counts. Smaller drifts build up
        // against the drawn height until they cross it.
        return std::abs (traceIn[(size_t)i] - shownIn[(size_t)i]) >= traceStepPixels ||
               std::abs (traceOut[(size_t)i] - shownOut[(size_t)i]) >= traceStepPixels;
    };
    constexpr int reach = 4;
    // Rounds up, so a final partial band is still covered.
    const int bands = (points + pointsPerBand - 1) / pointsPerBand;
    for (int b = 0; b < bands; ++b)
    {
        const int first = b * pointsPerBand;
        const int last = juce::jmin (points - 1, first + pointsPerBand - 1);
        // The neighbourhood checked reaches four points past the band's own on each side, because
        // their strokes reach into it.
        const int from = juce::jmax (0, first - reach);
        const int to = juce::jmin (points - 1, last + reach);
        bool any = false;
        for (int i = from; i <= to && !any; ++i)
            any = moved (i);
        if (!any)
            continue;

        // The vertical extent covers both the old and the new heights of both traces, so the
        // repaint both erases the old drawing and draws the new.
        float top = traceIn[(size_t)from], bottom = top;
        for (int i = from; i <= to; ++i)
            for (const float y : {traceIn[(size_t)i], shownIn[(size_t)i], traceOut[(size_t)i], shownOut[(size_t)i]})
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        // The filled trace closes from its last point down to the plot's corner.
        if (to == points - 1)
            bottom = p.y0 + p.ph;
        // Point i sits at x0 + 2i. Inner band edges fall one pixel before a band's first point, so
        // adjacent bands share an edge and never overlap. The outer bands reach the plot's
        // expanded edges.
        const float left = b == 0 ? plotArea.getX() : p.x0 + 2.0f * (float)first - 1.0f;
        const float right = b == bands - 1 ? plotArea.getRight() : p.x0 + 2.0f * (float)(last + 1) - 1.0f;
        // 5 px above and below leaves room for the stroke. The result is kept inside the plot,
        // because the rest of the component does not change here.
        repaint (juce::Rectangle<float>::leftTopRightBottom (left, top - 5.0f, right, bottom + 5.0f)
                     .getIntersection (plotArea)
                     .getSmallestIntegerContainer());
    }

    // Only the points that counted as moved take their new height. The others keep the baseline
    // they were last drawn at, so slow drift is still caught later.
    for (int i = 0; i < points; ++i)
        if (moved (i))
        {
            shownIn[(size_t)i] = traceIn[(size_t)i];
            shownOut[(size_t)i] = traceOut[(size_t)i];
        }
}

int SpectrumDisplay::drainQueue (Trace trace)
{
    int total = 0;
    // Each call fills only the ring for the trace asked for, from the matching queue.
    auto& ring = trace == Trace::in ? inRing : outRing;
    // Bounded: the queue holds at most spectrumFifoCapacity samples, and the audio
    // thread cannot refill it faster than we read.
    constexpr int maxReads = StripProcessor::spectrumFifoCapacity / queueReadSize + 2;
    // Stops early when a read returns nothing.
    for (int read = 0; read < maxReads; ++read)
    {
        const int n = trace == Trace::in ? processor.readPreSpectrum (readBuffer.data(), queueReadSize)
                                         : processor.readPostSpectrum (readBuffer.data(), queueReadSize);
        if (n <= 0)
            break;
        total += n;
        for (int i = 0; i < n; ++i)
        {
            // A non-finite sample is stored as silence, so one bad value cannot poison every bin
            // of the transform.
            const float s = std::isfinite (readBuffer[(size_t)i]) ? readBuffer[(size_t)i] : 0.0f;
            ring.samples[(size_t)ring.writeIndex] = s;
            // The mask wraps the index, which needs fftSize to be a power of two. writeIndex
            // always points at the oldest sample.
            ring.writeIndex = (ring.writeIndex + 1) & (fftSize - 1);
            // Counts the zeros at the end of the ring, capped at fftSize. It reaches fftSize only
            // once the whole ring is silent.
            ring.zeroRun = s == 0.0f ? std::min (ring.zeroRun + 1, fftSize) : 0;
        }
    }
    return total;
}

double SpectrumDisplay::binPower (float levelDb) noexcept
{
    // Linear power from dB: -120 dB gives 1e-12, 0 dB gives 1.
    return std::pow (10.0, levelDb / 10.0);
}

bool SpectrumDisplay::analyse (Ring& ring, std::vector<float>& smoothed, std::vector<double>& power)
{
    // A fully silent ring skips the FFT.
    if (ring.zeroRun >= fftSize)
    {
        // Nothing but zeros in the ring: every bin's magnitude is 0, so every
        // level is the floor. The same smoothing, without the transform, until
        // it no longer changes anything.
        if (ring.restingAtFloor)
            return false;
        bool changed = false;
        for (int k = 0; k < numBins; ++k)
        {
            float& s = smoothed[(size_t)k];
            const float level = floorDb;
            const float before = s;
            // Rises at 0.4 and falls at 0.1 of the gap per tick. From -120 towards -140, the first
            // pass gives -122. The float steps finally stop changing s, which ends the decay.
            s += (level - s) * (level > s ? 0.4f : 0.1f);
            if (s != before)
            {
                power[(size_t)k] = binPower (s);
                changed = true;
            }
        }
        ring.restingAtFloor = !changed;
        return changed;
    }
    // Sound in the ring clears the resting flag, so the next silent ring decays again.
    ring.restingAtFloor = false;

    float* buffer = fftBuffer.data();
    const float* samples = ring.samples.data();
    // Reads the ring from writeIndex, oldest first, so the window lines up with the samples in
    // time order.
    for (int k = 0; k < fftSize; ++k)
        buffer[k] = samples[(ring.writeIndex + k) & (fftSize - 1)] * window[(size_t)k];
    // Clears the upper half, which the transform uses as working space.
    std::fill (buffer + fftSize, buffer + 2 * fftSize, 0.0f);

    fft.performFrequencyOnlyForwardTransform (buffer, true);
    ++transforms;

    // 1/1024 = 4/4096: with the Hann window a full-scale sine reads about 0 dB.
    for (int k = 0; k < numBins; ++k)
    {
        const float m = buffer[k] / 1024.0f;
        // A zero magnitude goes straight to the floor, avoiding log10(0).
        float level = m > 0.0f ? 20.0f * std::log10 (m) : floorDb;
        // An infinite magnitude gives +inf and is held at ceilingDb. NaN gives the floor. The
        // smoothing then stays finite.
        level = std::isnan (level) ? floorDb : std::min (ceilingDb, std::max (floorDb, level));
        float& s = smoothed[(size_t)k];
        const float before = s;
        s += (level - s) * (level > s ? 0.4f : 0.1f);
        // Power is recomputed only for bins whose smoothed level moved, which saves a pow per
        // unchanged bin.
        if (s != before)
            power[(size_t)k] = binPower (s);
    }
    // Any transform counts as a move, even when no bin changed. repaintChanges then compares
    // heights before it repaints.
    return true;
}

const std::vector<float>& SpectrumDisplay::spectrum (Trace trace) const noexcept
{
    return trace == Trace::in ? inSpectrum : outSpectrum;
}

double SpectrumDisplay::bandLevel (Trace trace, double frequency) const noexcept
{
    const auto& p = trace == Trace::in ? inPower : outPower;
    const double f = std::isfinite (frequency) && frequency > 0.0 ? frequency : 1.0;
    // Bin k covers k * binWidth Hz. The range runs from 0.944 f to 1.059 f, limited so lo is at
    // least 1, which skips the DC bin, and hi is at least lo.
    const double binWidth = sampleRate() / fftSize;
    const int lo = binIndex (f * 0.944 / binWidth, 1, numBins - 1);
    const int hi = binIndex (f * 1.059 / binWidth, lo, numBins - 1);

    double power = 0.0;
    for (int k = lo; k <= hi; ++k)
        power += p[(size_t)k];
    // Mean power over the range, so a wide range at high frequencies reads no louder than a single
    // bin.
    power /= (double)(hi - lo + 1);
    // The 1e-20 keeps log10 finite for all-zero power. The tilt adds 3 dB per doubling above 1 kHz
    // and takes it off below: +3 dB at 2 kHz, -3 dB at 500 Hz.
    return 10.0 * std::log10 (power + 1.0e-20) + 3.0 * std::log2 (f / 1000.0);
}

//==============================================================================
juce::Point<float> SpectrumDisplay::nodePosition (int node) const noexcept
{
    const auto p = plot();
    // Band nodes sit at their frequency and gain.
    if (node >= 0 && node < numBands)
        return {xOfFrequency (p, bandFreq[(size_t)node].value()), yOfGain (p, bandGain[(size_t)node].value())};

    const float x = xOfFrequency (p, node == highPassNode ? hpf.value() : lpf.value());
    // Filter nodes sit at a fixed height, 23/40 of the plot, which is the -3 dB line of yOfGain.
    // They are held 8 px inside the plot sideways, so a switched-off filter at 16 Hz or 22 kHz is
    // still reachable.
    return {std::max (p.x0 + 8.0f, std::min (p.x0 + p.pw - 8.0f, x)), p.y0 + p.ph * 23.0f / 40.0f};
}

int SpectrumDisplay::nodeAt (juce::Point<float> point) const noexcept
{
    // Bands are tested before the filter nodes. Where hit areas of 10 px radius overlap, the
    // lowest-numbered node wins.
    for (int node = 0; node < numNodes; ++node)
        if (nodePosition (node).getDistanceFrom (point) < 10.0f)
            return node;
    return -1;
}

//==============================================================================
void SpectrumDisplay::paint (juce::Graphics& g)
{
    const auto p = plot();
    const bool analogue = isAnalogue();
    const auto plotArea = juce::Rectangle<float> (p.x0, p.y0, p.pw, p.ph).toNearestInt();
    const bool hasPlot = p.pw > 0.0f && p.ph > 0.0f;

    // The frame is drawn over everything: into the background where nothing
    // moves, and over the plot together with the curves.
    backgroundKey.begin().add (analogue).add (consoleType.value()).add (channel.value());
    background.draw (g, getLocalBounds(), backgroundKey.version(),
                     [this, &p, analogue, plotArea, hasPlot] (juce::Graphics& layer)
                     {
                         paintBackground (layer, p, analogue);
                         if (hasPlot)
                             CachedLayer::excludeLayerArea (layer, plotArea);
                         drawPanelFrame (layer, getLocalBounds().toFloat(), 6.0f);
                     });

    // The spectra and curves are worked out only when the plot is being repainted.
    if (!hasPlot || !g.clipRegionIntersects (plotArea))
        return;

    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (plotArea);
        // The spectra are drawn straight onto the target, uncached, since they change every tick.
        paintSpectra (g, p);
    }

    // Everything the response and the nodes are drawn from.
    auto& key = curvesKey.begin();
    // The key covers every value paintResponse and paintNodes read: size, console, filters, bands,
    // sample rate, keying, selection, hover and drag. Any change gives a new version and a redraw
    // of the layer.
    key.add (getWidth()).add (getHeight()).add (analogue).add (consoleType.value()).add (channel.value());
    key.add (eqOn.value()).add (eqLfBell.value()).add (eqHfBell.value()).add (hpf.value()).add (lpf.value());
    for (size_t b = 0; b < (size_t)numBands; ++b)
        key.add (bandFreq[b].value()).add (bandGain[b].value()).add (bandQ[b].value());
    key.add (sampleRate()).add (processor.liveLevels.eqKeying.load()).add (selectedBand).add (hoverNode).add (dragNode);
    // The console tolerances feed the response, so they are part of the key too.
    const auto tolerances = processor.consoleTolerances();
    for (const auto* values : {tolerances.eqFreqMul.data(), tolerances.eqGainDb.data(), tolerances.eqQMul.data()})
        for (size_t i = 0; i < 8; ++i)
            key.add (values[i]);
    key.add (tolerances.filterFreqMul[0]).add (tolerances.filterFreqMul[1]);

    // Cached against the plot area only, so a partial repaint over the traces reuses the curve
    // image.
    curves.draw (g, plotArea, key.version(),
                 [this, &p, analogue] (juce::Graphics& layer)
                 {
                     paintResponse (layer, p, analogue);
                     paintNodes (layer);
                     drawPanelFrame (layer, getLocalBounds().toFloat(), 6.0f);
                 });
}

void SpectrumDisplay::paintBackground (juce::Graphics& g, const Plot& p, bool analogue)
{
    // The component is opaque, so the panel does not paint under it: the corners
    // outside the rounded glass are ours to fill, in the panel's colour.
    g.fillAll (Palette::background);
    // Drawn with the same 6 px corner radius as the frame added afterwards.
    drawDisplayBackground (g, getLocalBounds().toFloat(), 6.0f);
    paintGrid (g, p);

    g.setFont (makeHeadingFont (11.0f, 0.06f));
    g.setColour (Palette::amber);
    juce::String title ("EQ / SPECTRUM");
    if (analogue)
        title << "  -  " << consoleNames[roundLimited (consoleType.value(), 0, 2)] << " CH " << (int)std::lround (channel.value());
    g.drawText (title, juce::Rectangle<float> (10.0f, 3.0f, 260.0f, 18.0f), juce::Justification::centredLeft, false);

    drawLegend (
        g, juce::Rectangle<float> (0.0f, 3.0f, (float)getWidth() - 10.0f, 18.0f),
        {{"IN", Palette::slate}, {"OUT", Palette::aqua}, {"EQ", analogue ? Palette::gold : Palette::orange}, {"FILTER", Palette::sky}});
}

void SpectrumDisplay::paintGrid (juce::Graphics& g, const Plot& p)
{
    static const double frequencies[] = {30.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0};
    static const juce::String frequencyLabels[] = {"30", "50", "100", "200", "500", "1k", "2k", "5k", "10k"};
    static const int gains[] = {-18, -12, -6, 0, 6, 12, 18};
    static const juce::String gainLabels[] = {"-18", "-12", "-6", "0", "+6", "+12", "+18"};

    g.setFont (makeTextFont (9.5f));
    // Frequency labels sit 3 px below the plot's bottom edge.
    const int labelY = (int)(p.y0 + p.ph) + 3;
    for (size_t i = 0; i < std::size (frequencies); ++i)
    {
        // Grid lines snap to whole pixels so they stay one pixel wide.
        const int x = (int)xOfFrequency (p, frequencies[i]);
        if (p.ph > 0.0f)
        {
            g.setColour (Palette::grid);
            g.fillRect (juce::Rectangle<float> ((float)x, p.y0, 1.0f, p.ph));
        }
        g.setColour (Palette::textDim);
        g.drawText (frequencyLabels[i], juce::Rectangle<int> (x - 20, labelY, 40, 12), juce::Justification::centred, false);
    }

    for (size_t i = 0; i < std::size (gains); ++i)
    {
        const int y = (int)yOfGain (p, gains[i]);
        if (p.pw > 0.0f)
        {
            // The 0 dB line is drawn in the outline colour so it stands out from the other gain
            // lines.
            g.setColour (gains[i] == 0 ? Palette::outline : Palette::grid);
            g.fillRect (juce::Rectangle<float> (p.x0, (float)y, p.pw, 1.0f));
        }
        g.setColour (Palette::textDim);
        drawSignedText (g, gainLabels[i], juce::Rectangle<int> (0, y - 6, 26, 12).toFloat(), juce::Justification::centredRight);
    }
}

void SpectrumDisplay::paintSpectra (juce::Graphics& g, const Plot& p)
{
    inPath.clear();
    outPath.clear();
    // The output trace is a closed shape. It starts at the bottom-left corner, follows the trace,
    // and closes along the bottom for the gradient fill.
    outPath.startNewSubPath (p.x0, p.y0 + p.ph);
    const int columns = (int)p.pw;
    // Steps in 2 px columns, the same points traceHeights measures, so repaintChanges' bands match
    // what is drawn.
    for (int j = 0; j <= columns; j += 2)
    {
        const double f = 20.0 * std::pow (1000.0, clampFinite (j / (double)p.pw, 0.0, 1.0, 0.0));
        const float x = p.x0 + (float)j;
        const float yIn = yOfLevel (p, bandLevel (Trace::in, f));
        if (j == 0)
            inPath.startNewSubPath (x, yIn);
        else
            inPath.lineTo (x, yIn);
        outPath.lineTo (x, yOfLevel (p, bandLevel (Trace::out, f)));
    }
    outPath.lineTo (p.x0 + p.pw, p.y0 + p.ph);
    outPath.closeSubPath();

    // The output fill fades from the top of the plot down. The input is only a line drawn over it.
    g.setGradientFill (juce::ColourGradient (Palette::aqua.withAlpha ((juce::uint8)66), p.x0, p.y0,
                                             Palette::aqua.withAlpha ((juce::uint8)8), p.x0, p.y0 + p.ph, false));
    g.fillPath (outPath);
    g.setColour (liftedTowardsWhite (Palette::slate, 2.0 / 3.0, 217));
    strokePath (g, inPath, juce::PathStrokeType (1.3f), strokeScratch);
}

void SpectrumDisplay::paintResponse (juce::Graphics& g, const Plot& p, bool analogue)
{
    // A console set up with fixed drive and noise values, so the drawn response depends only on
    // the mode, type, channel and tolerances.
    ConsoleSettings console;
    console.analogue = analogue;
    console.consoleType = roundLimited (consoleType.value(), 0, 2);
    console.consoleDrive = 0.3f;
    console.noise = -120.0f;
    console.channel = roundLimited (channel.value(), 1, 72);
    const ConsoleTolerances tolerances = processor.consoleTolerances();

    EqSettings eq;
    eq.on = eqOn.value() > 0.5f;
    eq.lfBell = eqLfBell.value() > 0.5f;
    eq.hfBell = eqHfBell.value() > 0.5f;
    for (size_t b = 0; b < (size_t)numBands; ++b)
    {
        eq.eqFreq[b] = bandFreq[b].value();
        eq.eqGain[b] = bandGain[b].value();
        eq.eqQ[b] = bandQ[b].value();
    }

    const double sr = sampleRate();
    // The filter copy is prepared and updated on every redraw of the curves layer, at the current
    // rate.
    filters.prepare (sr);
    filters.update (hpf.value(), lpf.value(), console, tolerances);
    const bool keying = processor.liveLevels.eqKeying.load();

    eqPath.clear();
    totalPath.clear();
    areaPath.clear();
    const int columns = (int)p.pw;
    for (int j = 0; j <= columns; j += 2)
    {
        const double f = 20.0 * std::pow (1000.0, clampFinite (j / (double)p.pw, 0.0, 1.0, 0.0));
        const double e = eq.on ? eqResponseDb (sr, eq, console, tolerances, f) : 0.0;
        // While the EQ keys the dynamics, its curve is left out of the total, so the total shows
        // the filters only. The EQ curve is then drawn dashed on its own.
        const double t = filters.responseDb (f) + (keying ? 0.0 : e);
        const float x = p.x0 + (float)j;
        // Limited to -60 .. +40 dB so points stay finite, even though the plot shows only ±20 dB.
        // Anything beyond is clipped by the layer. NaN draws at 0 dB.
        const float yEq = yOfGain (p, clampFinite (e, -60.0, 40.0, 0.0));
        const float yTotal = yOfGain (p, clampFinite (t, -60.0, 40.0, 0.0));
        if (j == 0)
        {
            eqPath.startNewSubPath (x, yEq);
            totalPath.startNewSubPath (x, yTotal);
            areaPath.startNewSubPath (x, yTotal);
        }
        else
        {
            eqPath.lineTo (x, yEq);
            totalPath.lineTo (x, yTotal);
            areaPath.lineTo (x, yTotal);
        }
    }
    // The shaded area runs between the total curve and the 0 dB line.
    areaPath.lineTo (p.x0 + p.pw, yOfGain (p, 0.0));
    areaPath.lineTo (p.x0, yOfGain (p, 0.0));
    areaPath.closeSubPath();

    g.setColour (Palette::orange.withAlpha ((juce::uint8)31));
    g.fillPath (areaPath);
    g.setColour (analogue ? Palette::gold : Palette::orange);
    g.strokePath (totalPath, juce::PathStrokeType (2.0f));

    if (keying && eq.on)
    {
        const auto rose = Palette::rose.withAlpha ((juce::uint8)230);
        g.setColour (rose);
        strokeDashed (g, eqPath, 1.6f, 5.0f, 4.0f);
        g.setFont (makeTextFont (10.0f, true));
        g.drawText ("EQ -> DYNAMICS KEY", juce::Rectangle<float> (p.x0, p.y0 + 4.0f, std::max (0.0f, p.pw - 6.0f), 14.0f),
                    juce::Justification::centredRight, false);
    }
}

void SpectrumDisplay::paintNodes (juce::Graphics& g)
{
    const bool on = eqOn.value() > 0.5f;
    const auto draw = [&] (int node)
    {
        // A filter node is lit only while its filter acts: the high pass above its on threshold,
        // the low pass below its off threshold.
        if (node == highPassNode)
            drawNode (g, node, Palette::sky, false, hpf.value() > PassFilters::highPassOnAbove);
        else if (node == lowPassNode)
            drawNode (g, node, Palette::sky, false, lpf.value() < PassFilters::lowPassOffFrom);
        else
            drawNode (g, node, Palette::orange, node == selectedBand, on && std::abs (bandGain[(size_t)node].value()) > 0.01f);
    };
    // Each circle with its label, in the reverse of nodeAt's order, so that where
    // nodes overlap the one on top is the one a press takes; a node being dragged
    // goes over all of them.
    for (int node = numNodes - 1; node >= 0; --node)
        if (node != dragNode)
            draw (node);
    // Drawn last, so a dragged node stays visible above the others.
    if (dragNode >= 0 && dragNode < numNodes)
        draw (dragNode);
}

void SpectrumDisplay::drawNode (juce::Graphics& g, int node, juce::Colour colour, bool selected, bool active)
{
    const auto at = nodePosition (node);
    // A non-finite parameter value could put a node at a non-finite point. Such a node is skipped.
    if (!(std::isfinite (at.x) && std::isfinite (at.y)))
        return;
    const bool hot = node == hoverNode || node == dragNode;
    // Selected, hovered and dragged nodes are drawn with the larger 8.5 px radius. nodeLabelHeight
    // is sized for the smaller 7 px one.
    const float r = selected || hot ? 8.5f : 7.0f;
    const juce::Rectangle<float> circle (at.x - r, at.y - r, 2.0f * r, 2.0f * r);

    g.setColour (selected ? colour : Palette::face);
    g.fillEllipse (circle);
    g.setColour (colour.withAlpha ((juce::uint8) (active ? 255 : 102)));
    g.drawEllipse (circle, 1.3f);

    // Band nodes use their band label. Other nodes read HP or LP by their index.
    const char* label = node < numBands ? bandLabels[node] : node == highPassNode ? "HP" : "LP";
    g.setFont (makeTextFont (nodeLabelHeight(), true));
    g.setColour (selected ? Palette::background : active ? Palette::text : Palette::textDim);
    g.drawText (label, juce::Rectangle<float> (at.x - 10.0f, at.y - 6.0f, 20.0f, 12.0f), juce::Justification::centred, false);
}

//==============================================================================
void SpectrumDisplay::setPlain (juce::RangedAudioParameter* parameter, double plain)
{
    // Null parameters and non-finite values are ignored.
    if (parameter == nullptr || !std::isfinite (plain))
        return;
    // The parameter's own range snaps and limits the value.
    const float normalised = parameter->convertTo0to1 ((float)plain);
    if (std::isfinite (normalised))
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
}

// Opens gestures only for what a drag writes: a band's frequency and gain, or one filter
// frequency. Q gets its own gesture in mouseWheelMove.
void SpectrumDisplay::beginGestures (int node)
{
    auto begin = [] (const Bound& b)
    {
        if (b.parameter != nullptr)
            b.parameter->beginChangeGesture();
    };
    if (node >= 0 && node < numBands)
    {
        begin (bandFreq[(size_t)node]);
        begin (bandGain[(size_t)node]);
    }
    else if (node == highPassNode)
        begin (hpf);
    else if (node == lowPassNode)
        begin (lpf);
}

// Ends exactly the gestures beginGestures opened for the same node.
void SpectrumDisplay::endGestures (int node)
{
    auto end = [] (const Bound& b)
    {
        if (b.parameter != nullptr)
            b.parameter->endChangeGesture();
    };
    if (node >= 0 && node < numBands)
    {
        end (bandFreq[(size_t)node]);
        end (bandGain[(size_t)node]);
    }
    else if (node == highPassNode)
        end (hpf);
    else if (node == lowPassNode)
        end (lpf);
}

void SpectrumDisplay::mouseMove (const juce::MouseEvent& e)
{
    // Only a change of the hovered node changes the cursor and repaints, because hover changes the
    // node's radius.
    const int node = nodeAt (e.position);
    if (node == hoverNode)
        return;
    hoverNode = node;
    if (node == highPassNode || node == lowPassNode)
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else if (node >= 0)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void SpectrumDisplay::mouseDown (const juce::MouseEvent& e)
{
    // A press that was never released (the framework lost the mouse-up) closes its gestures first.
    if (dragNode >= 0)
        endGestures (dragNode);

    // A press on empty space leaves dragNode at -1, so drag and release do nothing.
    dragNode = nodeAt (e.position);
    if (dragNode < 0)
        return;

    if (dragNode < numBands)
    {
        // Selecting a band notifies the owner, and switches the EQ on if it was off, so the band
        // being dragged can be heard.
        selectedBand = dragNode;
        if (onBandSelected)
            onBandSelected (dragNode);
        if (eqOn.value() < 0.5f && eqOn.parameter != nullptr)
            eqOn.parameter->setValueNotifyingHost (1.0f);
    }
    beginGestures (dragNode);
}

void SpectrumDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragNode < 0)
        return;

    const auto p = plot();
    // x is held inside the plot, so f lies within 20 Hz .. 20 kHz before the parameter's range
    // limits it again.
    const double f = frequencyOfX (p, e.position.x);
    if (dragNode < numBands)
    {
        setPlain (bandFreq[(size_t)dragNode].parameter, f);
        // Gain is limited to ±18 dB, the grid's outer lines, while the plot itself spans ±20 dB.
        setPlain (bandGain[(size_t)dragNode].parameter, juce::jlimit (-18.0, 18.0, gainOfY (p, e.position.y)));
    }
    else if (dragNode == highPassNode)
        setPlain (hpf.parameter, f <= 21.0 ? 16.0 : f);
    else
        setPlain (lpf.parameter, f >= 19500.0 ? 22000.0 : f);
    // The curves layer's key picks up the new values, so the whole component repaints.
    repaint();
}

void SpectrumDisplay::mouseUp (const juce::MouseEvent&)
{
    if (dragNode >= 0)
        endGestures (dragNode);
    // Cleared even when no node was pressed, so a later mouseDown starts clean.
    dragNode = -1;
}

void SpectrumDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int node = nodeAt (e.position);
    juce::RangedAudioParameter* parameter = nullptr;
    // For a band only the gain returns to its default. Frequency and Q keep their values.
    if (node >= 0 && node < numBands)
        parameter = bandGain[(size_t)node].parameter;
    else if (node == highPassNode)
        parameter = hpf.parameter;
    else if (node == lowPassNode)
        parameter = lpf.parameter;
    if (parameter == nullptr)
        return;

    // Inside a press of the same node its gesture is already open.
    const bool ownGesture = dragNode != node;
    // Outside such a press, the reset is wrapped in a gesture of its own so the host records it as
    // one edit.
    if (ownGesture)
        parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getDefaultValue());
    if (ownGesture)
        parameter->endChangeGesture();
}

void SpectrumDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int node = nodeAt (e.position);
    // Over a band node the wheel sets that band's Q. Anywhere else, filter nodes included, it sets
    // the selected band's Q.
    const int band = node >= 0 && node < numBands ? node : selectedBand;
    auto* q = bandQ[(size_t)band].parameter;
    if (q == nullptr)
        return;
    // Only the wheel's direction counts: each event moves 0.04 of the normalised range, so 25
    // steps cross it all. A deltaY of 0 steps down.
    const float step = wheel.deltaY > 0.0f ? 0.04f : -0.04f;
    q->beginChangeGesture();
    // Each step is its own gesture, and is limited to the parameter's normalised range.
    q->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, q->getValue() + step));
    q->endChangeGesture();
}

} // namespace orvane
