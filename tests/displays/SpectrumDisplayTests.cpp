#include "AllocationCounter.h"
#include "DisplayTestAudio.h"
#include "GuiTestSupport.h"

#include "displays/SpectrumDisplay.h"
#include "look/Palette.h"
#include "processor/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <map>

namespace orvane
{

using test::colourDistance;
using test::countPixels;
using test::isFinite;
using test::Mouse;
using test::pixelAt;
using test::pointsOf;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The plot of a 560 x 284 display, written out from the layout rules: (30, 22, W - 36, H - 40).
constexpr float x0 = 30.0f, y0 = 22.0f, pw = 524.0f, ph = 244.0f;

float xOf (double f)
{
    return (float)(x0 + pw * std::log (f / 20.0) / std::log (1000.0));
}
float yOfGain (double db)
{
    return (float)(y0 + ph * (20.0 - db) / 40.0);
}
double frequencyAt (float x)
{
    return 20.0 * std::pow (1000.0, (x - x0) / pw);
}
double gainAt (float y)
{
    return 20.0 - (y - y0) * 40.0 / ph;
}

// Magnitude in dB at a frequency of the ratio of two impulse responses (DFT at exactly that frequency).
double measuredDb (const std::vector<float>& response, const std::vector<float>& reference, double sampleRate, double f)
{
    const double w = 2.0 * pi * f / sampleRate;
    std::complex<double> h, r;
    std::complex<double> phasor (1.0, 0.0);
    const std::complex<double> step = std::polar (1.0, -w);
    for (size_t n = 0; n < response.size(); ++n)
    {
        if (n % 1024 == 0)
            phasor = std::polar (1.0, -w * (double)n); // no drift over long sums
        h += (double)response[n] * phasor;
        r += (double)reference[n] * phasor;
        phasor *= step;
    }
    return 20.0 * std::log10 (std::abs (h) / std::abs (r));
}

class SpectrumDisplayTest : public test::GuiTest
{
protected:
    SpectrumDisplayTest()
    {
        place (display, {0, 0, 560, 284});
        test::prepareStereo (processor, 48000.0, 512);
    }

    void set (const char* id, float plain) { setPlainValue (id, plain); }

    // Feeds a signal into both analyser queues in ticks of about 33 ms, analysing after each.
    void feedTicks (const std::vector<float>& signal, double sampleRate, int ticks)
    {
        const int perTick = (int)std::lround (sampleRate * 0.033);
        size_t position = 0;
        std::vector<float> chunk ((size_t)perTick);
        for (int t = 0; t < ticks; ++t)
        {
            for (auto& s : chunk)
            {
                s = signal[position];
                position = (position + 1) % signal.size();
            }
            test::writeToQueue (processor.preSpectrumFifo, processor.preSpectrum, chunk.data(), perTick);
            test::writeToQueue (processor.postSpectrumFifo, processor.postSpectrum, chunk.data(), perTick);
            display.updateAnalysis();
        }
    }

    juce::Point<float> node (int n) const { return display.nodePosition (n); }

    SpectrumDisplay display{processor};
};

// Counts the change gestures the host sees, per parameter index.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }
    std::map<int, int> begins, ends;
};

juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, at, now, 0, false);
}

void wheel (juce::Component& c, juce::Point<float> at, float deltaY)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    c.mouseWheelMove (eventAt (c, at), details);
}
} // namespace

//==============================================================================
// The drawn curve is the engine's response: the curve's points, read back through
// the plot's mapping, against a measurement of an impulse processed by a real
// StripProcessor (divided by one with the EQ and the pass filters off, which
// cancels the console stages around them).

struct EqCurveCase
{
    const char* name;
    int mode;        // 0 Digital, 1 Analogue
    int consoleType; // British, American, Vintage
    double sampleRate;
    int setting;
};

void PrintTo (const EqCurveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpectrumEqCurve : public SpectrumDisplayTest, public ::testing::WithParamInterface<EqCurveCase>
{
};

TEST_P (SpectrumEqCurve, DrawnCurveEqualsTheProcessedImpulse)
{
    const auto c = GetParam();
    test::prepareStereo (processor, c.sampleRate, 512);
    set (ParamId::mode, (float)c.mode);
    set (ParamId::consoleType, (float)c.consoleType);
    set (ParamId::channel, 12.0f);

    const int length = (int)c.sampleRate; // one second: every response here has died away
    std::vector<float> impulse ((size_t)length, 0.0f);
    impulse[0] = 0.001f; // quiet, so that the console's harmonics stay far below the tolerance
    const std::vector<float> silence ((size_t)(c.sampleRate / 2), 0.0f);

    set (ParamId::eqOn, 0.0f);
    set (ParamId::hpf, 16.0f);
    set (ParamId::lpf, 22000.0f);
    test::runThrough (processor, silence, 512);
    const auto reference = test::runThrough (processor, impulse, 512);

    struct Band
    {
        float freq, gain, q;
    };
    struct Setting
    {
        float hpf, lpf;
        bool lfBell, hfBell;
        Band bands[4];
    };
    const Setting settings[] = {
        {60.0f, 12000.0f, false, false, {{80.0f, 6.0f, 0.7f}, {400.0f, -4.0f, 1.5f}, {3000.0f, 5.0f, 2.0f}, {10000.0f, -3.0f, 0.7f}}},
        {120.0f, 18000.0f, true, true, {{150.0f, 8.0f, 3.0f}, {800.0f, 12.0f, 0.5f}, {5000.0f, -12.0f, 4.0f}, {15000.0f, 6.0f, 1.0f}}},
    };
    const auto& s = settings[c.setting];
    set (ParamId::eqOn, 1.0f);
    set (ParamId::hpf, s.hpf);
    set (ParamId::lpf, s.lpf);
    set (ParamId::eqLfBell, s.lfBell ? 1.0f : 0.0f);
    set (ParamId::eqHfBell, s.hfBell ? 1.0f : 0.0f);
    const char* ids[4][3] = {{ParamId::eq1Freq, ParamId::eq1Gain, ParamId::eq1Q},
                             {ParamId::eq2Freq, ParamId::eq2Gain, ParamId::eq2Q},
                             {ParamId::eq3Freq, ParamId::eq3Gain, ParamId::eq3Q},
                             {ParamId::eq4Freq, ParamId::eq4Gain, ParamId::eq4Q}};
    for (int b = 0; b < 4; ++b)
    {
        set (ids[b][0], s.bands[b].freq);
        set (ids[b][1], s.bands[b].gain);
        set (ids[b][2], s.bands[b].q);
    }
    test::runThrough (processor, silence, 512);
    const auto processed = test::runThrough (processor, impulse, 512);

    render (display);
    const auto points = pointsOf (display.responseCurve());
    ASSERT_EQ (points.size(), 263u); // every second column of 524, both ends included

    int compared = 0;
    double worst = 0.0;
    for (const auto& p : points)
    {
        const double drawn = gainAt (p.y);
        if (drawn < -20.0 || drawn > 20.0)
            continue; // outside the plot: clipped away
        const double f = frequencyAt (p.x);
        const double measured = measuredDb (processed, reference, c.sampleRate, f);
        EXPECT_NEAR (drawn, measured, 0.1) << "at " << f << " Hz";
        worst = std::max (worst, std::abs (drawn - measured));
        ++compared;
    }
    EXPECT_GT (compared, 200);
    RecordProperty ("worstErrorDb", juce::String (worst, 4).toStdString());
}

INSTANTIATE_TEST_SUITE_P (Voicings, SpectrumEqCurve,
                          ::testing::Values (EqCurveCase{"Digital44k", 0, 0, 44100.0, 0}, EqCurveCase{"Digital96k", 0, 0, 96000.0, 1},
                                             EqCurveCase{"Digital44kBells", 0, 0, 44100.0, 1}, EqCurveCase{"British44k", 1, 0, 44100.0, 0},
                                             EqCurveCase{"British96k", 1, 0, 96000.0, 1}, EqCurveCase{"American44k", 1, 1, 44100.0, 1},
                                             EqCurveCase{"American96k", 1, 1, 96000.0, 0}, EqCurveCase{"Vintage44k", 1, 2, 44100.0, 0},
                                             EqCurveCase{"Vintage96k", 1, 2, 96000.0, 1}),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (SpectrumDisplayTest, TheCurveIsPaintedWhereItsPathRuns)
{
    set (ParamId::eq3Freq, 2000.0f);
    set (ParamId::eq3Gain, 12.0f);
    set (ParamId::eq3Q, 0.7f);
    const auto image = render (display);
    save (image, "digital");

    // Columns away from every node: the curve's stroke is there in orange, and only there.
    const auto points = pointsOf (display.responseCurve());
    for (const size_t i : {30u, 100u, 215u, 240u})
    {
        const auto p = points[i];
        const auto at = pixelAt (image, p);
        EXPECT_LT (colourDistance (at, Palette::orange), 60) << "column " << p.x << " row " << p.y << ": " << at.toDisplayString (true);
        EXPECT_GT (colourDistance (pixelAt (image, p.translated (0.0f, 6.0f)), Palette::orange), 100);
        EXPECT_GT (colourDistance (pixelAt (image, p.translated (0.0f, -6.0f)), Palette::orange), 100);
    }

    // In Analogue mode the same curve is gold.
    set (ParamId::mode, 1.0f);
    const auto analogue = render (display);
    save (analogue, "analogue");
    const auto p = pointsOf (display.responseCurve())[100];
    EXPECT_LT (colourDistance (pixelAt (analogue, p), Palette::gold), 40) << pixelAt (analogue, p).toDisplayString (true);
}

TEST_F (SpectrumDisplayTest, EqKeyingTheDynamicsLeavesOnlyThePassFiltersInTheTotal)
{
    set (ParamId::hpf, 100.0f);
    set (ParamId::eq2Freq, 1000.0f);
    set (ParamId::eq2Gain, 10.0f);
    processor.liveLevels.eqKeying.store (true);

    auto roseCount = [] (const juce::Image& image)
    {
        return countPixels (image, {(int)x0, (int)y0, (int)pw, (int)ph},
                            [] (juce::Colour c) { return colourDistance (c, Palette::rose) < 50; });
    };

    const auto keyed = render (display);
    save (keyed, "keyed");
    const auto total = pointsOf (display.responseCurve());
    const auto eq = pointsOf (display.eqCurve());
    ASSERT_EQ (total.size(), eq.size());
    // At 1 kHz the total is the high-pass alone (about 0 dB) and the EQ's curve shows the boost.
    const size_t at1k = (size_t)std::lround ((xOf (1000.0) - x0) / 2.0f);
    EXPECT_NEAR (gainAt (total[at1k].y), 0.0, 0.1);
    EXPECT_NEAR (gainAt (eq[at1k].y), 10.0, 0.5);
    EXPECT_GT (roseCount (keyed), 100); // the dashed curve and the note

    set (ParamId::eqOn, 0.0f);
    const auto eqOff = render (display);
    EXPECT_EQ (roseCount (eqOff), 0);

    set (ParamId::eqOn, 1.0f);
    processor.liveLevels.eqKeying.store (false);
    render (display);
    EXPECT_NEAR (gainAt (pointsOf (display.responseCurve())[at1k].y), 10.0, 0.5);
}

//==============================================================================
TEST_F (SpectrumDisplayTest, FullScaleSineSettlesAtZeroDbInItsPeakBin)
{
    const double sr = 48000.0;
    struct Case
    {
        double frequency;
        float tolerance;
    };
    // On a bin centre window gain and scale cancel exactly; between bins the Hann window loses up to 1.42 dB.
    for (const Case c : {Case{85.0 * sr / 4096.0, 0.05f}, Case{1000.0, 1.5f}, Case{5000.0, 1.5f}})
    {
        SCOPED_TRACE (c.frequency);
        feedTicks (test::sine (sr, c.frequency, 1.0f, 64000), sr, 40);
        const auto& s = display.spectrum (SpectrumDisplay::Trace::out);
        const auto peak = std::max_element (s.begin(), s.end());
        EXPECT_EQ ((int)(peak - s.begin()), (int)std::lround (c.frequency * 4096.0 / sr));
        EXPECT_NEAR (*peak, 0.0f, c.tolerance);
        EXPECT_LE (*peak, 0.05f);
        // The plotted point is lower: the band average spreads the power over a sixth of an octave.
        const double plotted = display.bandLevel (SpectrumDisplay::Trace::out, c.frequency) - 3.0 * std::log2 (c.frequency / 1000.0);
        EXPECT_LT (plotted, -1.0);
        EXPECT_GT (plotted, -25.0);
    }
}

TEST_F (SpectrumDisplayTest, PinkNoiseDrawsARoughlyFlatLine)
{
    // Pink noise by the usual parallel-filter recipe, accurate to a fraction of a dB across the audio band.
    juce::Random random (42);
    std::vector<float> pink (48000 * 4);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& v : pink)
    {
        const double white = random.nextFloat() * 2.0 - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        v = (float)((b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362) * 0.05);
        b6 = white * 0.115926;
    }
    feedTicks (pink, 48000.0, 120);

    // Least-squares slope over octaves 100 Hz ... 16 kHz: flat, where the untilted spectrum falls 3 dB per octave.
    std::vector<double> octaves, levels;
    for (double f = 100.0; f <= 16000.0; f *= std::pow (2.0, 1.0 / 6.0))
    {
        octaves.push_back (std::log2 (f / 1000.0));
        levels.push_back (display.bandLevel (SpectrumDisplay::Trace::in, f));
    }
    const double n = (double)octaves.size();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < octaves.size(); ++i)
    {
        sx += octaves[i];
        sy += levels[i];
        sxx += octaves[i] * octaves[i];
        sxy += octaves[i] * levels[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double mean = sy / n;
    EXPECT_NEAR (slope, 0.0, 0.5);
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR (levels[i], mean, 4.0) << "at " << std::exp2 (octaves[i]) * 1000.0 << " Hz";
}

TEST_F (SpectrumDisplayTest, SilenceStaysFiniteAndBelowTheFloor)
{
    feedTicks (std::vector<float> (4096, 0.0f), 48000.0, 60);
    for (const auto trace : {SpectrumDisplay::Trace::in, SpectrumDisplay::Trace::out})
    {
        for (const float v : display.spectrum (trace))
        {
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_GE (v, -140.0f);
            ASSERT_LT (v, -120.0f);
        }
        for (double f = 20.0; f <= 20000.0; f *= 1.1)
        {
            const double level = display.bandLevel (trace, f);
            ASSERT_TRUE (std::isfinite (level));
            ASSERT_LT (level, -96.0) << f;
        }
    }
}

TEST_F (SpectrumDisplayTest, AnEmptyQueueLeavesTheSpectrumUnchanged)
{
    feedTicks (test::sine (48000.0, 440.0, 0.5f, 48000), 48000.0, 3); // still rising towards its level
    const auto in = display.spectrum (SpectrumDisplay::Trace::in);
    const auto out = display.spectrum (SpectrumDisplay::Trace::out);
    for (int tick = 0; tick < 5; ++tick)
        display.updateAnalysis();
    EXPECT_EQ (display.spectrum (SpectrumDisplay::Trace::in), in);
    EXPECT_EQ (display.spectrum (SpectrumDisplay::Trace::out), out);

    // One queue fed, the other empty: only the fed one moves.
    const auto more = test::sine (48000.0, 440.0, 0.5f, 1600);
    test::writeToQueue (processor.postSpectrumFifo, processor.postSpectrum, more.data(), (int)more.size());
    display.updateAnalysis();
    EXPECT_EQ (display.spectrum (SpectrumDisplay::Trace::in), in);
    EXPECT_NE (display.spectrum (SpectrumDisplay::Trace::out), out);
}

TEST_F (SpectrumDisplayTest, SampleRatesBelow8kHzAreTreatedAs8kHz)
{
    feedTicks (test::sine (8000.0, 1000.0, 0.5f, 8000), 8000.0, 20);
    set (ParamId::hpf, 200.0f);
    set (ParamId::eq2Gain, 9.0f);

    processor.currentSampleRate.store (8000.0);
    const auto reference = render (display);
    std::vector<double> levels;
    for (const double f : {50.0, 500.0, 1000.0, 3000.0})
        levels.push_back (display.bandLevel (SpectrumDisplay::Trace::in, f));

    for (const double rate : {4000.0, 1.0, 0.0, -48000.0, (double)nan})
    {
        SCOPED_TRACE (rate);
        processor.currentSampleRate.store (rate);
        EXPECT_FALSE (test::imagesDiffer (render (display), reference));
        size_t i = 0;
        for (const double f : {50.0, 500.0, 1000.0, 3000.0})
            EXPECT_EQ (display.bandLevel (SpectrumDisplay::Trace::in, f), levels[i++]);
    }
}

TEST_F (SpectrumDisplayTest, ATickAnalysesWithoutAllocating)
{
    const auto signal = test::sine (48000.0, 1000.0, 0.5f, 1600);
    feedTicks (signal, 48000.0, 2);
    test::writeToQueue (processor.preSpectrumFifo, processor.preSpectrum, signal.data(), (int)signal.size());
    test::writeToQueue (processor.postSpectrumFifo, processor.postSpectrum, signal.data(), (int)signal.size());
    test::ScopedAllocationCounter allocations;
    display.updateAnalysis();
    EXPECT_EQ (allocations.count(), 0);
}

//==============================================================================
// Nodes, through synthesised mouse events on the display bound to the processor.

TEST_F (SpectrumDisplayTest, NodesSitWhereTheirParametersPutThem)
{
    set (ParamId::eq1Freq, 100.0f);
    set (ParamId::eq1Gain, 6.0f);
    set (ParamId::eq4Freq, 8000.0f);
    set (ParamId::eq4Gain, -12.0f);
    set (ParamId::hpf, 80.0f);
    set (ParamId::lpf, 22000.0f);
    const float minus3Db = y0 + ph * 23.0f / 40.0f;

    struct Case
    {
        int node;
        juce::Point<float> expected;
    };
    const Case cases[] = {
        {0, {xOf (100.0), yOfGain (6.0)}}, {1, {xOf (400.0), yOfGain (0.0)}}, {3, {xOf (8000.0), yOfGain (-12.0)}},
        {4, {xOf (80.0), minus3Db}},       {5, {x0 + pw - 8.0f, minus3Db}}, // 22 kHz lies right of the plot: held 8 px inside
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (node (c.node).x, c.expected.x, 0.01f) << c.node;
        EXPECT_NEAR (node (c.node).y, c.expected.y, 0.01f) << c.node;
    }
    set (ParamId::hpf, 16.0f);
    EXPECT_NEAR (node (4).x, x0 + 8.0f, 0.01f);
}

TEST_F (SpectrumDisplayTest, HighPassDraggedFarLeftSwitchesOffAndItsNodeGoesDim)
{
    set (ParamId::hpf, 120.0f);
    const float scale = 4.0f;
    auto skyRingPixels = [&] (const juce::Image& image)
    {
        const auto at = node (4) * scale;
        const auto box = juce::Rectangle<float> (at.x - 12 * scale, at.y - 12 * scale, 24 * scale, 24 * scale).toNearestInt();
        return countPixels (image, box, [] (juce::Colour c) { return colourDistance (c, Palette::sky) < 24; });
    };
    EXPECT_GT (skyRingPixels (render (display, scale)), 50);

    Mouse::dragBy (display, node (4), {-1000.0f, 0.0f});
    EXPECT_EQ (plainValue (ParamId::hpf), 16.0f);
    const auto off = render (display, scale);
    save (off, "off");
    EXPECT_EQ (skyRingPixels (off), 0); // outline at alpha 102 only

    // A drag that ends inside the plot sets that frequency (to the parameter's 1 Hz steps).
    Mouse::dragBy (display, node (4), {xOf (250.0) - node (4).x, 0.0f});
    EXPECT_NEAR (plainValue (ParamId::hpf), 250.0f, 0.5f);
    EXPECT_EQ (plainValue (ParamId::hpf), std::round (plainValue (ParamId::hpf)));
}

TEST_F (SpectrumDisplayTest, LowPassDraggedBeyond19k5SwitchesOff)
{
    set (ParamId::lpf, 8000.0f);
    Mouse::dragBy (display, node (5), {xOf (15000.0) - node (5).x, 30.0f});
    EXPECT_NEAR (plainValue (ParamId::lpf), 15000.0f, 10.0f);
    Mouse::dragBy (display, node (5), {xOf (19700.0) - node (5).x, 0.0f});
    EXPECT_EQ (plainValue (ParamId::lpf), 22000.0f);
}

TEST_F (SpectrumDisplayTest, DraggingABandSetsItsFrequencyAndGain)
{
    GestureCounter gestures;
    processor.addListener (&gestures);
    int selected = -1;
    display.onBandSelected = [&] (int band) { selected = band; };

    Mouse::dragBy (display, node (2), juce::Point<float> (xOf (4000.0), yOfGain (-6.0)) - node (2));
    EXPECT_EQ (selected, 2);
    EXPECT_EQ (display.getSelectedBand(), 2);
    EXPECT_NEAR (plainValue (ParamId::eq3Freq), 4000.0f, 1.0f);
    EXPECT_NEAR (plainValue (ParamId::eq3Gain), -6.0f, 0.1f);

    // Above the plot the gain stops at +18 dB, the band's own limit.
    Mouse::dragBy (display, node (2), {0.0f, -500.0f});
    EXPECT_EQ (plainValue (ParamId::eq3Gain), 18.0f);

    const int freqIndex = ParamIndex::eq3Freq, gainIndex = ParamIndex::eq3Gain;
    EXPECT_EQ (gestures.begins[freqIndex], 2);
    EXPECT_EQ (gestures.ends[freqIndex], 2);
    EXPECT_EQ (gestures.begins[gainIndex], 2);
    EXPECT_EQ (gestures.ends[gainIndex], 2);
    processor.removeListener (&gestures);
}

TEST_F (SpectrumDisplayTest, PressingABandWithTheEqOffSwitchesItOn)
{
    set (ParamId::eqOn, 0.0f);
    Mouse::click (display, node (3));
    EXPECT_EQ (plainValue (ParamId::eqOn), 1.0f);
    EXPECT_EQ (display.getSelectedBand(), 3);

    // Pressing HP or LP does not.
    set (ParamId::eqOn, 0.0f);
    set (ParamId::hpf, 100.0f);
    Mouse::click (display, node (4));
    EXPECT_EQ (plainValue (ParamId::eqOn), 0.0f);
    EXPECT_EQ (display.getSelectedBand(), 3);
}

TEST_F (SpectrumDisplayTest, WheelChangesTheQOfTheBandUnderTheMouseOrElseTheSelectedOne)
{
    const juce::Point<float> empty (x0 + 20.0f, y0 + 10.0f);
    ASSERT_EQ (display.nodeAt (empty), -1);
    EXPECT_EQ (display.getSelectedBand(), 1); // band 1 (LMF) at first

    const float q2 = normalisedValue (ParamId::eq2Q);
    wheel (display, empty, 0.5f);
    EXPECT_NEAR (normalisedValue (ParamId::eq2Q), q2 + 0.04f, 0.002f);
    wheel (display, empty, -0.1f);
    wheel (display, empty, -0.1f);
    EXPECT_NEAR (normalisedValue (ParamId::eq2Q), q2 - 0.04f, 0.002f);

    // Over a band: that band, whichever is selected.
    const float q1 = normalisedValue (ParamId::eq1Q);
    wheel (display, node (0), 1.0f);
    EXPECT_NEAR (normalisedValue (ParamId::eq1Q), q1 + 0.04f, 0.002f);
    EXPECT_EQ (display.getSelectedBand(), 1);

    // Over HP: the selected band; and Q stays inside its range at the ends.
    set (ParamId::hpf, 100.0f);
    set (ParamId::eq2Q, 6.0f);
    wheel (display, node (4), 1.0f);
    EXPECT_EQ (plainValue (ParamId::eq2Q), 6.0f);
    set (ParamId::eq2Q, 0.3f);
    wheel (display, node (4), -1.0f);
    EXPECT_EQ (plainValue (ParamId::eq2Q), 0.3f);
}

TEST_F (SpectrumDisplayTest, OverlappingNodesPickTheLowerBand)
{
    set (ParamId::eq2Freq, 1000.0f);
    set (ParamId::eq3Freq, 1000.0f);
    ASSERT_EQ (node (1), node (2));
    EXPECT_EQ (display.nodeAt (node (2)), 1);
    Mouse::dragBy (display, node (2), {0.0f, -30.0f});
    EXPECT_EQ (display.getSelectedBand(), 1);
    EXPECT_GT (plainValue (ParamId::eq2Gain), 3.0f);
    EXPECT_EQ (plainValue (ParamId::eq3Gain), 0.0f);

    // A band over the HP node wins too: dragging moves the band, not the filter.
    set (ParamId::hpf, 100.0f);
    set (ParamId::eq1Freq, 100.0f);
    set (ParamId::eq1Gain, -3.0f);
    const auto hp = node (4);
    EXPECT_EQ (display.nodeAt (hp), 0);
    Mouse::dragBy (display, hp, {40.0f, 0.0f});
    EXPECT_EQ (plainValue (ParamId::hpf), 100.0f);
    EXPECT_GT (plainValue (ParamId::eq1Freq), 120.0f);
}

// Whether a pixel holds a good part of a lit label's ink: the label's light text
// has all three channels high, which the orange and sky outlines, the node's face
// and the glass behind it (each with one channel low), and their blends, do not.
bool isLabelInk (juce::Colour c)
{
    return std::min ({c.getRed(), c.getGreen(), c.getBlue()}) > 110;
}

// Pixels of a node's label that lie beyond the inner edge of its circle's outline
// (1.3 px wide at r = 7), as the image shows them at the scale.
int labelPixelsOutsideTheCircle (const juce::Image& image, juce::Point<float> centre, float scale)
{
    const auto at = centre * scale;
    const float inner = (7.0f - 0.65f) * scale;
    int outside = 0;
    const auto box = juce::Rectangle<float> (at.x - 14.0f * scale, at.y - 14.0f * scale, 28.0f * scale, 28.0f * scale).toNearestInt();
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (isLabelInk (pixelAt (image, x, y)) && at.getDistanceFrom ({(float)x + 0.5f, (float)y + 0.5f}) > inner)
                ++outside;
    return outside;
}

TEST_F (SpectrumDisplayTest, NodeLabelsStayInsideTheirCirclesAtEveryScale)
{
    // Six nodes apart and lit (band 1, selected, is filled and labelled in the
    // background colour; its circle is the larger one). The two shelves lift the
    // curve well above HP and LP, so that it does not cross their sky outlines
    // (orange over sky mixes into a light grey that reads as ink).
    set (ParamId::eq1Freq, 600.0f);
    set (ParamId::eq1Gain, 9.0f);
    set (ParamId::eq2Freq, 2000.0f);
    set (ParamId::eq2Gain, 12.0f);
    set (ParamId::eq3Freq, 12000.0f);
    set (ParamId::eq3Gain, -6.0f);
    set (ParamId::eq4Freq, 1500.0f);
    set (ParamId::eq4Gain, 9.0f);
    set (ParamId::hpf, 120.0f);
    set (ParamId::lpf, 5000.0f);

    for (const float scale : {0.5f, 0.9f, 1.0f, 1.5f, 2.0f})
    {
        const auto image = render (display, scale);
        for (const int n : {0, 2, 3, 4, 5})
        {
            EXPECT_EQ (labelPixelsOutsideTheCircle (image, node (n), scale), 0) << "node " << n << " at " << scale;
            const auto at = node (n) * scale;
            const auto disc = juce::Rectangle<float> (at.x - 4.0f * scale, at.y - 3.0f * scale, 8.0f * scale, 6.0f * scale);
            EXPECT_GT (countPixels (image, disc.toNearestInt(), isLabelInk), 0) << "node " << n << " at " << scale << ": no label";
        }
        if (scale == 0.9f)
            save (image, "opening-size");
    }
}

TEST_F (SpectrumDisplayTest, OverlappingNodesShowTheNodeAPressTakesOnTopWithItsOwnLabel)
{
    // Band 3 selected (filled orange), band 2 over it a little to the left: where
    // both circles cover a point, a press takes band 2, so band 2 (its face) shows there.
    Mouse::click (display, node (3));
    ASSERT_EQ (display.getSelectedBand(), 3);
    set (ParamId::eq3Freq, 6000.0f);
    set (ParamId::eq3Gain, 6.0f);
    set (ParamId::eq4Freq, (float)frequencyAt (xOf (6000.0) + 6.0f));
    set (ParamId::eq4Gain, 6.0f);
    const auto shared = [this] { return (node (2) + node (3)) * 0.5f + juce::Point<float> (0.0f, 3.8f); }; // in both, below the labels
    ASSERT_EQ (display.nodeAt (shared()), 2);

    for (const float scale : {0.9f, 2.0f})
    {
        auto image = render (display, scale);
        EXPECT_LT (colourDistance (pixelAt (image, shared() * scale), Palette::face), 12) << scale;
        // Band 2's label lies inside band 2's circle only.
        EXPECT_EQ (labelPixelsOutsideTheCircle (image, node (2), scale), 0) << scale;
    }

    // A node held by a drag goes over every other one while it moves.
    const auto from = node (3) + juce::Point<float> (5.0f, 0.0f), to = node (2) + juce::Point<float> (2.0f, 0.0f);
    ASSERT_EQ (display.nodeAt (from), 3);
    Mouse::down (display, from);
    Mouse::drag (display, from, to);
    ASSERT_EQ (display.nodeAt (shared()), 2);
    ASSERT_EQ (display.getSelectedBand(), 3);
    EXPECT_LT (colourDistance (pixelAt (render (display), shared()), Palette::orange), 12);
    Mouse::up (display, from, to);
    EXPECT_LT (colourDistance (pixelAt (render (display), shared()), Palette::face), 12);
}

TEST_F (SpectrumDisplayTest, DoubleClickResetsGainAndSwitchesFiltersOff)
{
    set (ParamId::eq2Gain, 7.5f);
    set (ParamId::hpf, 200.0f);
    set (ParamId::lpf, 5000.0f);
    Mouse::doubleClick (display, node (1));
    EXPECT_EQ (plainValue (ParamId::eq2Gain), 0.0f);
    Mouse::doubleClick (display, node (4));
    EXPECT_EQ (plainValue (ParamId::hpf), 16.0f);
    Mouse::doubleClick (display, node (5));
    EXPECT_EQ (plainValue (ParamId::lpf), 22000.0f);
}

TEST_F (SpectrumDisplayTest, HoverEnlargesANodeAndLeavingRestoresIt)
{
    set (ParamId::eq1Gain, 6.0f);
    const auto before = render (display);
    display.mouseMove (eventAt (display, node (0)));
    EXPECT_EQ (display.getHoverNode(), 0);
    EXPECT_EQ (display.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    EXPECT_TRUE (test::imagesDiffer (render (display), before));
    set (ParamId::hpf, 300.0f);
    display.mouseMove (eventAt (display, node (4)));
    EXPECT_EQ (display.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    set (ParamId::hpf, 16.0f);
    display.mouseMove (eventAt (display, {x0 + 200.0f, y0 + 5.0f}));
    EXPECT_EQ (display.getHoverNode(), -1);
    EXPECT_EQ (display.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

//==============================================================================
// Bad input.

TEST_F (SpectrumDisplayTest, QueuesOfNonFiniteAndDenormalSamplesDrawNothingNonFinite)
{
    std::vector<float> bad (StripProcessor::spectrumFifoCapacity - 1);
    const float values[] = {nan, inf, -inf, 1.0e-40f, -1.0e-42f, 3.0e38f, -3.0e38f, 0.0f};
    for (size_t i = 0; i < bad.size(); ++i)
        bad[i] = values[i % std::size (values)];
    for (int tick = 0; tick < 3; ++tick)
    {
        test::writeToQueue (processor.preSpectrumFifo, processor.preSpectrum, bad.data(), (int)bad.size());
        test::writeToQueue (processor.postSpectrumFifo, processor.postSpectrum, bad.data(), (int)bad.size());
        display.updateAnalysis();
    }
    for (const auto trace : {SpectrumDisplay::Trace::in, SpectrumDisplay::Trace::out})
        for (const float v : display.spectrum (trace))
            ASSERT_TRUE (std::isfinite (v));
    render (display, 2.0f);
    EXPECT_TRUE (isFinite (display.responseCurve()));
    EXPECT_TRUE (isFinite (display.eqCurve()));
    for (double f = 20.0; f <= 20000.0; f *= 1.5)
        EXPECT_TRUE (std::isfinite (display.bandLevel (SpectrumDisplay::Trace::out, f)));

    // And the analyser recovers: a clean sine reads right again.
    feedTicks (test::sine (48000.0, 85.0 * 48000.0 / 4096.0, 1.0f, 160000), 48000.0, 100);
    EXPECT_NEAR (display.spectrum (SpectrumDisplay::Trace::in)[85], 0.0f, 0.1f);
}

TEST_F (SpectrumDisplayTest, AbsurdSampleRatesDrawNothingNonFinite)
{
    set (ParamId::hpf, 300.0f);
    set (ParamId::lpf, 3000.0f);
    set (ParamId::eq1Gain, 12.0f);
    set (ParamId::eq4Gain, -12.0f);
    set (ParamId::mode, 1.0f);
    for (const double rate : {0.0, 1.0e9, (double)inf, 8000.0, 384000.0})
    {
        SCOPED_TRACE (rate);
        processor.currentSampleRate.store (rate);
        feedTicks (test::sine (48000.0, 1000.0, 0.5f, 4800), 48000.0, 2);
        render (display);
        EXPECT_TRUE (isFinite (display.responseCurve()));
        EXPECT_TRUE (isFinite (display.eqCurve()));
        for (double f = 20.0; f <= 20000.0; f *= 1.5)
            EXPECT_TRUE (std::isfinite (display.bandLevel (SpectrumDisplay::Trace::in, f)));
    }
}

TEST_F (SpectrumDisplayTest, ParameterValuesAtAndPastTheirEndsDrawNothingNonFinite)
{
    const char* ids[] = {ParamId::mode,    ParamId::consoleType, ParamId::channel,  ParamId::hpf,     ParamId::lpf,
                         ParamId::eqOn,    ParamId::eqLfBell,    ParamId::eqHfBell, ParamId::eq1Freq, ParamId::eq1Gain,
                         ParamId::eq1Q,    ParamId::eq2Freq,     ParamId::eq2Gain,  ParamId::eq2Q,    ParamId::eq3Freq,
                         ParamId::eq3Gain, ParamId::eq3Q,        ParamId::eq4Freq,  ParamId::eq4Gain, ParamId::eq4Q};
    // The host's ends of every range, then raw values no parameter should ever hold.
    for (const float normalised : {0.0f, 1.0f})
    {
        for (const auto* id : ids)
            state.getParameter (id)->setValueNotifyingHost (normalised);
        render (display);
        EXPECT_TRUE (isFinite (display.responseCurve())) << normalised;
        for (int n = 0; n < SpectrumDisplay::numNodes; ++n)
            EXPECT_TRUE (std::isfinite (node (n).x) && std::isfinite (node (n).y));
    }
    for (const float raw : {-1.0e9f, 1.0e9f, nan, inf, -inf})
    {
        SCOPED_TRACE (raw);
        for (const auto* id : ids)
            state.getRawParameterValue (id)->store (raw);
        render (display, 2.0f);
        EXPECT_TRUE (isFinite (display.responseCurve()));
        EXPECT_TRUE (isFinite (display.eqCurve()));
        for (int n = 0; n < SpectrumDisplay::numNodes; ++n)
            EXPECT_TRUE (std::isfinite (node (n).x) && std::isfinite (node (n).y)) << n;
    }
}

TEST_F (SpectrumDisplayTest, DragsFarOutsideKeepEveryParameterInRange)
{
    const juce::Point<float> far[] = {{-1.0e6f, -1.0e6f}, {1.0e6f, 1.0e6f}, {-1.0e6f, 1.0e6f}, {1.0e6f, -1.0e6f}};
    set (ParamId::hpf, 100.0f);
    set (ParamId::lpf, 5000.0f);
    for (int n = 0; n < SpectrumDisplay::numNodes; ++n)
    {
        for (const auto& to : far)
        {
            const auto from = node (n);
            if (display.nodeAt (from) != n)
                continue; // covered by a band after an earlier drag
            Mouse::down (display, from);
            Mouse::drag (display, from, to);
            Mouse::up (display, from, to);
        }
    }
    for (const auto* id : {ParamId::hpf, ParamId::lpf, ParamId::eq1Freq, ParamId::eq1Gain, ParamId::eq2Freq, ParamId::eq2Gain,
                           ParamId::eq3Freq, ParamId::eq3Gain, ParamId::eq4Freq, ParamId::eq4Gain})
    {
        const auto& range = state.getParameter (id)->getNormalisableRange();
        const float v = plainValue (id);
        EXPECT_TRUE (std::isfinite (v)) << id;
        EXPECT_GE (v, range.start) << id;
        EXPECT_LE (v, range.end) << id;
    }
    // The last drags went to the far right and above: the bands' gains are at +18 dB.
    EXPECT_EQ (plainValue (ParamId::eq1Gain), 18.0f);

    // A display with no size takes presses and drags without a node under them.
    display.setBounds (0, 0, 0, 0);
    Mouse::dragBy (display, {0.0f, 0.0f}, {1.0e6f, 1.0e6f});
    render (display);
    EXPECT_TRUE (std::isfinite (plainValue (ParamId::hpf)));
}

} // namespace orvane
