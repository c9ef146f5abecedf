#pragma once

#include "look/CachedLayer.h"
#include "processor/StripProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace orvane
{

// One card of the chain view: INPUT, a module or OUTPUT.
struct ChainStage
{
    juce::String stageId;      // "input", "output", "m0" ... "m5"
    juce::String label;        // "INPUT", "OUTPUT" or the module's name
    juce::String powerParamId; // the module's on/off switch; empty for input and output
    juce::Colour colour;
    int page = -1;   // editor page holding the stage's controls; -1 for input and output
    int module = -1; // ModuleId, -1 for input and output
    juce::Rectangle<float> bounds;
};

// A module's accent colour (Palette::textDim for anything that is not a module).
juce::Colour moduleColour (int module) noexcept;
inline juce::Colour moduleColour (ModuleId module) noexcept
{
    return moduleColour ((int)module);
}

// The editor page that holds a module's controls: 0 or 1, -1 for anything else.
int pageOfModule (int module) noexcept;
inline int pageOfModule (ModuleId module) noexcept
{
    return pageOfModule ((int)module);
}

// The strip of stage cards showing the signal chain: INPUT, the six modules in
// the processor's current order, OUTPUT, each with its live status. A click
// selects a stage, a click on a lamp switches its module, and a module card
// dragged sideways moves the module to another slot of the chain.
class ChainStrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int numStages = numModules + 2;
    static constexpr float cardGap = 12.0f;
    // A press must move this far sideways before it becomes a drag.
    static constexpr int dragThreshold = 5;

    explicit ChainStrip (StripProcessor& processor);
    ~ChainStrip() override;

    // Called on every editor tick: adopts the processor's order unless a card is
    // pressed, and repaints the cards whose lamp or status line changed (all of
    // the strip while a card is held).
    void refreshFromProcessor();

    // The stage vector from the cached order, then the layout.
    void rebuildStages();
    void layoutStages();

    // What lies under the strip (its parent's surface): painted into the strip's
    // image, it makes the strip opaque.
    void setBackdrop (Backdrop paintBackdrop);

    // The live one-line status of a stage.
    juce::String statusText (const ChainStage& stage) const;
    // The same as plain characters, built without the heap (the tick compares them).
    using StatusChars = std::array<char, 64>;
    void writeStatus (const ChainStage& stage, StatusChars& out) const noexcept;
    // "+1.5 dB", "0.0 dB", "-2.0 dB".
    static juce::String gainText (float db);
    // "-3.2 dB" for a reduction of 3.2, "0.0 dB" for none.
    static juce::String reductionText (float db);

    // Called with the stage's page and ID when a stage is clicked.
    std::function<void (int page, const juce::String& stageId)> onStageClicked;
    // Called after the user has moved a module.
    std::function<void()> onOrderChanged;

    const std::vector<ChainStage>& getStages() const noexcept { return stages; }
    const ModuleOrder& getCachedOrder() const noexcept { return cachedOrder; }
    int getPressedIndex() const noexcept { return pressedIndex; }
    int getDropIndex() const noexcept { return dropIndex; }
    int getHoverIndex() const noexcept { return hoverIndex; }
    bool isDragging() const noexcept { return dragging; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    // The processor's order, or the default order when what it holds is not a
    // permutation of the six modules.
    ModuleOrder readProcessorOrder() const noexcept;
    int stageAt (juce::Point<float> p, bool lastMatch) const noexcept;
    bool isModuleStage (int index) const noexcept;
    bool isOn (const ChainStage& stage) const;
    juce::Rectangle<float> cardBody (int index, float x) const;
    void paintCardBody (juce::Graphics& g, int index, float x) const;
    // The face without the status line, and the status line on its own.
    void paintCardFace (juce::Graphics& g, int index, float x);
    void paintCardStatus (juce::Graphics& g, int index, float x);
    float rawValue (int parameterIndex) const noexcept;

    // What the screen shows of a card that the tick can change.
    struct Shown
    {
        StatusChars status{};
        bool on = false;
        bool valid = false;
    };

    StripProcessor& processor;
    juce::AudioProcessorValueTreeState& state;
    ModuleOrder cachedOrder;
    std::vector<ChainStage> stages;

    int pressedIndex = -1;
    int dropIndex = -1;
    int hoverIndex = -1;
    float dragX = 0.0f;
    float grabOffset = 0.0f;
    bool dragging = false;
    std::array<Shown, numStages> shown;

    // Made once: fonts and the chevron path are reused by every paint.
    const juce::Font labelFont;
    const juce::Font statusFont;
    juce::Path chevron;

    // Chevrons, baseline and every card but the one held by the mouse, without
    // their status lines: they change with the order, the lamps, the hover and
    // the press.
    CachedLayer cards;
    LayerKey cardsKey;
    Backdrop backdrop;

    // Each card's status line as last drawn, made again only when it changes.
    struct DrawnStatus
    {
        StatusChars chars{};
        juce::String text;
    };
    std::array<DrawnStatus, numStages> drawnStatus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainStrip)
};

} // namespace orvane
