#pragma once

#include "look/CachedLayer.h"
#include "processor/StripProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane
{

// Two needle VU meters, IN above OUT, with 0 VU at -18 dBFS and a red lamp for
// peaks above -1 dBFS. Analogue mode gives them a lit cream face, Digital mode a
// dark one. `update` runs the ballistics once per editor tick and repaints only
// what moved visibly; `paint` only draws what the ballistics left.
class VuMeters : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Needle
    {
        float position = -20.0f; // VU
        float velocity = 0.0f;   // VU per tick
        float lamp = 0.0f;       // peak lamp, 0..1
    };

    // The needle's travel: targets are held inside this range.
    static constexpr float minTarget = -25.0f;
    static constexpr float maxTarget = 6.0f;

    explicit VuMeters (StripProcessor& processor);
    ~VuMeters() override;

    // Once per editor tick: reads the published RMS levels and peaks (the peaks
    // are left for the level meters to take), moves the needles and lamps, and
    // repaints each needle's sweep, readout or lamp whose drawing changed.
    void update();

    // How far a needle's tip must move (pixels at scale 1) before it is drawn again.
    static constexpr float needleStepPixels = 0.01f;

    // The needle's angle from vertical, radians, positive to the right: linear in
    // amplitude from -20 VU to +3 VU over +-0.92 rad, with 4 % overswing at either end.
    static float needleAngle (float vu) noexcept;

    const Needle& inputNeedle() const noexcept { return input; }
    const Needle& outputNeedle() const noexcept { return output; }

    void paint (juce::Graphics& g) override;

private:
    // The position as the meter prints it, kept until it changes.
    struct Readout
    {
        long tenths = 0;
        juce::String text;
    };

    // What the screen shows of a needle: its angle, the readout and the lamp's alpha.
    struct Shown
    {
        float angle = 0.0f;
        long tenths = 0;
        int lampAlpha = -1; // -1: nothing shown yet
    };

    static void step (Needle& needle, float rmsDb, float peak) noexcept;
    bool isAnalogue() const noexcept;
    void repaintChanges (juce::Rectangle<float> r, const Needle& needle, Shown& shown);
    void layoutMeters (juce::Rectangle<float>& in, juce::Rectangle<float>& out) const noexcept;
    // What stays put (bezel, face, scale, captions) and what moves (readout, needle, lamp).
    void drawMeterFace (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, bool analogue);
    void drawMeterReading (juce::Graphics& g, juce::Rectangle<float> r, const Needle& needle, Readout& readout, bool analogue);

    StripProcessor& processor;
    Needle input;
    Needle output;
    Readout inputReadout;
    Readout outputReadout;
    Shown inputShown, outputShown;
    bool shownAnalogue = false;

    // Made once and reused by every paint.
    const juce::Font headingFont;
    const juce::Font captionFont;
    const juce::Font tickFont;
    const juce::Font faceFont;
    const juce::Font valueFont;
    juce::Path arc, scratch;
    CachedLayer face{true}; // glass, captions, the printed scales and the frame beside the faces
    CachedLayer bezel;      // the frame over the faces and their needles

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeters)
};

} // namespace orvane
