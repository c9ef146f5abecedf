#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane
{

// A round on/off button: a dark knob with a lamp in the accent colour and the
// power symbol over it. A lit lamp glows beyond the button, so the button paints
// unclipped and has its parent repaint the glow's area when its state changes.
class PowerButton : public juce::ToggleButton
{
public:
    PowerButton();

    void setAccent (juce::Colour newAccent);
    juce::Colour getAccent() const noexcept { return accent; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void buttonStateChanged() override;

    // The area the button paints, in its parent's coordinates: its bounds and the glow around them.
    juce::Rectangle<int> getPaintedBounds() const;

private:
    juce::Colour accent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PowerButton)
};

} // namespace orvane
