#include "GuiTestSupport.h"

#include "look/BandStrip.h"
#include "look/Choice.h"
#include "look/Knob.h"
#include "look/LayoutGrid.h"
#include "look/Palette.h"
#include "look/ParamPill.h"
#include "look/PillButton.h"
#include "look/PowerButton.h"
#include "look/Section.h"

#include <climits>
#include <cmath>

namespace orvane
{

using test::colourDistance;
using test::countPixels;
using test::GuiTest;
using test::hueDistance;
using test::isClearOutside;
using test::Mouse;
using test::pixelAt;

namespace
{
constexpr float piF = juce::MathConstants<float>::pi;

// A pixel of the accent's lit value arc: its hue, nearly opaque and bright.
bool isLitAccent (juce::Colour p, juce::Colour accent)
{
    return p.getAlpha() > 200 && hueDistance (p, accent) < 0.03f && p.getBrightness() > 0.6f;
}

// The point of a knob's value arc at an angle (clockwise from 12 o'clock), in
// the knob's pixels: the arc's radius follows from the slider's side.
juce::Point<float> arcPoint (Knob& knob, float angle)
{
    const auto slider = knob.getSlider().getBounds().toFloat();
    const float o = (slider.getWidth() - 2.0f) / 2.0f;
    const float t = juce::jmax (0.1f * o, 2.5f);
    const float k = juce::jmax (0.075f * o, 2.0f);
    const float rho = o - 1.6f * t - k / 2.0f - 1.5f;
    return slider.getCentre() + juce::Point<float> (rho * std::sin (angle), -rho * std::cos (angle));
}

// Columns and rows that hold pixels of a colour family in an area.
juce::Rectangle<int> extentOf (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    if (left > right)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

bool isAmberText (juce::Colour p)
{
    return p.getAlpha() > 60 && hueDistance (p, Palette::amber) < 0.05f;
}

// How often the brightness down a column turns from rising to falling or back:
// a smooth shade turns at most once or twice, the grain's streaks all the time.
int turns (const juce::Image& image, int x, int y0, int y1)
{
    int count = 0, lastSign = 0;
    for (int y = y0; y + 1 < y1; ++y)
    {
        const int step = (int)image.getPixelAt (x, y + 1).getGreen() - (int)image.getPixelAt (x, y).getGreen();
        const int sign = (step > 0) - (step < 0);
        if (sign != 0 && lastSign != 0 && sign != lastSign)
            ++count;
        if (sign != 0)
            lastSign = sign;
    }
    return count;
}

// Records what a component asks to have repainted (the framework tells a
// component's cached image about every repaint request).
struct RepaintProbe : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        whole = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}
    bool covers (juce::Rectangle<int> area) const { return whole || areas.containsRectangle (area); }
    void clear()
    {
        whole = false;
        areas.clear();
    }
    bool whole = false;
    juce::RectangleList<int> areas;
};

// Listens to a parameter's host gestures.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int begins = 0, ends = 0;
};
} // namespace

//==============================================================================
class KnobTest : public GuiTest
{
};

TEST_F (KnobTest, SliderSquareFollowsTheLayoutRule)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> slider;
    };
    const Case cases[] = {
        {91, 83, {23, 15, 44, 44}},                              // a gate knob cell
        {66, 143, {4, 38, 58, 58}},                              // an output knob cell
        {112, 100, {25, 15, 61, 61}},                            // an input knob cell
        {200, 300, {68, 113, 64, 64}}, {80, 39, {40, 15, 0, 0}}, // too short: only the texts
        {30, 20, {15, 15, 0, 0}},
    };
    for (const auto& c : cases)
    {
        Knob knob (state, "gateThr", "Thresh", Palette::orange, false);
        place (knob, {0, 0, c.w, c.h});
        EXPECT_EQ (knob.getSlider().getBounds(), c.slider) << c.w << " x " << c.h;
    }
}

TEST_F (KnobTest, IsBoundToItsParameter)
{
    Knob knob (state, "compThr", "Thresh", Palette::orange, false);
    place (knob, {0, 0, 91, 83});
    ASSERT_TRUE (knob.isBound());
    auto& slider = knob.getSlider();
    EXPECT_DOUBLE_EQ (slider.getMinimum(), -60.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 0.0);
    EXPECT_NEAR (slider.getValue(), -20.0, 1e-6);
    EXPECT_EQ (slider.getTooltip(), "Compressor Threshold  (double-click to reset)");
    EXPECT_EQ (slider.getRotaryParameters().startAngleRadians, 1.25f * piF);
    EXPECT_EQ (slider.getRotaryParameters().endAngleRadians, 2.75f * piF);
    EXPECT_TRUE (slider.getRotaryParameters().stopAtEnd);

    // Automation moves the knob and its value text.
    const auto before = render (knob);
    setPlainValue ("compThr", -42.5f);
    EXPECT_NEAR (slider.getValue(), -42.5, 1e-4);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), state.getParameter ("compThr")->getCurrentValueAsText());
    EXPECT_TRUE (test::imagesDiffer (before, render (knob)));
}

TEST_F (KnobTest, DragOf220PixelsCoversTheFullRange)
{
    // Hysteresis: 0..12 dB, linear, default 4 dB (a third of the travel).
    Knob knob (state, "gateHyst", "Hyst", Palette::aqua, false);
    place (knob, {0, 0, 91, 83});
    GestureLog gestures;
    auto* parameter = state.getParameter ("gateHyst");
    parameter->addListener (&gestures);

    auto& slider = knob.getSlider();
    const juce::Point<float> centre = slider.getLocalBounds().getCentre().toFloat();
    // 22 pixels right and 33 up: 55 pixels, a quarter of the range.
    Mouse::dragBy (slider, centre, {22.0f, -33.0f});
    EXPECT_NEAR (plainValue ("gateHyst"), 7.0f, 0.051f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // Down and left by the full 220 pixels: the bottom of the range, not beyond.
    Mouse::dragBy (slider, centre, {-110.0f, 110.0f});
    EXPECT_FLOAT_EQ (plainValue ("gateHyst"), 0.0f);
    Mouse::dragBy (slider, centre, {0.0f, -220.0f});
    EXPECT_FLOAT_EQ (plainValue ("gateHyst"), 12.0f);
    parameter->removeListener (&gestures);
}

TEST_F (KnobTest, DoubleClickAndAltClickReturnToTheDefault)
{
    Knob knob (state, "gateThr", "Thresh", Palette::orange, false);
    place (knob, {0, 0, 91, 83});
    auto& slider = knob.getSlider();
    const juce::Point<float> centre (22.0f, 22.0f);

    setPlainValue ("gateThr", -20.0f);
    Mouse::click (slider, centre);
    EXPECT_FLOAT_EQ (plainValue ("gateThr"), -20.0f) << "a plain click changes nothing";

    Mouse::doubleClick (slider, centre);
    EXPECT_FLOAT_EQ (plainValue ("gateThr"), -45.0f);

    setPlainValue ("gateThr", -10.0f);
    Mouse::click (slider, centre, juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ (plainValue ("gateThr"), -45.0f);

    // A parameter with a skewed range comes back exactly too (release: 5..4000 ms, default 150).
    Knob release (state, "gateRelease", "Release", Palette::aqua, false);
    place (release, {100, 0, 91, 83});
    setPlainValue ("gateRelease", 2500.0f);
    Mouse::doubleClick (release.getSlider(), centre);
    EXPECT_FLOAT_EQ (plainValue ("gateRelease"), 150.0f);
}

TEST_F (KnobTest, UnknownParameterLeavesItUnbound)
{
    std::unique_ptr<Knob> knob;
    ASSERT_NO_THROW (knob = std::make_unique<Knob> (state, "noSuchParameter", "Nothing", Palette::aqua, true));
    place (*knob, {0, 0, 91, 83});
    EXPECT_FALSE (knob->isBound());
    EXPECT_TRUE (knob->getSlider().getTooltip().isEmpty());
    EXPECT_FALSE (knob->getSlider().isDoubleClickReturnEnabled());
    // No value text: there is no parameter value to show.
    const auto image = render (*knob, 2.0f);
    EXPECT_EQ (countPixels (image, {0, 2 * (knob->getSlider().getBottom() + 1), 182, 30},
                            [] (juce::Colour p) { return p.getAlpha() > 100 && colourDistance (p, Palette::text) < 60; }),
               0);
    // It still paints and turns, touching no parameter.
    const auto before = processor.parameters.state.toXmlString();
    Mouse::dragBy (knob->getSlider(), {22.0f, 22.0f}, {0.0f, -50.0f});
    EXPECT_EQ (processor.parameters.state.toXmlString(), before);
    EXPECT_TRUE (render (*knob).isValid());
}

TEST_F (KnobTest, BipolarArcRunsFromTwelveOClock)
{
    struct Case
    {
        bool bipolar;
        float value; // normalised
        float angle; // clockwise from 12 o'clock, in units of piF
        bool lit;
    };
    // The travel runs from 1.25 piF (7:30) to 2.75 piF (4:30); 2 piF is 12 o'clock.
    const Case cases[] = {
        // Bipolar at the top of the range: exactly the right half of the travel.
        {true, 1.0f, 2.05f, true},
        {true, 1.0f, 2.5f, true},
        {true, 1.0f, 2.7f, true},
        {true, 1.0f, 1.95f, false},
        {true, 1.0f, 1.5f, false},
        {true, 1.0f, 1.3f, false},
        // At the bottom: the left half.
        {true, 0.0f, 1.3f, true},
        {true, 0.0f, 1.5f, true},
        {true, 0.0f, 1.95f, true},
        {true, 0.0f, 2.05f, false},
        {true, 0.0f, 2.5f, false},
        // In the middle: no arc on either side.
        {true, 0.5f, 1.6f, false},
        {true, 0.5f, 2.4f, false},
        // Unipolar in the middle: from the start to 12 o'clock.
        {false, 0.5f, 1.3f, true},
        {false, 0.5f, 1.9f, true},
        {false, 0.5f, 2.1f, false},
        {false, 0.5f, 2.6f, false},
    };
    constexpr float zoom = 4.0f;
    for (const auto& c : cases)
    {
        Knob knob (state, "inGain", "Trim", Palette::aqua, c.bipolar);
        place (knob, {0, 0, 112, 100});
        state.getParameter ("inGain")->setValueNotifyingHost (c.value);
        const auto image = render (knob, zoom);
        const auto p = pixelAt (image, arcPoint (knob, c.angle * piF) * zoom);
        EXPECT_EQ (isLitAccent (p, Palette::aqua), c.lit)
            << (c.bipolar ? "bipolar" : "unipolar") << " at " << c.value << ", angle " << c.angle << " piF: " << p.toDisplayString (true);
    }
}

TEST_F (KnobTest, BipolarArcOfAnAsymmetricRangeStartsAtZeroDb)
{
    struct Case
    {
        const char* id;
        float plain;
        float angle; // clockwise from 12 o'clock, in units of piF
        bool lit;
    };
    // Output gain -24 .. +12 dB puts 0 dB at 2.25 piF, compressor makeup -12 .. +24 dB at 1.75 piF.
    const Case cases[] = {
        // At 0 dB: no arc, least of all from 12 o'clock.
        {"outGain", 0.0f, 1.6f, false},
        {"outGain", 0.0f, 2.05f, false},
        {"outGain", 0.0f, 2.12f, false},
        {"outGain", 0.0f, 2.4f, false},
        {"compMakeup", 0.0f, 1.6f, false},
        {"compMakeup", 0.0f, 1.9f, false},
        {"compMakeup", 0.0f, 2.4f, false},
        // At the top: from 0 dB to the end.
        {"outGain", 12.0f, 2.1f, false},
        {"outGain", 12.0f, 2.4f, true},
        {"outGain", 12.0f, 2.7f, true},
        {"compMakeup", 24.0f, 1.6f, false},
        {"compMakeup", 24.0f, 1.9f, true},
        {"compMakeup", 24.0f, 2.7f, true},
        // At the bottom: from the start to 0 dB.
        {"outGain", -24.0f, 1.3f, true},
        {"outGain", -24.0f, 2.1f, true},
        {"outGain", -24.0f, 2.4f, false},
        {"compMakeup", -12.0f, 1.3f, true},
        {"compMakeup", -12.0f, 1.6f, true},
        {"compMakeup", -12.0f, 1.9f, false},
        // A boost of 3 dB: a short arc on the boost side only.
        {"compMakeup", 3.0f, 1.6f, false},
        {"compMakeup", 3.0f, 1.82f, true},
        {"compMakeup", 3.0f, 2.0f, false},
    };
    constexpr float zoom = 4.0f;
    for (const auto& c : cases)
    {
        Knob knob (state, c.id, "Gain", Palette::aqua, true);
        place (knob, {0, 0, 112, 100});
        setPlainValue (c.id, c.plain);
        const auto image = render (knob, zoom);
        const auto p = pixelAt (image, arcPoint (knob, c.angle * piF) * zoom);
        EXPECT_EQ (isLitAccent (p, Palette::aqua), c.lit)
            << c.id << " at " << c.plain << " dB, angle " << c.angle << " piF: " << p.toDisplayString (true);
    }
}

TEST_F (KnobTest, DisabledKnobIsGreyAndDim)
{
    Knob enabled (state, "outGain", "Gain", Palette::aqua, false);
    Knob disabled (state, "outGain", "Gain", Palette::aqua, false);
    place (enabled, {0, 0, 112, 100});
    place (disabled, {120, 0, 112, 100});
    disabled.setEnabled (false);
    setPlainValue ("outGain", 12.0f); // the top of the range: the arc covers the travel

    constexpr float zoom = 4.0f;
    const auto on = render (enabled, zoom);
    const auto off = render (disabled, zoom);

    // The arc: grey at 40 % alpha over the track (black at 204/255), where the enabled one is the accent.
    const auto arc = arcPoint (disabled, 2.5f * piF) * zoom;
    EXPECT_TRUE (isLitAccent (pixelAt (on, arc), Palette::aqua));
    const auto grey = juce::Colour::greyLevel (Palette::aqua.getBrightness());
    const auto expected = juce::Colours::black.withAlpha ((juce::uint8)204).overlaidWith (grey.withAlpha ((juce::uint8)102));
    EXPECT_LT (colourDistance (pixelAt (off, arc), expected), 6)
        << pixelAt (off, arc).toDisplayString (true) << " against " << expected.toDisplayString (true);

    // The major tick at the start: amber at 0.9 when enabled, 0.3 when disabled.
    const auto slider = disabled.getSlider().getBounds().toFloat();
    const float o = (slider.getWidth() - 2.0f) / 2.0f;
    const auto tick = (slider.getCentre() + juce::Point<float> (std::sin (1.25f * piF), -std::cos (1.25f * piF)) * (o - 1.5f)) * zoom;
    EXPECT_NEAR (pixelAt (on, tick).getFloatAlpha(), 0.9f, 0.08f);
    EXPECT_NEAR (pixelAt (off, tick).getFloatAlpha(), 0.3f, 0.06f);
    EXPECT_LT (hueDistance (pixelAt (off, tick), Palette::amber), 0.03f);

    // The pointer: the main text colour when enabled, the dim one when disabled (at 12 dB it points to 4:30).
    const auto pointer = (slider.getCentre() + juce::Point<float> (std::sin (2.75f * piF), -std::cos (2.75f * piF)) * 10.0f) * zoom;
    EXPECT_LT (colourDistance (pixelAt (on, pointer), Palette::text), 10) << pixelAt (on, pointer).toDisplayString (true);
    EXPECT_LT (colourDistance (pixelAt (off, pointer), Palette::textDim), 10) << pixelAt (off, pointer).toDisplayString (true);

    // The texts fade: the label's amber at half the alpha.
    const auto labelArea = juce::Rectangle<int> (0, 0, 112, 14) * (int)zoom;
    int onLabel = 0, offLabel = 0;
    for (int y = labelArea.getY(); y < labelArea.getBottom(); ++y)
        for (int x = labelArea.getX(); x < labelArea.getRight(); ++x)
        {
            onLabel = juce::jmax (onLabel, (int)on.getPixelAt (x, y).getAlpha());
            offLabel = juce::jmax (offLabel, (int)off.getPixelAt (x, y).getAlpha());
        }
    EXPECT_NEAR (onLabel, 230, 4);
    EXPECT_NEAR (offLabel, 115, 4);
}

TEST_F (KnobTest, SmallCellDrawsNoCap)
{
    // 40 x 60: a slider of side 21, a cap radius below 4.
    Knob small (state, "mix", "Mix", Palette::aqua, false);
    Knob large (state, "mix", "Mix", Palette::aqua, false);
    place (small, {0, 0, 40, 60});
    place (large, {50, 0, 91, 83});
    ASSERT_EQ (small.getSlider().getWidth(), 21);

    constexpr float zoom = 4.0f;
    const auto smallImage = render (small, zoom);
    const auto largeImage = render (large, zoom);
    // No cap in the middle (only the faint glow of the arc reaches there).
    EXPECT_LT (pixelAt (smallImage, small.getSlider().getBounds().getCentre().toFloat() * zoom).getAlpha(), 100);
    EXPECT_EQ (pixelAt (largeImage, large.getSlider().getBounds().getCentre().toFloat() * zoom).getAlpha(), 255);
    // Ticks, track and value arc are there (mix defaults to 100 %: the arc ends at 4:30).
    EXPECT_TRUE (isLitAccent (pixelAt (smallImage, arcPoint (small, 2.5f * piF) * zoom), Palette::aqua));
}

TEST_F (KnobTest, LongLabelShrinksThenSqueezes)
{
    const auto natural = [] (float height, float kerning) { return textWidth (makeHeadingFont (height, kerning), "AUTO GAIN"); };
    struct Case
    {
        int width;
        float expectedHeight;
    };
    const Case cases[] = {
        {(int)std::ceil (natural (10.5f, 0.02f)) + 1, 10.5f},
        {(int)std::ceil (natural (9.5f, 0.0f)), 9.5f},
        {(int)std::floor (natural (8.5f, 0.0f)) - 6, 8.5f}, // does not fit even at 8.5: squeezed
    };
    ASSERT_LT (cases[1].width, (int)natural (10.0f, 0.0f));

    int previousHeight = INT_MAX;
    for (const auto& c : cases)
    {
        Knob knob (state, "compThr", "auto gain", Palette::orange, false);
        place (knob, {0, 0, c.width, 83});
        const auto image = render (knob, 4.0f);
        save (image, juce::String (c.width));
        const auto text = extentOf (image, {0, 0, c.width * 4, 14 * 4}, isAmberText);
        ASSERT_FALSE (text.isEmpty()) << c.width;
        // Smaller steps give lower letters; the text always stays inside the knob.
        EXPECT_LT (text.getHeight(), previousHeight) << c.width;
        previousHeight = text.getHeight();
        EXPECT_NEAR (text.getHeight() / 4.0f, c.expectedHeight * 0.72f, 1.0f) << c.width;
        EXPECT_GE (text.getX(), 0);
        EXPECT_LE (text.getRight(), c.width * 4);
    }
    // The squeezed caption fills the narrow knob, not a shorter run of letters.
    Knob narrow (state, "compThr", "auto gain", Palette::orange, false);
    place (narrow, {0, 0, cases[2].width, 83});
    const auto text = extentOf (render (narrow, 4.0f), {0, 0, cases[2].width * 4, 14 * 4}, isAmberText);
    EXPECT_GT (text.getWidth(), (cases[2].width - 3) * 4);
}

TEST_F (KnobTest, TooShortForItsSliderShowsOnlyTheTexts)
{
    Knob knob (state, "mix", "Mix", Palette::aqua, false);
    place (knob, {0, 0, 80, 34});
    EXPECT_EQ (knob.getSlider().getWidth(), 0);
    const auto image = render (knob, 2.0f);
    // The caption in amber at the top, the value text ("100 %") below it, no arc anywhere.
    EXPECT_GT (countPixels (image, {0, 0, 160, 28}, isAmberText), 20);
    EXPECT_GT (
        countPixels (image, {0, 32, 160, 36}, [] (juce::Colour p) { return p.getAlpha() > 100 && colourDistance (p, Palette::text) < 60; }),
        20);
    EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour p) { return isLitAccent (p, Palette::aqua); }), 0);
}

TEST_F (KnobTest, SetNameChangesTheCaptionOnly)
{
    Knob knob (state, "mix", "Mix", Palette::aqua, false);
    knob.Component::setName ("mixKnob");
    knob.setName ("Blend");
    EXPECT_EQ (knob.getLabel(), "Blend");
    EXPECT_EQ (knob.getName(), "mixKnob");
}

//==============================================================================
class ChoiceTest : public GuiTest
{
};

TEST_F (ChoiceTest, ItemsAreTheParametersChoices)
{
    Choice choice (state, "compChar", "Character");
    place (choice, {0, 0, 158, 46});
    auto& box = choice.getBox();
    ASSERT_TRUE (choice.isBound());
    const juce::StringArray expected{"VCA", "FET", "Opto", "Vari-Mu"};
    ASSERT_EQ (box.getNumItems(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (box.getItemText (i), expected[i]);
        EXPECT_EQ (box.getItemId (i), i + 1);
    }
    EXPECT_EQ (box.getTooltip(), "Compressor Character");
    EXPECT_EQ (box.getSelectedItemIndex(), 0);

    // The parameter moves the box, the box moves the parameter.
    setPlainValue ("compChar", 2.0f);
    EXPECT_EQ (box.getSelectedItemIndex(), 2);
    box.setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue ("compChar"), 3.0f);
}

TEST_F (ChoiceTest, LayoutWithAndWithoutCaption)
{
    Choice withCaption (state, "gateMode", "Mode");
    Choice withoutCaption (state, "gateMode", "");
    place (withCaption, {0, 0, 129, 46});
    place (withoutCaption, {0, 50, 129, 46});
    EXPECT_EQ (withCaption.getBox().getBounds(), juce::Rectangle<int> (0, 18, 129, 24));
    EXPECT_EQ (withoutCaption.getBox().getBounds(), juce::Rectangle<int> (0, 11, 129, 24));

    const auto captioned = render (withCaption, 2.0f);
    const auto bare = render (withoutCaption, 2.0f);
    EXPECT_GT (countPixels (captioned, {0, 0, 258, 28}, isAmberText), 20);
    EXPECT_EQ (countPixels (bare, {0, 0, 258, 20}, [] (juce::Colour p) { return p.getAlpha() > 0; }), 0);
}

TEST_F (ChoiceTest, WrongKindOrUnknownParameterGivesNoItems)
{
    Choice notAChoice (state, "gateThr", "Thresh");
    Choice unknown (state, "noSuchParameter", "Nothing");
    place (notAChoice, {0, 0, 129, 46});
    place (unknown, {0, 50, 129, 46});
    EXPECT_EQ (notAChoice.getBox().getNumItems(), 0);
    EXPECT_EQ (unknown.getBox().getNumItems(), 0);
    EXPECT_FALSE (unknown.isBound());
    EXPECT_TRUE (notAChoice.getBox().getTooltip().isEmpty());
    // Automation of the float parameter leaves the empty box alone.
    setPlainValue ("gateThr", -12.0f);
    EXPECT_EQ (notAChoice.getBox().getSelectedId(), 0);
    EXPECT_TRUE (render (notAChoice).isValid());
    EXPECT_TRUE (render (unknown).isValid());
}

//==============================================================================
class PillTest : public GuiTest
{
};

TEST_F (PillTest, UnlitShowsTheGrainLitShowsTheAccentAndDarkText)
{
    PillButton pill ("AUTO GAIN", Palette::aqua);
    place (pill, {0, 0, 140, 22});
    constexpr float zoom = 4.0f;

    const auto unlit = render (pill, zoom);
    pill.setToggleState (true, juce::dontSendNotification);
    const auto lit = render (pill, zoom);
    pill.setToggleState (false, juce::dontSendNotification);
    save (unlit, "unlit");
    save (lit, "lit");

    // Down the body beside the text: the grain's streaks when unlit, a smooth shade when lit.
    int unlitTurns = 0, litTurns = 0;
    for (const int x : {20, 40, 60, 480, 500, 520})
    {
        unlitTurns += turns (unlit, x, 12, 76);
        litTurns += turns (lit, x, 12, 76);
    }
    EXPECT_GE (unlitTurns, 25);
    EXPECT_LE (litTurns, 6);
    const int row = (int)(15.0f * zoom);
    EXPECT_LT (hueDistance (pixelAt (lit, 40, row), Palette::aqua), 0.03f);
    EXPECT_LT (pixelAt (unlit, 40, row).getSaturation(), 0.2f);
    // Lit: light at the body's top, darker at its bottom.
    EXPECT_GT (pixelAt (lit, 30, (int)(3.0f * zoom)).getBrightness(), pixelAt (lit, 30, (int)(19.0f * zoom)).getBrightness() + 0.15f);

    // The text: dark (the background colour) on the lit pill, light on the unlit one.
    const juce::Rectangle<int> textArea (40 * 4, 4 * 4, 60 * 4, 14 * 4);
    const auto dark = [] (juce::Colour p) { return colourDistance (p, Palette::background) < 40; };
    const auto light = [] (juce::Colour p) { return colourDistance (p, Palette::text) < 40; };
    EXPECT_GT (countPixels (lit, textArea, dark), 100);
    EXPECT_EQ (countPixels (lit, textArea, light), 0);
    EXPECT_GT (countPixels (unlit, textArea, light), 100);
}

TEST_F (PillTest, ParamPillSwitchesItsParameter)
{
    ParamPill pill (state, "gateListen", "KEY LISTEN", Palette::yellow);
    place (pill, {0, 0, 83, 24});
    ASSERT_TRUE (pill.isBound());
    EXPECT_EQ (pill.getTooltip(), "Gate Key Listen");
    EXPECT_FALSE (pill.getToggleState());

    Mouse::click (pill, {40.0f, 12.0f});
    EXPECT_TRUE (pill.getToggleState());
    EXPECT_FLOAT_EQ (plainValue ("gateListen"), 1.0f);

    setPlainValue ("gateListen", 0.0f);
    EXPECT_FALSE (pill.getToggleState());

    ParamPill unbound (state, "noSuchParameter", "NOTHING", Palette::yellow);
    place (unbound, {0, 30, 83, 24});
    EXPECT_FALSE (unbound.isBound());
    Mouse::click (unbound, {40.0f, 12.0f});
    EXPECT_TRUE (unbound.getToggleState());
}

TEST_F (PillTest, PowerButtonLampFollowsItsState)
{
    PowerButton power;
    power.setAccent (Palette::rose);
    place (power, {0, 0, 18, 18});
    constexpr float zoom = 8.0f;
    const auto off = render (power, zoom);
    power.setToggleState (true, juce::dontSendNotification);
    const auto on = render (power, zoom);
    // Beside the power symbol, in the lamp: the accent, bright when on, dark when off.
    const juce::Point<float> lamp (9.0f - 1.2f, 9.0f + 1.0f);
    const auto lit = pixelAt (on, lamp * zoom);
    const auto dim = pixelAt (off, lamp * zoom);
    EXPECT_LT (hueDistance (lit, Palette::rose), 0.04f) << lit.toDisplayString (true);
    EXPECT_GT (lit.getBrightness(), 0.7f);
    EXPECT_GT (lit.getBrightness(), dim.getBrightness() + 0.3f);

    // A lit lamp glows round, beyond the button's square, onto its parent.
    juce::Component parent;
    parent.setLookAndFeel (&lookAndFeel);
    parent.setBounds (0, 0, 60, 60);
    parent.setVisible (true);
    parent.addAndMakeVisible (power);
    power.setBounds (20, 20, 18, 18);
    const auto outside = juce::Point<int> (20 + 18 + 2, 29);
    EXPECT_LT (hueDistance (pixelAt (render (parent), outside.x, outside.y), Palette::rose), 0.05f);
    EXPECT_GT (pixelAt (render (parent), outside.x, outside.y).getAlpha(), 8);
    EXPECT_TRUE (power.getPaintedBounds().contains (juce::Rectangle<int> (outside.x, outside.y, 1, 1)));
    auto* probe = new RepaintProbe();
    parent.setCachedComponentImage (probe);
    power.setToggleState (false, juce::dontSendNotification);
    EXPECT_TRUE (probe->covers (power.getPaintedBounds()));
    EXPECT_EQ (pixelAt (render (parent), outside.x, outside.y).getAlpha(), 0);
    parent.setCachedComponentImage (nullptr);
    parent.removeChildComponent (&power);
    parent.setLookAndFeel (nullptr);
}

//==============================================================================
class SectionTest : public GuiTest
{
};

namespace
{
// Brightness of the brightest pixel of a screw head (or of what is there instead).
float screwHighlight (const juce::Image& image, juce::Point<float> centre, float zoom)
{
    float best = 0.0f;
    const auto head = (juce::Rectangle<float> (5.2f, 5.2f).withCentre (centre) * zoom).toNearestInt();
    for (int y = head.getY(); y < head.getBottom(); ++y)
        for (int x = head.getX(); x < head.getRight(); ++x)
            best = juce::jmax (best, pixelAt (image, x, y).getBrightness());
    return best;
}

// The angle (0..pi) along which a screw's slot runs, found as the darkest diameter.
float slotAngle (const juce::Image& image, juce::Point<float> centre, float zoom)
{
    float best = 0.0f, darkest = 10.0f;
    for (int step = 0; step < 180; ++step)
    {
        const float a = (float)step * piF / 180.0f;
        float sum = 0.0f;
        for (const float f : {-0.6f, -0.4f, 0.4f, 0.6f})
            sum += pixelAt (image, (centre + juce::Point<float> (std::cos (a), std::sin (a)) * (f * 2.6f)) * zoom).getBrightness();
        if (sum < darkest)
        {
            darkest = sum;
            best = a;
        }
    }
    return best;
}

float angleDistance (float a, float b)
{
    const float d = std::fmod (std::abs (a - b), piF);
    return juce::jmin (d, piF - d);
}
} // namespace

TEST_F (SectionTest, ContentBoundsAndPowerButtonPlace)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> content;
    };
    const Case cases[] = {
        {128, 370, {8, 32, 112, 334}},
        {470, 338, {8, 32, 454, 302}},
        {10, 20, {8, 32, 0, 0}},
    };
    for (const auto& c : cases)
    {
        Section section ("EQ", &state, "eqOn", Palette::orange);
        place (section, {0, 0, c.w, c.h});
        EXPECT_EQ (section.getContentBounds(), c.content);
        ASSERT_NE (section.getPowerButton(), nullptr);
        EXPECT_EQ (section.getPowerButton()->getBounds(), juce::Rectangle<int> (c.w - 26, 5, 18, 18));
    }
    Section input ("Input", &state, "", Palette::aqua);
    Section noState ("Input", nullptr, "eqOn", Palette::aqua);
    Section unknown ("Input", &state, "noSuchParameter", Palette::aqua);
    for (auto* s : {&input, &noState, &unknown})
    {
        EXPECT_EQ (s->getPowerButton(), nullptr);
        EXPECT_TRUE (s->isPoweredOn());
    }
}

TEST_F (SectionTest, ScrewsOnlyAbove150PixelsEachTurnedItsOwnWay)
{
    constexpr float zoom = 4.0f;
    Section tall ("Gate / Expander", &state, "gateOn", Palette::aqua);
    Section short150 ("Gate / Expander", &state, "gateOn", Palette::aqua);
    place (tall, {0, 0, 290, 151});
    place (short150, {0, 200, 290, 150});
    const auto tallImage = render (tall, zoom);
    const auto shortImage = render (short150, zoom);
    save (tallImage, "tall");

    const juce::Point<float> left (8.0f, 151.0f - 8.0f), right (290.0f - 8.0f, 151.0f - 8.0f);
    EXPECT_GT (screwHighlight (tallImage, left, zoom), 0.4f);
    EXPECT_GT (screwHighlight (tallImage, right, zoom), 0.4f);
    EXPECT_LT (screwHighlight (shortImage, {8.0f, 142.0f}, zoom), 0.25f);
    EXPECT_LT (screwHighlight (shortImage, {282.0f, 142.0f}, zoom), 0.25f);

    // The slots lie where their positions put them, and the two differ.
    const float leftAngle = slotAngle (tallImage, left, zoom);
    const float rightAngle = slotAngle (tallImage, right, zoom);
    // (Within 0.2 rad: the slot's light lower edge pulls the darkest diameter a little.)
    EXPECT_LT (angleDistance (leftAngle, std::fmod (0.71f * left.y + 0.37f * left.x, piF)), 0.2f);
    EXPECT_LT (angleDistance (rightAngle, std::fmod (0.71f * right.y + 0.37f * right.x, piF)), 0.2f);
    EXPECT_GT (angleDistance (leftAngle, rightAngle), 0.3f);
}

TEST_F (SectionTest, PowerClickAndAutomationReachTheOwner)
{
    Section section ("Compressor", &state, "compOn", Palette::rose);
    place (section, {0, 0, 348, 338});
    int calls = 0;
    section.onPowerChanged = [&] { ++calls; };
    auto* power = section.getPowerButton();
    ASSERT_NE (power, nullptr);
    EXPECT_EQ (power->getTooltip(), "Enable Compressor");
    EXPECT_FALSE (section.isPoweredOn());

    Mouse::click (*power, {9.0f, 9.0f});
    EXPECT_TRUE (section.isPoweredOn());
    EXPECT_FLOAT_EQ (plainValue ("compOn"), 1.0f);
    EXPECT_EQ (calls, 1);

    setPlainValue ("compOn", 0.0f);
    EXPECT_FALSE (section.isPoweredOn());
    EXPECT_EQ (calls, 2);

    // Hovering is no change of power.
    power->setState (juce::Button::buttonOver);
    power->setState (juce::Button::buttonNormal);
    EXPECT_EQ (calls, 2);
}

TEST_F (SectionTest, AutomationRepaintsLampAndTitleWithoutAClick)
{
    Section section ("Compressor", &state, "compOn", Palette::rose);
    place (section, {0, 0, 348, 338});
    auto* probe = new RepaintProbe();
    section.setCachedComponentImage (probe); // owned by the section

    const auto off = render (section, 2.0f);
    probe->clear();
    setPlainValue ("compOn", 0.0f);
    EXPECT_FALSE (probe->whole || !probe->areas.isEmpty()) << "no change, no repaint";

    // Host automation on the message thread: the lamp and the title are repainted.
    setPlainValue ("compOn", 1.0f);
    EXPECT_TRUE (probe->covers ({9, 12, 7, 7}));
    EXPECT_TRUE (probe->covers ({21, 6, 348 - 52, 20}));

    // The lamp lights and the title brightens.
    const auto on = render (section, 2.0f);
    EXPECT_GT (pixelAt (on, 25, 31).getBrightness(), pixelAt (off, 25, 31).getBrightness() + 0.3f);
    const juce::Rectangle<int> titleArea (42, 12, 200, 40);
    const auto strongest = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        float best = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, image.getPixelAt (x, y).getBrightness());
        return best;
    };
    EXPECT_GT (strongest (on, titleArea), strongest (off, titleArea) + 0.2f);
    section.setCachedComponentImage (nullptr);
}

TEST_F (SectionTest, AnalogueConsoleSwitchIsTheModeChoice)
{
    Section console ("Analogue Console", &state, "mode", Palette::gold);
    place (console, {0, 0, 280, 338});
    EXPECT_FALSE (console.isPoweredOn());
    setPlainValue ("mode", 1.0f);
    EXPECT_TRUE (console.isPoweredOn());
    Mouse::click (*console.getPowerButton(), {9.0f, 9.0f});
    EXPECT_FLOAT_EQ (plainValue ("mode"), 0.0f);
}

TEST_F (SectionTest, HighlightOutlinesInTheAccent)
{
    Section section ("Transient", &state, "trOn", Palette::sky);
    place (section, {0, 0, 230, 338});
    const auto plain = render (section, 2.0f);
    section.setHighlight (1.0f);
    const auto flashed = render (section, 2.0f);
    const auto edge = pixelAt (flashed, 3, 300);
    EXPECT_LT (hueDistance (edge, Palette::sky), 0.04f) << edge.toDisplayString (true);
    EXPECT_GT (edge.getSaturation(), 0.4f);
    EXPECT_LT (pixelAt (plain, 3, 300).getSaturation(), 0.2f);
    section.setHighlight (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (section.getHighlight(), 0.0f);
}

//==============================================================================
class BandStripTest : public GuiTest
{
};

TEST_F (BandStripTest, PillAtTheRightKnobsInAColumn)
{
    BandStrip band ("LF", Palette::orange);
    Knob freq (state, "eq1Freq", "Freq", Palette::orange, false);
    Knob gain (state, "eq1Gain", "Gain", Palette::orange, true);
    Knob q (state, "eq1Q", "Q / Slope", Palette::orange, false);
    ParamPill bell (state, "eqLfBell", "BELL", Palette::orange);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&freq, &gain, &q, &bell})
        band.addAndMakeVisible (c);
    band.items = {&freq, &gain, &q};
    band.pill = &bell;
    place (band, {10, 32, 109, 302});
    band.resized();

    EXPECT_EQ (bell.getBounds(), juce::Rectangle<int> (62, 3, 42, 20));
    EXPECT_EQ (freq.getBounds(), juce::Rectangle<int> (2, 26, 105, 92));
    EXPECT_EQ (gain.getBounds(), juce::Rectangle<int> (2, 118, 105, 92));
    EXPECT_EQ (q.getBounds(), juce::Rectangle<int> (2, 210, 105, 92));

    const auto image = render (band, 4.0f);
    save (image, "LF");
    // The lit lamp in the accent, the title in the main text colour.
    EXPECT_LT (hueDistance (pixelAt (image, 4 * 12 - 2, 4 * 13 - 2), Palette::orange), 0.04f);
    EXPECT_GT (countPixels (image, {20 * 4, 4 * 4, 20 * 4, 18 * 4},
                            [] (juce::Colour p) { return p.getAlpha() > 200 && colourDistance (p, Palette::text) < 30; }),
               20);
}

TEST (LayoutGrid, CellsFromTheTables)
{
    std::vector<std::unique_ptr<juce::Component>> owned;
    const auto make = [&owned] (int n)
    {
        std::vector<juce::Component*> list;
        for (int i = 0; i < n; ++i)
            list.push_back (owned.emplace_back (std::make_unique<juce::Component>()).get());
        return list;
    };

    // Gate: eight knobs and the pill's cell in three columns (cells 91 x 83).
    auto gate = make (9);
    gate[8] = nullptr;
    layoutGrid (gate, 3, {8, 84, 274, 250});
    EXPECT_EQ (gate[0]->getBounds(), juce::Rectangle<int> (8, 84, 91, 83));
    EXPECT_EQ (gate[4]->getBounds(), juce::Rectangle<int> (99, 167, 91, 83));
    EXPECT_EQ (gate[7]->getBounds(), juce::Rectangle<int> (99, 250, 91, 83));

    // Compressor: seven knobs in four columns (cells 83 x 112).
    auto comp = make (7);
    layoutGrid (comp, 4, {8, 84, 332, 224});
    EXPECT_EQ (comp[3]->getBounds(), juce::Rectangle<int> (257, 84, 83, 112));
    EXPECT_EQ (comp[6]->getBounds(), juce::Rectangle<int> (174, 196, 83, 112));

    // Output: four knobs in two columns.
    auto output = make (4);
    layoutGrid (output, 2, {8, 40, 132, 286});
    EXPECT_EQ (output[3]->getBounds(), juce::Rectangle<int> (74, 183, 66, 143));

    // No columns count as one; a negative area gives empty cells; nothing to place is fine.
    auto odd = make (2);
    layoutGrid (odd, 0, {0, 0, 10, 20});
    EXPECT_EQ (odd[1]->getBounds(), juce::Rectangle<int> (0, 10, 10, 10));
    layoutGrid (odd, 2, {5, 5, -10, -10});
    EXPECT_EQ (odd[1]->getBounds(), juce::Rectangle<int> (5, 5, 0, 0));
    layoutGrid ({}, 3, {0, 0, 100, 100});
}

//==============================================================================
class ControlsBadInput : public GuiTest
{
};

TEST_F (ControlsBadInput, OddSizesAndScalesNeitherCrashNorSpill)
{
    Knob knob (state, "inGain", "Trim", Palette::aqua, true);
    Choice choice (state, "gateMode", "Mode");
    PillButton pill ("SAVE", Palette::aqua);
    ParamPill paramPill (state, "compAutoGain", "AUTO GAIN", Palette::aqua);
    PowerButton power;
    Section section ("Drive", &state, "drvOn", Palette::yellow);
    BandStrip band ("HMF", Palette::orange);
    pill.setToggleState (true, juce::dontSendNotification);
    const std::pair<const char*, juce::Component*> widgets[] = {
        {"knob", &knob},   {"choice", &choice},   {"pill", &pill},       {"param pill", &paramPill},
        {"power", &power}, {"section", &section}, {"band strip", &band},
    };

    juce::Component frame;
    frame.setLookAndFeel (&lookAndFeel);
    frame.setBounds (0, 0, 300, 300);
    for (const auto& [name, widget] : widgets)
    {
        frame.addAndMakeVisible (widget);
        for (const auto size : {juce::Rectangle<int> (0, 0), juce::Rectangle<int> (-20, -20), juce::Rectangle<int> (1, 1),
                                juce::Rectangle<int> (3, 200), juce::Rectangle<int> (200, 3), juce::Rectangle<int> (120, 90)})
        {
            widget->setBounds (juce::Rectangle<int> (40, 50, size.getWidth(), size.getHeight()));
            const auto image = renderComponent (frame, 1.0f);
            ASSERT_TRUE (image.isValid());
            EXPECT_TRUE (isClearOutside (image, widget->getBounds())) << name << " spilled at " << size.toString();

            // Painted straight into a small image at huge scales.
            for (const float scale : {50.0f, 1.0e4f, 1.0e6f, 1.0e8f})
            {
                juce::Image tiny (juce::Image::ARGB, 32, 32, true, juce::SoftwareImageType());
                juce::Graphics g (tiny);
                g.addTransform (juce::AffineTransform::scale (scale));
                widget->paintEntireComponent (g, true);
            }
        }
        // The renderer refuses a scale it cannot hold, or none.
        EXPECT_FALSE (renderComponent (*widget, 1.0e6f).isValid()) << name;
        EXPECT_FALSE (renderComponent (*widget, 0.0f).isValid()) << name;
        EXPECT_FALSE (renderComponent (*widget, -2.0f).isValid()) << name;
        EXPECT_FALSE (renderComponent (*widget, std::numeric_limits<float>::quiet_NaN()).isValid()) << name;
        frame.removeChildComponent (widget);
    }
    frame.setLookAndFeel (nullptr);
}

} // namespace orvane
