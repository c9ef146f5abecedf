#pragma once

#include "Drawing.h"
#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane
{

// The strip's look: the palette on the framework's colour IDs, the fonts, and
// the drawing of pills, combo boxes, popup menus, tooltips and knobs. Installed
// on the editor window so that every child inherits it.
class StripLookAndFeel : public juce::LookAndFeel_V4
{
public:
    StripLookAndFeel();

    // A rotary slider's property: where a bipolar value's arc starts, as a proportion
    // of the travel (without it, the middle).
    static inline const juce::Identifier arcOriginProperty{"arcOrigin"};

    // Button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // PopupMenu
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    // ComboBox
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // Label (the framework's drawing, unless the scale is too large for text)
    void drawLabel (juce::Graphics&, juce::Label&) override;

    // Slider
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                           const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    // TooltipWindow
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
};

} // namespace orvane
