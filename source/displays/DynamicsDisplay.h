#pragma once

#include "StripTypes.h"
#include "look/CachedLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace orvane
{

class StripProcessor;

// What the gate and the compressor do: on the left their static transfer curve
// (input level across, output level up) with the thresholds and a dot at the
// live detector level; on the right six seconds of input and output peaks,
// compressor gain reduction and gate closing, fed frame by frame from the
// processor's meter queue. Message thread only.
class DynamicsDisplay : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int historyLength = 600; // 10 ms frames: six seconds

    explicit DynamicsDisplay (StripProcessor& processor);
    ~DynamicsDisplay() override;

    // Appends one 10 ms frame to the history (the panel's tick drains the meter queue into this).
    void pushFrame (const MeterFrame& frame) noexcept;
    std::uint64_t framesPushed() const noexcept { return count; }

    // Once per editor tick, after the frames are pushed: repaints the live dot
    // and the reading when they moved, the history when the frames that came
    // changed what it shows (not when none came, nor while the six seconds on
    // screen and the new frames all read the same), all of it when the settings
    // changed.
    void refresh();

    // How far the live dot must move (pixels at scale 1) before it is drawn again.
    static constexpr float dotStepPixels = 0.01f;

    // Output level in dB of gate plus compressor for an input level in dB, with the current settings.
    float transferDb (float inputDb) const noexcept;

    // The transfer curve as last painted (component coordinates).
    const juce::Path& transferCurve() const noexcept { return curvePath; }

    void paint (juce::Graphics& g) override;

private:
    struct Settings
    {
        bool gateOn = false, expander = false, compOn = false;
        float gateThreshold = -45.0f, gateRange = 40.0f;
        int character = 0;
        float threshold = -18.0f, ratio = 4.0f, knee = 0.0f, makeup = 0.0f, mix = 1.0f;

        bool operator== (const Settings& o) const noexcept;
    };

    using ReductionText = std::array<char, 32>;

    // What the last tick saw and paint draws (before the first tick, paint reads the live values).
    struct Shown
    {
        Settings settings;
        float keyDb = -120.0f;         // the detector level the dot sits at
        ReductionText reductionText{}; // as printed, one decimal
        bool dot = false;
        juce::Point<float> dotAt;
        bool valid = false;
    };

    struct Layout
    {
        juce::Rectangle<float> transfer, history;
    };

    Settings readSettings() const noexcept;
    static float transfer (const Settings& s, float inputDb) noexcept;
    Layout layout() const noexcept;

    void paintBackground (juce::Graphics& g, const Layout& l);
    void paintCurve (juce::Graphics& g, const Layout& l, const Settings& s);
    void paintTransfer (juce::Graphics& g, const Layout& l, const Settings& s);
    void paintHistory (juce::Graphics& g, const Layout& l, const Settings& s);

    StripProcessor& processor;
    std::atomic<float>* gateOn = nullptr;
    std::atomic<float>* gateMode = nullptr;
    std::atomic<float>* gateThr = nullptr;
    std::atomic<float>* gateRange = nullptr;
    std::atomic<float>* compOn = nullptr;
    std::atomic<float>* compChar = nullptr;
    std::atomic<float>* compThr = nullptr;
    std::atomic<float>* compRatio = nullptr;
    std::atomic<float>* compKnee = nullptr;
    std::atomic<float>* compMakeup = nullptr;
    std::atomic<float>* compMix = nullptr;

    // The dot's centre for a detector level, if the settings and the level show it.
    static bool dotPosition (const Layout& l, const Settings& s, float keyDb, juce::Point<float>& at) noexcept;
    static void printReduction (float reduction, ReductionText& text) noexcept;
    float liveKeyDb (const Settings& s) const noexcept;
    // Whether two frames draw the same history, to within a small part of a pixel.
    static bool drawsAlike (const MeterFrame& a, const MeterFrame& b) noexcept;

    std::vector<MeterFrame> history;
    std::uint64_t count = 0;

    // The frames since runStart all draw like runFrame; shownCount is the count the history was last drawn at.
    MeterFrame runFrame{};
    std::uint64_t runStart = 0;
    std::uint64_t shownCount = 0;
    Shown shown;
    // The live values the previous tick read: unchanged ones need no work.
    float seenKeyDb = 0.0f, seenReduction = 0.0f;

    // The history's paths are rebuilt on every paint, the curve's with their
    // layer; members so that their storage is reused.
    juce::Path curvePath, outPath, inPath, grPath, linePath, scratch;

    // Glass, title, legend, grids, scales and the frame outside the transfer
    // square and the history; the transfer curve and thresholds until a setting
    // changes; the frame over the square and over the history.
    CachedLayer background{true}, curve, squareBezel, historyBezel;
    LayerKey curveKey;

    // The gain reduction readout, made again only when its digits change.
    ReductionText grDigits{};
    juce::String grText;
    const juce::Font grFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsDisplay)
};

} // namespace orvane
