#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane
{

// A round on/off button: a dark knob with a lamp in the accent colour and the
// power symbol over it.
class PowerButton : public juce::ToggleButton
{
public:
    PowerButton();

    void setAccent (juce::Colour newAccent);
    juce::Colour getAccent() const noexcept { return accent; }

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour accent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PowerButton)
};

} // namespace orvane
