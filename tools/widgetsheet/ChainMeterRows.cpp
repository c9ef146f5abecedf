/*
 * Builds the chain-view and meter rows of the widget sheet. Each sample component owns a
 * StripProcessor that is declared before its display, so the display can be built from it.
 * Parameters are set in plain units through setPlain. Live status is written straight into the
 * processor's liveLevels, which the displays read when they refresh or update. The reordered chain
 * sample is driven by synthesised mouse events, so its card is left mid-drag when the sheet paints
 * it.
 */
#include "ChainMeterRows.h"

#include "displays/ChainStrip.h"
#include "displays/LevelMeters.h"
#include "displays/VuMeters.h"
#include "processor/StripProcessor.h"

#include <cmath>

namespace orvane
{

namespace
{
// The id has to name a parameter of this processor. The plain value is converted through the
// parameter's own range and then set with host notification.
void setPlain (StripProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// Builds a left-button mouse event on c with a click count of 1. downAt is where the press began,
// so the drag offset is at minus downAt.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (
        juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys().withFlags (juce::ModifierKeys::leftButtonModifier),
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, 1, dragged);
}

// A chain strip on a processor of its own, as wide as the sheet allows.
class ChainSample : public juce::Component
{
public:
    static constexpr int width = 1240;
    static constexpr int height = 44;

    ChainSample()
    {
        addAndMakeVisible (strip);
        setSize (width, height);
    }

    void resized() override { strip.setBounds (getLocalBounds()); }

    // Declared before strip, so the processor is built first and still exists when strip is built
    // from it.
    StripProcessor processor;
    ChainStrip strip{processor};
};

// The VU meters and the level meters side by side as the panel places them
// (the level meters 8 px right of the VU meters and 4 px lower), fed as the
// panel's tick feeds them.
class MeterSample : public juce::Component
{
public:
    MeterSample()
    {
        addAndMakeVisible (vu);
        addAndMakeVisible (levels);
        vu.setBounds (0, 0, 330, 284);
        levels.setBounds (338, 4, 62, 276);
        setSize (400, 284);
    }

    // Ticks with these RMS levels (dBFS), peaks (linear) and reduction (dB).
    void run (int ticks, float inRmsDb, float outRmsDb, float inPeak, float outPeak, float reductionDb)
    {
        auto& live = processor.liveLevels;
        for (int i = 0; i < ticks; ++i)
        {
            live.inputRmsDb = inRmsDb;
            live.outputRmsDb = outRmsDb;
            live.inputPeak = inPeak;
            live.outputPeak = outPeak;
            live.compGrDb = reductionDb;
            vu.update();
            levels.update (live);
        }
    }

    // Declared before vu, so vu is built from a processor that already exists.
    StripProcessor processor;
    VuMeters vu{processor};
    LevelMeters levels;
};

// The RMS level of a sine with the given peak (dBFS).
float sineRms (float peakDb)
{
    // A sine's RMS is its peak divided by √2, which is about 3.01 dB lower. For example, a -18
    // dBFS peak gives -21.01 dBFS RMS.
    return peakDb - 3.01f;
}

float gain (float db)
{
    // Converts decibels to linear amplitude. For example, -18 dB gives about 0.126 and 0 dB gives
    // 1.
    return std::pow (10.0f, db / 20.0f);
}
} // namespace

void addChainRows (WidgetSheet& sheet)
{
    auto& row = sheet.addRow ("Chain view (1240 x 44 here, 1416 x 44 in the panel)");
    row.add ("default order and settings", std::make_unique<ChainSample>(), ChainSample::width, ChainSample::height);

    auto sample = std::make_unique<ChainSample>();
    auto& p = sample->processor;
    // The order is set before refreshFromProcessor below, so the strip's stages are laid out in
    // this order.
    p.setModuleOrder (parseOrder ("530142"));
    for (const char* on : {"gateOn", "trOn", "compOn", "drvOn"})
        setPlain (p, on, 1.0f);
    setPlain (p, "eqOn", 1.0f);
    setPlain (p, "dsOn", 0.0f);
    setPlain (p, "inGain", 3.5f);
    setPlain (p, "hpf", 80.0f);
    setPlain (p, "outGain", -1.0f);
    setPlain (p, "mode", 1.0f);
    setPlain (p, "compChar", 1.0f);
    setPlain (p, "drvType", 1.0f);
    setPlain (p, "eq1Gain", 3.0f);
    setPlain (p, "eq3Gain", -2.0f);
    auto& live = p.liveLevels;
    // These values are written directly, as a processor would publish its live status.
    live.gateOpen = false;
    live.gateGrDb = 12.0f;
    live.transientDb = 2.46f;
    live.compGrDb = 4.2f;

    // DRIVE (the first module) picked up and carried right, over the EQ card.
    auto& strip = sample->strip;
    // The strip is refreshed first, so the stage bounds read next match the new order.
    strip.refreshFromProcessor();
    const auto& card = strip.getStages()[1].bounds;
    const juce::Point<float> from (card.getCentreX(), 30.0f);
    const juce::Point<float> to (from.x + 120.0f, 34.0f);
    // The press lands 30 px down at the card's centre, then two drags follow: 20 px right, then
    // 120 px right. No mouseUp is sent, so the card stays in flight when it is painted.
    strip.mouseDown (mouseAt (strip, from, from, false));
    strip.mouseDrag (mouseAt (strip, from.translated (20.0f, 1.0f), from, true));
    strip.mouseDrag (mouseAt (strip, to, from, true));
    row.add (
        "reordered (DRIVE, EQ, GATE, TRANSIENT, DE-ESS off, COMP); Analogue, live status; DRIVE in flight, its drop marker right of EQ",
        std::move (sample), ChainSample::width, ChainSample::height);
}

void addMeterRows (WidgetSheet& sheet)
{
    auto& row = sheet.addRow ("Meters: VU meters (330 x 284) and level meters (62 x 276)");

    {
        auto sample = std::make_unique<MeterSample>();
        // -120 dB RMS with zero peaks stands for silence. The mode is left at its default.
        sample->run (80, -120.0f, -120.0f, 0.0f, 0.0f, 0.0f);
        row.add ("silence, Digital: needles at -25, bars and holds at the floor", std::move (sample), 400, 284);
    }
    {
        auto sample = std::make_unique<MeterSample>();
        // A mode of 1 is shown as Analogue in this row and the next. The fourth sample keeps the
        // default mode.
        setPlain (sample->processor, "mode", 1.0f);
        sample->run (80, sineRms (-18.0f), sineRms (-18.0f), gain (-18.0f), gain (-18.0f), 0.0f);
        row.add ("0 VU (-18 dBFS sine), Analogue", std::move (sample), 400, 284);
    }
    {
        auto sample = std::make_unique<MeterSample>();
        setPlain (sample->processor, "mode", 1.0f);
        sample->run (80, sineRms (-15.0f), sineRms (-17.0f), gain (-15.0f), gain (-17.0f), 0.0f);
        // After 80 steady ticks, a single tick carries the near-0 dBFS peaks, so the lamps are lit
        // by that one tick.
        sample->run (1, sineRms (-14.0f), sineRms (-16.0f), gain (-0.5f), gain (-0.8f), 0.0f);
        row.add ("a -0.5 dBFS peak on +3 VU: both lamps lit, Analogue", std::move (sample), 400, 284);
    }
    {
        auto sample = std::make_unique<MeterSample>();
        // The last argument is the compressor's gain reduction, here 12 dB.
        sample->run (80, sineRms (-18.0f), sineRms (-24.0f), gain (-14.0f), gain (-22.0f), 12.0f);
        row.add ("12 dB of gain reduction, Digital", std::move (sample), 400, 284);
    }
}

} // namespace orvane
