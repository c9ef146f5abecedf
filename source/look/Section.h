#pragma once

#include "CachedLayer.h"
#include "PowerButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace orvane
{

// A framed group of controls: a raised card with a title band, a lamp and, when
// it has a power parameter, a power button. The owner places the controls in
// getContentBounds() and dims them through onPowerChanged.
class Section : public juce::Component
{
public:
    // Without a state, or with an empty ID or one that names no parameter, the section has no power button.
    Section (const juce::String& title, juce::AudioProcessorValueTreeState* state, const juce::String& powerParameterId,
             juce::Colour accent);
    ~Section() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // The area below the 28-pixel title band, inset 8 at the sides and 4 at top and bottom.
    juce::Rectangle<int> getContentBounds() const;

    // Called when the power button's state changes, by a click or from the parameter.
    std::function<void()> onPowerChanged;

    // Whether the section is lit: it has no power button, or the button is on.
    bool isPoweredOn() const;

    // What lies under the section (its parent's surface): painted into the
    // section's image, it makes the section opaque.
    void setBackdrop (Backdrop paintBackdrop);

    // The flash outline (0..1), set by the panel's tick.
    void setHighlight (float level);
    float getHighlight() const noexcept { return highlight; }

    PowerButton* getPowerButton() noexcept { return power.get(); }
    const juce::String& getTitle() const noexcept { return title; }
    juce::Colour getAccent() const noexcept { return accent; }

private:
    std::unique_ptr<PowerButton> power;
    juce::String title;
    juce::Colour accent;
    float highlight = 0.0f;
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;

    juce::String titleText;
    juce::Font titleFont;
    bool lastPowerState = false;

    // Card, screws, lamp, title and rule: they change with the power state only.
    // A hidden section (the other page) gives its image back.
    CachedLayer surface;
    Backdrop backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Section)
};

} // namespace orvane
