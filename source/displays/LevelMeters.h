#pragma once

#include "look/CachedLayer.h"
#include "processor/LiveLevels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace orvane
{

// Three segmented bars: input peak and output peak (-60 .. 0 dB, each with a
// peak-hold segment) and gain reduction (0 .. 24 dB, hanging from the top).
// Bars rise at once and fall at a fixed rate per editor tick; a tick repaints
// only the bars whose lit segments changed.
class LevelMeters : public juce::Component
{
public:
    // Ticks a hold stays up after its last rise (about two seconds).
    static constexpr int holdTicks = 60;
    static constexpr float levelFallPerTick = 1.2f;     // dB
    static constexpr float reductionFallPerTick = 0.6f; // dB
    static constexpr float floorDb = -100.0f;
    // The largest level and reduction kept, so that an absurd reading cannot
    // hold a bar up for longer than a real overload would.
    static constexpr float ceilingDb = 24.0f;
    static constexpr float maxReductionDb = 48.0f;

    LevelMeters();
    ~LevelMeters() override;

    // Once per editor tick: the largest input and output peaks (linear) and the
    // gain reduction (dB, positive) since the previous tick.
    void update (float inputPeak, float outputPeak, float gainReductionDb);
    // The same from the published levels: takes both peaks (an exchange with 0,
    // so no peak between two ticks is lost or seen twice) and the larger of the
    // compressor's and the de-esser's reduction.
    void update (LiveLevels& levels);

    // What lies under the meters (their parent's surface): painted into the
    // meters' image, it makes them opaque.
    void setBackdrop (Backdrop paintBackdrop);

    // dB of a linear peak: -100 for anything not positive.
    static float peakToDb (float peak) noexcept;

    float getInputLevel() const noexcept { return inputLevel; }
    float getOutputLevel() const noexcept { return outputLevel; }
    float getGainReduction() const noexcept { return gainReduction; }
    float getInputHold() const noexcept { return inputHold; }
    float getOutputHold() const noexcept { return outputHold; }

    void paint (juce::Graphics& g) override;

private:
    // The segments a bar shows: how many are lit from its start, and the hold segment (-1: none).
    struct Lit
    {
        int count = -1;
        int hold = -1;
        bool operator!= (const Lit& other) const noexcept { return count != other.count || hold != other.hold; }
    };

    static void follow (float& level, float& hold, int& holdCount, float db) noexcept;
    // Input, output and reduction bar, labels included.
    std::array<juce::Rectangle<int>, 3> barAreas() const;
    // What paint lights for a value, as paintLitSegments decides it.
    Lit litSegments (juce::Rectangle<int> area, float value, float hold, bool reduction) const noexcept;
    void repaintIfChanged (juce::Rectangle<int> area, float value, float hold, bool reduction, Lit& shown);
    // A bar's label, well and segments, every segment lit or every one dark.
    void drawBar (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& label, bool reduction, bool lit);
    void paintBars (juce::Graphics& g, bool lit);
    // Over the dark bar: the segments up to the value and the hold segment, lit.
    void paintLitSegments (juce::Graphics& g, juce::Rectangle<int> bar, Lit lit, bool reduction);

    // The level bars start full and fall to the real level when the editor opens.
    float inputLevel = 0.0f;
    float outputLevel = 0.0f;
    float gainReduction = 0.0f;
    float inputHold = floorDb;
    float outputHold = floorDb;
    int inputHoldCount = 0;
    int outputHoldCount = 0;
    Lit inputShown, outputShown, reductionShown;

    const juce::Font labelFont;
    CachedLayer darkBars, litBars;
    Backdrop backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeters)
};

} // namespace orvane
