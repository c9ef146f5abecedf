#pragma once

#include "CachedLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orvane
{

// One EQ band's column: a dark recess with a lamp and the band's name, its knobs
// in a grid below and an optional pill at the right of the title band. The owner
// fills items and pill and calls resized().
class BandStrip : public juce::Component
{
public:
    BandStrip (const juce::String& title, juce::Colour accent);

    void paint (juce::Graphics&) override;
    void resized() override;

    const juce::String& getTitle() const noexcept { return title; }
    juce::Colour getAccent() const noexcept { return accent; }

    // Not owned: the band's knobs, in order, and its pill (or null).
    std::vector<juce::Component*> items;
    juce::Component* pill = nullptr;
    int columns = 1;

private:
    juce::String title;
    juce::Colour accent;
    juce::Font titleFont;
    CachedLayer surface; // the whole strip: it changes with the size only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandStrip)
};

} // namespace orvane
