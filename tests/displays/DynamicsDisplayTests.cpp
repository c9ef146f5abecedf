#include "AllocationCounter.h"
#include "DisplayTestAudio.h"
#include "GuiTestSupport.h"

#include "displays/DynamicsDisplay.h"
#include "look/Drawing.h"
#include "look/Palette.h"
#include "processor/ParameterIds.h"

#include <cmath>
#include <limits>

namespace orvane
{

using test::colourDistance;
using test::countPixels;
using test::isFinite;
using test::pixelAt;
using test::pointsOf;

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The two panels of a 440 x 284 display, written out from the layout rules.
const juce::Rectangle<float> transferPanel (30.0f, 24.0f, 208.0f, 244.0f);
const juce::Rectangle<float> historyPanel (250.0f, 24.0f, 182.0f, 244.0f);

float transferX (float db)
{
    return transferPanel.getX() + transferPanel.getWidth() * (juce::jlimit (-60.0f, 0.0f, db) + 60.0f) / 60.0f;
}
float transferY (float db)
{
    return transferPanel.getBottom() - transferPanel.getHeight() * (juce::jlimit (-60.0f, 6.0f, db) + 60.0f) / 66.0f;
}

MeterFrame frame (float in, float out, float gr, float gate)
{
    return MeterFrame{in, out, gr, gate};
}

class DynamicsDisplayTest : public test::GuiTest
{
protected:
    DynamicsDisplayTest() { place (display, {0, 0, 440, 284}); }

    void set (const char* id, float plain) { setPlainValue (id, plain); }

    // The history panel's pixels (at the scale) as an image of their own, to compare.
    static juce::Image historyOf (const juce::Image& image, float scale)
    {
        return image.getClippedImage ((historyPanel * scale).toNearestInt());
    }

    DynamicsDisplay display{processor};
};
} // namespace

//==============================================================================
TEST_F (DynamicsDisplayTest, TransferCurveFollowsGateAndCompressor)
{
    struct Setting
    {
        const char* id;
        float value;
    };
    struct Point
    {
        float in, out;
    };
    struct Case
    {
        const char* name;
        std::vector<Setting> settings;
        float autoMakeup;
        std::vector<Point> points;
    };
    const float mixed = 20.0f * std::log10 ((std::pow (10.0f, -0.5f) + 1.0f) / 2.0f); // -3.6 dB, not the -5 dB of a dB average
    const Case cases[] = {
        {"nothing on: unity", {}, 0.0f, {{-60.0f, -60.0f}, {-33.5f, -33.5f}, {0.0f, 0.0f}}},
        {"VCA -20 dB 4:1 hard knee",
         {{ParamId::compOn, 1}, {ParamId::compChar, 0}, {ParamId::compThr, -20}, {ParamId::compRatio, 4}, {ParamId::compKnee, 0}},
         0.0f,
         {{-60.0f, -60.0f}, {-20.0f, -20.0f}, {-10.0f, -17.5f}, {0.0f, -15.0f}}},
        {"mix 50 % with 10 dB of reduction: a linear average",
         {{ParamId::compOn, 1}, {ParamId::compThr, -20}, {ParamId::compRatio, 2}, {ParamId::compKnee, 0}, {ParamId::compMix, 50}},
         0.0f,
         {{-20.0f, -20.0f}, {0.0f, mixed}}},
        {"makeup: the knob plus the automatic part",
         {{ParamId::compOn, 1}, {ParamId::compThr, -20}, {ParamId::compRatio, 4}, {ParamId::compKnee, 0}, {ParamId::compMakeup, 6}},
         2.0f,
         {{-40.0f, -32.0f}, {0.0f, -7.0f}}},
        {"gate -45 dB, range 40 dB",
         {{ParamId::gateOn, 1}, {ParamId::gateMode, 0}, {ParamId::gateThr, -45}, {ParamId::gateRange, 40}},
         0.0f,
         {{-60.0f, -100.0f}, {-50.0f, -90.0f}, {-44.0f, -44.0f}, {0.0f, 0.0f}}},
        {"expander -45 dB, range 40 dB: 1:2 below the threshold",
         {{ParamId::gateOn, 1}, {ParamId::gateMode, 1}, {ParamId::gateThr, -45}, {ParamId::gateRange, 40}},
         0.0f,
         {{-50.0f, -55.0f}, {-60.0f, -75.0f}, {-30.0f, -30.0f}}},
        {"gate into compressor",
         {{ParamId::gateOn, 1},
          {ParamId::gateThr, -50},
          {ParamId::gateRange, 20},
          {ParamId::compOn, 1},
          {ParamId::compThr, -20},
          {ParamId::compRatio, 4},
          {ParamId::compKnee, 0}},
         0.0f,
         {{-55.0f, -75.0f}, {-30.0f, -30.0f}, {0.0f, -15.0f}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto* id : {ParamId::gateOn, ParamId::gateMode, ParamId::gateThr, ParamId::gateRange, ParamId::compOn, ParamId::compChar,
                               ParamId::compThr, ParamId::compRatio, ParamId::compKnee, ParamId::compMakeup, ParamId::compMix})
            state.getParameter (id)->setValueNotifyingHost (state.getParameter (id)->getDefaultValue());
        for (const auto& s : c.settings)
            set (s.id, s.value);
        processor.liveLevels.autoMakeupDb.store (c.autoMakeup);

        render (display);
        const auto curve = pointsOf (display.transferCurve());
        ASSERT_EQ (curve.size(), 121u);
        for (const auto& p : c.points)
        {
            EXPECT_NEAR (display.transferDb (p.in), p.out, 0.01f) << "input " << p.in;
            // The drawn point: 2 points per dB from -60 dB, the output clamped to the -60 ... +6 dB axis.
            const auto drawn = curve[(size_t)std::lround ((p.in + 60.0f) * 2.0f)];
            EXPECT_NEAR (drawn.x, transferX (p.in), 0.01f);
            EXPECT_NEAR (drawn.y, transferY (p.out), 0.01f) << "input " << p.in;
        }
    }
}

TEST_F (DynamicsDisplayTest, CurveColourAndLiveDotFollowTheModules)
{
    // Four times larger, so that the probed points lie well inside the 2 px stroke and the dots.
    const float scale = 4.0f;
    const auto t = (transferPanel * scale).toNearestInt().reduced (8);
    auto aquaPixels = [&] (const juce::Image& image)
    { return countPixels (image, t, [] (juce::Colour c) { return colourDistance (c, Palette::aqua) < 40; }); };
    const auto onTheCurve = juce::Point<float> (transferX (-30.0f), transferY (-30.0f)) * scale;

    processor.liveLevels.compKeyDb.store (-10.0f);
    processor.liveLevels.gateKeyDb.store (-25.0f);
    auto off = render (display, scale);
    save (off, "off");
    EXPECT_LT (colourDistance (pixelAt (off, onTheCurve), Palette::textDim), 8);
    EXPECT_EQ (aquaPixels (off), 0); // no dot with both off

    set (ParamId::compOn, 1.0f);
    auto on = render (display, scale);
    save (on, "compressor");
    EXPECT_LT (colourDistance (pixelAt (on, onTheCurve), Palette::text), 8);
    // The dot sits on the curve at the compressor's key level.
    const juce::Point<float> dot (transferX (-10.0f), transferY (display.transferDb (-10.0f)));
    EXPECT_LT (colourDistance (pixelAt (on, dot * scale), Palette::aqua), 4);

    // The gate alone: its key level; at -60 dB and below no dot.
    set (ParamId::compOn, 0.0f);
    set (ParamId::gateOn, 1.0f);
    auto gate = render (display, scale);
    EXPECT_LT (colourDistance (pixelAt (gate, juce::Point<float> (transferX (-25.0f), transferY (-25.0f)) * scale), Palette::aqua), 4);
    processor.liveLevels.gateKeyDb.store (-60.0f);
    EXPECT_EQ (aquaPixels (render (display, scale)), 0);
}

TEST_F (DynamicsDisplayTest, OneFrameDrawsNoTraceTwoDrawASegment)
{
    const auto empty = historyOf (render (display), 1.0f);
    display.pushFrame (frame (-6.0f, -12.0f, 10.0f, 0.0f));
    EXPECT_FALSE (test::imagesDiffer (historyOf (render (display), 1.0f), empty));

    display.pushFrame (frame (-6.0f, -12.0f, 10.0f, 0.0f));
    const auto two = render (display);
    save (two, "two frames");
    const auto history = historyOf (two, 1.0f);
    EXPECT_TRUE (test::imagesDiffer (history, empty));
    // Only at the right edge: two frames span one step of 182/599 px.
    const auto changed = [&] (int x0, int x1)
    {
        int n = 0;
        for (int y = 0; y < history.getHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                n += history.getPixelAt (x, y) != empty.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    EXPECT_GT (changed (history.getWidth() - 3, history.getWidth()), 0);
    EXPECT_EQ (changed (0, history.getWidth() - 4), 0);
}

TEST_F (DynamicsDisplayTest, GateShadingAlphaFollowsAttenuationOverRange)
{
    // Rendered 4 times larger, a frame's shading column is several pixels wide.
    const float scale = 4.0f;
    const float step = historyPanel.getWidth() / 599.0f;
    // Three frames; the middle one (the second newest) carries the attenuation, its column is x_1 - step ... x_1 + 0.5.
    const float x1 = historyPanel.getRight() - step;
    const float columnCentre = x1 + (0.5f - step) / 2.0f;
    const juce::Point<float> probe (columnCentre * scale, (historyPanel.getY() + 0.5f * historyPanel.getHeight()) * scale);

    struct Case
    {
        float attenuation, range, alpha;
    };
    const Case cases[] = {
        {40.0f, 40.0f, 0.25f}, {20.0f, 40.0f, 0.125f}, {80.0f, 40.0f, 0.25f}, {0.6f, 0.0f, 0.15f}, {0.4f, 40.0f, 0.0f}, {0.5f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attenuation) + " dB of " + juce::String (c.range));
        set (ParamId::gateRange, c.range);
        DynamicsDisplay plain (processor), shaded (processor);
        place (plain, {0, 0, 440, 284});
        place (shaded, {0, 0, 440, 284});
        for (const float a : {0.0f, 0.0f, 0.0f})
            plain.pushFrame (frame (-120.0f, -120.0f, 0.0f, a));
        for (const float a : {0.0f, c.attenuation, 0.0f})
            shaded.pushFrame (frame (-120.0f, -120.0f, 0.0f, a));

        const auto under = pixelAt (render (plain, scale), probe);
        const auto over = pixelAt (render (shaded, scale), probe);
        const auto expected = under.interpolatedWith (Palette::violet, juce::roundToInt (c.alpha * 255.0f) / 255.0f);
        EXPECT_LE (colourDistance (over, expected), 2) << over.toDisplayString (true) << " expected " << expected.toDisplayString (true);
        if (c.alpha == 0.0f)
        {
            EXPECT_EQ (over, under);
        }
        stage.removeChildComponent (&plain);
        stage.removeChildComponent (&shaded);
    }
}

TEST_F (DynamicsDisplayTest, HistoryHoldsSixSecondsAndTheNewestIsOnTheRight)
{
    // 650 frames: the first 50 have scrolled out; the newest ten are loud, all older ones silent.
    for (int i = 0; i < 640; ++i)
        display.pushFrame (frame (-120.0f, -120.0f, 0.0f, 0.0f));
    for (int i = 0; i < 10; ++i)
        display.pushFrame (frame (-120.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ (display.framesPushed(), 650u);
    const auto image = render (display);
    save (image, "newest loud");
    // The OUT area reaches the top only at the right edge (ten frames: about 3 px).
    const int top = (int)historyPanel.getY() + 3;
    const int right = (int)historyPanel.getRight();
    auto aquaish = [] (juce::Colour c) { return c.getGreen() > 70 && c.getGreen() > c.getRed() + 30; };
    EXPECT_GT (countPixels (image, {right - 3, top, 3, 20}, aquaish), 20);
    EXPECT_EQ (countPixels (image, {(int)historyPanel.getX() + 2, top, right - 5 - ((int)historyPanel.getX() + 2), 20}, aquaish), 0);
}

TEST_F (DynamicsDisplayTest, FramesFromTheProcessorsQueueDrawTheHistory)
{
    test::prepareStereo (processor, 48000.0, 480);
    set (ParamId::compOn, 1.0f);
    set (ParamId::compThr, -30.0f);
    set (ParamId::gateOn, 1.0f);
    set (ParamId::gateThr, -40.0f);
    // Two seconds of bursts: half a second of loud tone, half a second of near silence (the gate closes fully).
    auto audio = test::sine (48000.0, 220.0, 0.7f, 96000);
    for (size_t i = 0; i < audio.size(); ++i)
        if ((i / 24000) % 2 == 1)
            audio[i] *= 0.001f;
    test::runThrough (processor, audio, 480);

    const int frames = test::drainMeterFrames (processor, display);
    EXPECT_NEAR (frames, 200, 2); // one per 10 ms
    EXPECT_EQ (display.framesPushed(), (std::uint64_t)frames);
    const auto image = render (display);
    save (image, "after two seconds");
    const auto r = historyPanel.toNearestInt();
    EXPECT_GT (countPixels (image, r, [] (juce::Colour c) { return colourDistance (c, Palette::rose) < 40; }), 20); // GR trace
    // Gate shading: violet over the glass, bluer than green, redder than green, less red than blue.
    EXPECT_GT (countPixels (image, r,
                            [] (juce::Colour c)
                            { return c.getBlue() >= c.getGreen() + 20 && c.getRed() >= c.getGreen() && c.getRed() < c.getBlue(); }),
               20);
}

//==============================================================================
// Bad input.

TEST_F (DynamicsDisplayTest, NonFiniteFramesAndLevelsDrawNothingNonFinite)
{
    set (ParamId::compOn, 1.0f);
    set (ParamId::gateOn, 1.0f);
    const float bad[] = {nan, inf, -inf, 1.0e30f, -1.0e30f, 1.0e-40f};
    for (int i = 0; i < 700; ++i)
    {
        const float v = bad[i % std::size (bad)];
        display.pushFrame (frame (v, bad[(i + 1) % std::size (bad)], v, bad[(i + 2) % std::size (bad)]));
    }
    for (const float v : bad)
    {
        SCOPED_TRACE (v);
        processor.liveLevels.compKeyDb.store (v);
        processor.liveLevels.gateKeyDb.store (v);
        processor.liveLevels.compGrDb.store (v);
        processor.liveLevels.autoMakeupDb.store (v);
        const auto image = render (display, 2.0f);
        EXPECT_TRUE (image.isValid());
        EXPECT_TRUE (isFinite (display.transferCurve()));
        // An absurd makeup may give an infinite level, which the axis clamps; never a NaN.
        for (float x = -60.0f; x <= 0.0f; x += 6.0f)
            EXPECT_FALSE (std::isnan (display.transferDb (x)));
    }
}

TEST_F (DynamicsDisplayTest, ParameterValuesAtAndPastTheirEndsDrawNothingNonFinite)
{
    const char* ids[] = {ParamId::gateOn,  ParamId::gateMode,  ParamId::gateThr,  ParamId::gateRange,  ParamId::compOn, ParamId::compChar,
                         ParamId::compThr, ParamId::compRatio, ParamId::compKnee, ParamId::compMakeup, ParamId::compMix};
    for (const float normalised : {0.0f, 1.0f})
    {
        for (const auto* id : ids)
            state.getParameter (id)->setValueNotifyingHost (normalised);
        render (display);
        EXPECT_TRUE (isFinite (display.transferCurve()));
    }
    for (const float raw : {-1.0e9f, 1.0e9f, nan, inf, -inf})
    {
        SCOPED_TRACE (raw);
        for (const auto* id : ids)
            state.getRawParameterValue (id)->store (raw);
        render (display, 2.0f);
        EXPECT_TRUE (isFinite (display.transferCurve()));
    }
}

TEST_F (DynamicsDisplayTest, AxisLabelsKeepTheirMinusSignsAtEverySize)
{
    // Where each label's minus lies, from the label rules: 9 px text, the bottom
    // labels centred in (x - 12, bottom + 2, 24, 12), the left ones right-aligned in
    // (left - 24, y - 6, 20, 12); the minus is the first glyph, at the height of a
    // hyphen, and may reach a little to the left of it.
    const auto font = makeTextFont (9.0f);
    const float hyphen = textWidth (font, "-");
    const auto minusOf = [&] (const juce::String& text, juce::Rectangle<float> box, bool centred)
    {
        const float width = textWidth (font, text);
        const float left = centred ? box.getCentreX() - width / 2.0f : box.getRight() - width;
        const float baseline = box.getCentreY() + (font.getAscent() - font.getDescent()) / 2.0f;
        return juce::Rectangle<float> (left - 4.0f, baseline - 0.45f * font.getHeight(), 4.0f + hyphen, 0.4f * font.getHeight());
    };
    // Lit: at least about 55 % of the way from the glass to the dim text colour.
    const auto lit = [] (juce::Colour c) { return c.getGreen() >= 80; };

    for (const float scale : {0.5f, 0.9f, 1.0f, 2.0f})
    {
        const auto image = render (display, scale);
        for (const float level : {-48.0f, -36.0f, -24.0f, -12.0f})
        {
            const auto text = juce::String ((int)level);
            const float x = (float)(int)transferX (level), y = (float)(int)transferY (level);
            const auto bottom = minusOf (text, {x - 12.0f, (float)(int)transferPanel.getBottom() + 2.0f, 24.0f, 12.0f}, true);
            const auto left = minusOf (text, {(float)(int)transferPanel.getX() - 24.0f, y - 6.0f, 20.0f, 12.0f}, false);
            // A bar: two neighbouring lit pixels at least, where the hairline gave a faint dot.
            EXPECT_GE (test::longestRun (image, (bottom * scale).getSmallestIntegerContainer(), lit), 2) << text << " below, at " << scale;
            EXPECT_GE (test::longestRun (image, (left * scale).getSmallestIntegerContainer(), lit), 2) << text << " left, at " << scale;
        }
        if (scale == 0.9f)
            save (image, "opening-size");
    }
}

TEST_F (DynamicsDisplayTest, OddSizesPaintWithoutTrouble)
{
    for (int i = 0; i < 5; ++i)
        display.pushFrame (frame (-10.0f, -12.0f, 3.0f, 10.0f));
    set (ParamId::compOn, 1.0f);
    for (const auto size : {juce::Point<int> (1, 1), {16, 40}, {40, 30}, {100, 60}, {2000, 1000}})
    {
        SCOPED_TRACE (size.toString());
        display.setSize (size.x, size.y);
        const auto image = render (display);
        EXPECT_EQ (image.getWidth(), size.x);
        EXPECT_TRUE (isFinite (display.transferCurve()));
    }
}

TEST_F (DynamicsDisplayTest, PushingFramesDoesNotAllocate)
{
    test::ScopedAllocationCounter allocations;
    for (int i = 0; i < 1000; ++i)
        display.pushFrame (frame (-10.0f, -12.0f, 3.0f, 0.0f));
    EXPECT_EQ (allocations.count(), 0);
}

} // namespace orvane
