#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane
{

// A text button drawn as a pill; lit in its accent colour while its toggle state is on.
class PillButton : public juce::TextButton
{
public:
    PillButton (const juce::String& buttonText, juce::Colour accent);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillButton)
};

} // namespace orvane
