#pragma once

#include "MainPanel.h"
#include "look/StripLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace orvane
{

class StripProcessor;

// The plug-in window: the look and feel, the tooltips and the main panel,
// scaled as a whole to the window's size, ticked by one 33 ms timer.
class StripEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int minWidth = 720, minHeight = 390;
    static constexpr int maxWidth = 2880, maxHeight = 1560;
    static constexpr int initialWidth = 1296, initialHeight = 702;
    static constexpr int tickMilliseconds = 33;
    static constexpr int tooltipMilliseconds = 600;

    explicit StripEditor (StripProcessor& owner);
    ~StripEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    MainPanel& getPanel() noexcept { return panel; }
    // The tooltip window, while the mouse is over the editor.
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }
    // The scale the panel is drawn at.
    float getScale() const noexcept { return scale; }

private:
    // Keeps the window in the panel's shape within the limits. A drag of one edge
    // (left, right, top or bottom) follows that edge and sets the other side from
    // the shape; a request for both sides (a corner, a maximised window, a host's
    // size) gets the largest size of that shape that fits inside it. The edges
    // not dragged stay where they were asked to be.
    struct ShapeConstrainer : juce::ComponentBoundsConstrainer
    {
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                          bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight) override;
    };

    void timerCallback() override;

    ShapeConstrainer constrainer;
    StripLookAndFeel lookAndFeel;
    // The framework's tooltip window asks the X server where the mouse is eight
    // times a second for as long as it exists: it exists only while the mouse
    // is over the editor.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    MainPanel panel;
    float scale = 1.0f;

    // The display's vertical blanks on this window since the last tick (see timerCallback).
    int vBlanksSinceTick = 0;
    juce::VBlankAttachment vBlanks{this, [this] { ++vBlanksSinceTick; }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripEditor)
};

} // namespace orvane
