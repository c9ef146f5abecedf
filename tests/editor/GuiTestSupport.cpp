/*
 * Implements the shared GUI fixture, the mouse helpers, the repaint recorder and the pixel probes
 * that the header declares. GuiTest binds `state` to the processor's parameters and gives a 1440
 * by 780 stage the strip's look and feel; tests place widgets on it and read or set parameters by
 * ID. Mouse calls build a `juce::MouseEvent` with the left button added and hand it straight to
 * the component's handler, with no dispatcher or peer involved. RepaintRecorder installs a Hook as
 * the component's cached image, so the framework's invalidate calls reach `record`, which keeps
 * the first `capacity` areas while `total` keeps counting. The probes read pixels with
 * `getPixelAt`, which yields unpremultiplied colours.
 */
#include "GuiTestSupport.h"

#include <cmath>

namespace orvane::test
{

// `state` is a reference into the processor, so it relies on `processor` being declared before it
// in the class.
GuiTest::GuiTest() : state (processor.parameters)
{
    stage.setLookAndFeel (&lookAndFeel);
    stage.setBounds (0, 0, 1440, 780);
}

GuiTest::~GuiTest()
{
    // Children are taken off and the look and feel detached in the body, before the members
    // `stage` and `lookAndFeel` are destroyed, so the stage no longer points at a destroyed look
    // and feel.
    stage.removeAllChildren();
    stage.setLookAndFeel (nullptr);
}

// The component picks up the stage's look and feel as its parent's; the bounds are in stage
// coordinates.
void GuiTest::place (juce::Component& component, juce::Rectangle<int> bounds)
{
    stage.addAndMakeVisible (component);
    component.setBounds (bounds);
}

juce::Image GuiTest::render (juce::Component& component, float scale)
{
    return renderComponent (component, scale);
}

juce::File GuiTest::save (const juce::Image& image, const juce::String& name) const
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder comes from the `ORVANE_GUI_TEST_OUTPUT` build definition. Outside a running test
    // the path falls back to "misc/image-<name>.png".
    const auto file = juce::File (ORVANE_GUI_TEST_OUTPUT)
                          .getChildFile (info != nullptr ? info->test_suite_name() : "misc")
                          .getChildFile (juce::String (info != nullptr ? info->name() : "image") + "-" + name + ".png");
    // A failed write is reported as a test failure, but the file is still returned.
    EXPECT_TRUE (writePng (image, file)) << file.getFullPathName();
    return file;
}

float GuiTest::normalisedValue (const char* parameterId) const
{
    return state.getParameter (parameterId)->getValue();
}

// Reads the raw atomic value in the parameter's own units, not 0..1.
float GuiTest::plainValue (const char* parameterId) const
{
    return state.getRawParameterValue (parameterId)->load();
}

// Converts through the parameter's range to 0..1, then sets it with host notification so listeners
// and attachments see the change.
void GuiTest::setPlainValue (const char* parameterId, float plain)
{
    auto* parameter = state.getParameter (parameterId);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

//==============================================================================
namespace
{
// One timestamp serves as both the event time and the mouse-down time. `c` is both the event
// component and the originator, so positions stay in `c`'s coordinates. `downAt` is separate from
// `at` so that drag offsets are measured from the press.
juce::MouseEvent makeEvent (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt, int clicks,
                            bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, clicks,
                             dragged);
}

juce::ModifierKeys pressed (juce::ModifierKeys mods)
{
    // Every synthesised press, drag and release carries the left button on top of the given
    // modifiers.
    return mods.withFlags (juce::ModifierKeys::leftButtonModifier);
}
} // namespace

void Mouse::down (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    c.mouseDown (makeEvent (c, at, pressed (mods), at, 1, false));
}

void Mouse::drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
{
    c.mouseDrag (makeEvent (c, to, pressed (mods), from, 1, true));
}

void Mouse::up (juce::Component& c, juce::Point<float> from, juce::Point<float> at, juce::ModifierKeys mods)
{
    // The release counts as dragged only when it ends away from the press point, so an up at the
    // down point reads as a click.
    c.mouseUp (makeEvent (c, at, pressed (mods), from, 1, from != at));
}

void Mouse::click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    down (c, at, mods);
    up (c, at, at, mods);
}

// Drag events fall at equal fractions of the offset. For example, an offset of (40, 0) in 8 steps
// drags to x + 5, x + 10, and so on up to x + 40. With zero or fewer steps no drag is sent, only
// the down and the up.
void Mouse::dragBy (juce::Component& c, juce::Point<float> from, juce::Point<float> offset, int steps)
{
    down (c, from);
    for (int i = 1; i <= steps; ++i)
        drag (c, from, from + offset * ((float)i / (float)steps));
    up (c, from, from + offset);
}

// The second press carries a click count of 2 and is delivered as down, double-click and up, in
// that order, with only the left button held.
void Mouse::doubleClick (juce::Component& c, juce::Point<float> at)
{
    click (c, at);
    const auto second = makeEvent (c, at, pressed ({}), at, 2, false);
    c.mouseDown (second);
    c.mouseDoubleClick (second);
    c.mouseUp (second);
}

void Mouse::enter (juce::Component& c, juce::Point<float> at)
{
    // Hover events carry no button and a click count of 0.
    c.mouseEnter (makeEvent (c, at, {}, at, 0, false));
}

void Mouse::exit (juce::Component& c, juce::Point<float> to)
{
    c.mouseExit (makeEvent (c, to, {}, to, 0, false));
}

//==============================================================================
class RepaintRecorder::Hook : public juce::CachedComponentImage
{
public:
    Hook (RepaintRecorder& r, juce::Component& c) : recorder (r), component (c) {}

    // Paints the component normally, so installing the hook does not change what is drawn.
    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        // A full invalidation is recorded as the component's whole local bounds.
        recorder.record (component.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        recorder.record (area);
        return true;
    }
    // Nothing is cached, so there is nothing to release.
    void releaseResources() override {}

private:
    RepaintRecorder& recorder;
    juce::Component& component;
};

RepaintRecorder::RepaintRecorder (juce::Component& c) : top (c)
{
    // Reserves room for `capacity` areas up front.
    list.ensureStorageAllocated (capacity);
    // The hook is created before `clear()` because installing it triggers a repaint that would
    // otherwise be counted.
    top.setCachedComponentImage (new Hook (*this, top)); // owned by the component
    clear();                                             // installing it repaints the component
}

RepaintRecorder::~RepaintRecorder()
{
    // Removes the hook, which the component deletes, so it stops calling back into this recorder.
    top.setCachedComponentImage (nullptr);
}

void RepaintRecorder::clear() noexcept
{
    list.clear();
    total = 0;
}

void RepaintRecorder::record (juce::Rectangle<int> area) noexcept
{
    // `total` always goes up, but only the first `capacity` areas are stored. After 300 repaints,
    // `count()` is 300 and `areas()` holds 256. `addWithoutMerging` keeps overlapping or repeated
    // areas as separate entries.
    if (total++ < capacity)
        list.addWithoutMerging (area);
}

bool RepaintRecorder::allWithin (juce::Rectangle<int> area) const
{
    // An empty list gives true.
    for (const auto& r : list)
        if (!area.contains (r))
            return false;
    return true;
}

//==============================================================================
juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    // `isPositiveAndBelow` rejects negatives as well as values past the edge, so out-of-range
    // probes get transparent black instead of reaching `getPixelAt`.
    if (!image.isValid() || !juce::isPositiveAndBelow (x, image.getWidth()) || !juce::isPositiveAndBelow (y, image.getHeight()))
        return juce::Colours::transparentBlack;
    return image.getPixelAt (x, y);
}

juce::Colour pixelAt (const juce::Image& image, juce::Point<float> at)
{
    // `floor` rather than truncation, so -0.5 maps to -1 (outside) instead of 0.
    return pixelAt (image, (int)std::floor (at.x), (int)std::floor (at.y));
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    // An area that misses the image gives an empty intersection and a count of 0.
    const auto clipped = area.getIntersection (image.getBounds());
    int count = 0;
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++count;
    return count;
}

int longestRun (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    const auto clipped = area.getIntersection (image.getBounds());
    int longest = 0;
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
    {
        int run = 0;
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
        {
            // The run starts over on each row and at every pixel that fails the test.
            run = test (image.getPixelAt (x, y)) ? run + 1 : 0;
            longest = juce::jmax (longest, run);
        }
    }
    return longest;
}

bool isClearOutside (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!area.contains (x, y) && image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

bool imagesDiffer (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes always count as different.
    if (a.getBounds() != b.getBounds())
        return true;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;
    return false;
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    // For example, (10, 20, 30, 255) and (12, 25, 30, 250) are 5 apart.
    return juce::jmax (std::abs ((int)a.getRed() - (int)b.getRed()), std::abs ((int)a.getGreen() - (int)b.getGreen()),
                       std::abs ((int)a.getBlue() - (int)b.getBlue()), std::abs ((int)a.getAlpha() - (int)b.getAlpha()));
}

float hueDistance (juce::Colour a, juce::Colour b)
{
    const float d = std::abs (a.getHue() - b.getHue());
    // Hue wraps around the wheel. Hues 0.95 and 0.05 differ by 0.9 directly, which gives a
    // distance of 0.1.
    return juce::jmin (d, 1.0f - d);
}

} // namespace orvane::test
