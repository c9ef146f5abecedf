/*
 * Sets the lit colour that the look-and-feel uses for a toggled-on pill.
 */
#include "PillButton.h"

namespace orvane
{

PillButton::PillButton (const juce::String& buttonText, juce::Colour accent) : juce::TextButton (buttonText)
{
    setColour (juce::TextButton::buttonOnColourId, accent);
}

} // namespace orvane
