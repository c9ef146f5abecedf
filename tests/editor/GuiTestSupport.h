#pragma once

// What the editor's GUI tests share: the framework's GUI initialised for the
// test thread (which is the message thread), a real StripProcessor whose
// parameters the widgets bind to, the strip's look and feel on a stage that
// the widgets are placed on, rendering through the same helper as the widget
// sheet, pixel probes and synthesised mouse events.

#include "ComponentSnapshot.h"
#include "look/StripLookAndFeel.h"
#include "processor/StripProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::test
{

class GuiTest : public ::testing::Test
{
protected:
    GuiTest();
    ~GuiTest() override;

    // Makes the component a child of the stage (which carries the look and feel) at the bounds.
    void place (juce::Component& component, juce::Rectangle<int> bounds);

    // The component as the screen shows it, at the scale.
    static juce::Image render (juce::Component& component, float scale = 1.0f);

    // Writes the image to the test output folder (<suite>/<test>-<name>.png) to look at.
    juce::File save (const juce::Image& image, const juce::String& name) const;

    // Parameter values by ID.
    float normalisedValue (const char* parameterId) const;
    float plainValue (const char* parameterId) const;
    void setPlainValue (const char* parameterId, float plain);

    StripProcessor processor;
    juce::AudioProcessorValueTreeState& state;
    StripLookAndFeel lookAndFeel;
    juce::Component stage;
};

//==============================================================================
// Synthesised mouse events, delivered to the component as the framework's
// dispatcher would (positions in the component's own coordinates).
struct Mouse
{
    static void down (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {});
    static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {});
    static void up (juce::Component& c, juce::Point<float> from, juce::Point<float> at, juce::ModifierKeys mods = {});
    // Down and up at one place.
    static void click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {});
    // Down, drag in steps and up.
    static void dragBy (juce::Component& c, juce::Point<float> from, juce::Point<float> offset, int steps = 8);
    // Two clicks, the second one a double-click.
    static void doubleClick (juce::Component& c, juce::Point<float> at);
    // The mouse coming over the component, and leaving it for a place (which may still be inside).
    static void enter (juce::Component& c, juce::Point<float> at);
    static void exit (juce::Component& c, juce::Point<float> to);
};

//==============================================================================
// Every repaint asked for below a component, as the framework passes it up
// towards the window: the recorder is installed as the component's cached
// image, which the framework tells of each area on the way (in the
// component's own coordinates, children's areas converted). It paints the
// component as usual. A fixed number of areas is kept; the count goes on.
class RepaintRecorder
{
public:
    static constexpr int capacity = 256;

    explicit RepaintRecorder (juce::Component& top);
    ~RepaintRecorder();

    void clear() noexcept;
    int count() const noexcept { return total; }
    bool isEmpty() const noexcept { return total == 0; }
    // The recorded areas (the first `capacity` of them) and their union.
    const juce::RectangleList<int>& areas() const noexcept { return list; }
    juce::Rectangle<int> bounds() const noexcept { return list.getBounds(); }
    // Whether every recorded area lies inside the given one.
    bool allWithin (juce::Rectangle<int> area) const;

private:
    class Hook;
    friend class Hook;
    void record (juce::Rectangle<int> area) noexcept;

    juce::Component& top;
    juce::RectangleList<int> list;
    int total = 0;
};

//==============================================================================
// Pixel probes (colours unpremultiplied; coordinates outside give transparent black).
juce::Colour pixelAt (const juce::Image& image, int x, int y);
juce::Colour pixelAt (const juce::Image& image, juce::Point<float> at);
// Number of pixels inside the area (clipped to the image) for which the test holds.
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test);
// The longest run of neighbouring pixels on one row inside the area for which the test holds.
int longestRun (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test);
// Whether every pixel of the image outside the area is fully transparent.
bool isClearOutside (const juce::Image& image, juce::Rectangle<int> area);
// Whether any two pixels differ between two images of one size.
bool imagesDiffer (const juce::Image& a, const juce::Image& b);
// Per-channel distance of two colours (largest of |dR|, |dG|, |dB|, |dA|).
int colourDistance (juce::Colour a, juce::Colour b);
// Hue distance, 0..0.5 of the colour wheel.
float hueDistance (juce::Colour a, juce::Colour b);

} // namespace orvane::test
