// What each display repaints on the panel's tick, watched where the framework
// passes every repaint up towards the window (RepaintRecorder): at rest
// nothing, and for one changed reading only the part that shows it. Ticks are
// counted, never time.

#include "AllocationCounter.h"
#include "DisplayTestAudio.h"
#include "GuiTestSupport.h"

#include "displays/ChainStrip.h"
#include "displays/DynamicsDisplay.h"
#include "displays/LevelMeters.h"
#include "displays/SpectrumDisplay.h"
#include "displays/VuMeters.h"
#include "processor/ParameterIds.h"

#include <functional>
#include <vector>

namespace orvane
{

using test::GuiTest;
using test::RepaintRecorder;

class DisplayRepaintTest : public GuiTest
{
protected:
    DisplayRepaintTest()
    {
        // Where the panel puts them, so that the areas read as the panel's.
        place (chain, {12, 54, 1416, 44});
        place (spectrum, {12, 106, 560, 284});
        place (dynamics, {580, 106, 440, 284});
        place (vu, {1028, 106, 330, 284});
        place (levels, {1366, 110, 62, 276});
        stage.setVisible (true); // repaints only travel up through visible components
        test::prepareStereo (processor, 48000.0, 480);
        setPlainValue (ParamId::gateOn, 1.0f);
        setPlainValue (ParamId::compOn, 1.0f);
    }

    ~DisplayRepaintTest() override { processor.releaseResources(); }

    // What the panel's tick does with the displays, in its order.
    void tick()
    {
        test::drainMeterFrames (processor, dynamics);
        dynamics.refresh();
        spectrum.updateAnalysis();
        vu.update();
        chain.refreshFromProcessor();
        levels.update (processor.liveLevels);
    }

    // Ticks until twenty in a row repaint nothing (a settling needle or trace
    // may skip a tick or two before it stops); false when not within the maximum.
    bool settle (int maximum = 200)
    {
        for (int t = 0, quiet = 0; t < maximum; ++t)
        {
            repaints.clear();
            tick();
            quiet = repaints.isEmpty() ? quiet + 1 : 0;
            if (quiet == 20)
                return true;
        }
        return false;
    }

    juce::Rectangle<int> onStage (juce::Component& c, juce::Rectangle<float> area) const
    {
        return stage.getLocalArea (&c, area.getSmallestIntegerContainer());
    }

    // Whether each repainted area lies inside one of the allowed ones.
    bool onlyWithin (const std::vector<juce::Rectangle<int>>& allowed) const
    {
        for (const auto& r : repaints.areas())
            if (std::none_of (allowed.begin(), allowed.end(), [&] (const auto& a) { return a.contains (r); }))
                return false;
        return true;
    }

    ChainStrip chain{processor};
    SpectrumDisplay spectrum{processor};
    DynamicsDisplay dynamics{processor};
    VuMeters vu{processor};
    LevelMeters levels;
    RepaintRecorder repaints{stage};
};

TEST_F (DisplayRepaintTest, AtRestATickRepaintsNothingAndOneChangedReadingRepaintsOnlyItsPart)
{
    auto& live = processor.liveLevels;
    const auto vuBounds = vu.getBounds();
    const int vuSplit = vuBounds.getY() + 154; // between the input meter (to 150) and the output meter (from 158)
    const auto card = [this] (int module)
    {
        for (const auto& s : chain.getStages())
            if (s.module == module)
                return s.bounds;
        return juce::Rectangle<float>();
    };
    const auto statusOf = [&] (int module)
    {
        const auto b = card (module);
        return onStage (chain, {b.getX() + 5.0f, b.getY() + 21.0f, b.getWidth() - 10.0f, b.getHeight() - 26.0f});
    };
    // The transfer graph of the dynamics display and its history, as it lays them out (440 x 284).
    const auto transfer = onStage (dynamics, {29.0f, 23.0f, 210.0f, 246.0f});
    const auto history = onStage (dynamics, {235.0f, 22.0f, 200.0f, 248.0f});
    const auto reading = onStage (dynamics, {34.0f, 26.0f, 200.0f, 18.0f});
    // The bars: 18 px wide with 2 px margins and gaps, the glow a pixel beyond.
    const auto inputBar = onStage (levels, {0.0f, 0.0f, 22.0f, 276.0f});
    const auto reductionBar = onStage (levels, {38.0f, 0.0f, 24.0f, 276.0f});
    const auto plot = onStage (spectrum, {29.0f, 21.0f, 526.0f, 246.0f});

    std::vector<float> tone = test::sine (48000.0, 1000.0, 0.5f, 4096);

    const struct
    {
        const char* change;
        std::function<void()> apply;
        std::vector<juce::Rectangle<int>> allowed;
    } cases[] = {
        {"input level", [&] { live.inputRmsDb = -30.0f; }, {vuBounds.withBottom (vuSplit)}},
        {"output level", [&] { live.outputRmsDb = -30.0f; }, {vuBounds.withTop (vuSplit)}},
        {"input peak", [&] { live.inputPeak = 0.5f; }, {inputBar}},
        {"gate closing", [&] { live.gateOpen = false, live.gateGrDb = 12.0f; }, {statusOf ((int)ModuleId::Gate)}},
        // The reduction shows on the compressor's card, in the dynamics display's reading and on the bar.
        {"compression", [&] { live.compGrDb = 6.0f; }, {statusOf ((int)ModuleId::Comp), reading, reductionBar}},
        {"detector level", [&] { live.compKeyDb = -20.0f; }, {transfer}},
        {"frames",
         [&] {
             dynamics.pushFrame ({-12.0f, -14.0f, 2.0f, 0.0f});
         },
         {history}},
        {"spectrum", [&] { test::writeToQueue (processor.preSpectrumFifo, processor.preSpectrum, tone.data(), (int)tone.size()); }, {plot}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        ASSERT_TRUE (settle()) << repaints.bounds().toString();
        c.apply();
        repaints.clear();
        tick();
        EXPECT_FALSE (repaints.isEmpty());
        EXPECT_TRUE (onlyWithin (c.allowed)) << repaints.bounds().toString();
    }
    EXPECT_TRUE (settle());
}

TEST_F (DisplayRepaintTest, ASettingRepaintsTheDisplaysThatDrawIt)
{
    ASSERT_TRUE (settle());
    setPlainValue (ParamId::eq2Gain, 6.0f); // the EQ curve and the EQ card's band count
    tick();
    EXPECT_TRUE (repaints.areas().containsRectangle (spectrum.getBounds()));
    EXPECT_TRUE (onlyWithin ({spectrum.getBounds(), chain.getBounds()})) << repaints.bounds().toString();

    ASSERT_TRUE (settle());
    setPlainValue (ParamId::compThr, -30.0f); // the transfer curve
    tick();
    EXPECT_TRUE (repaints.areas().containsRectangle (dynamics.getBounds()));
    EXPECT_TRUE (onlyWithin ({dynamics.getBounds()})) << repaints.bounds().toString();

    ASSERT_TRUE (settle());
    setPlainValue (ParamId::mode, 1.0f); // the meters' faces, the spectrum's title, the output card
    tick();
    EXPECT_TRUE (repaints.areas().containsRectangle (vu.getBounds()));
    EXPECT_TRUE (repaints.areas().containsRectangle (spectrum.getBounds()));
}

TEST_F (DisplayRepaintTest, TheSpectrumIsAnalysedOnlyWhenSamplesCameAndRestsOnSilence)
{
    ASSERT_TRUE (settle());
    const auto transforms = spectrum.transformsRun();
    for (int t = 0; t < 10; ++t)
    {
        tick();
        EXPECT_TRUE (repaints.isEmpty());
    }
    EXPECT_EQ (spectrum.transformsRun(), transforms);

    // A tone: analysed and drawn.
    std::vector<float> tone = test::sine (48000.0, 1000.0, 0.5f, 1600);
    for (int t = 0; t < 5; ++t)
    {
        test::writeToQueue (processor.postSpectrumFifo, processor.postSpectrum, tone.data(), (int)tone.size());
        repaints.clear();
        tick();
        EXPECT_FALSE (repaints.isEmpty());
    }
    EXPECT_EQ (spectrum.transformsRun(), transforms + 5);
    const float peak = spectrum.spectrum (SpectrumDisplay::Trace::out)[(size_t)(1000.0 * 4096 / 48000.0 + 0.5)];
    EXPECT_GT (peak, -30.0f);

    // Then digital silence keeps coming: once the ring holds nothing else, no transform
    // runs; the trace falls below the bottom of the scale and rests there, while
    // the levels fall on to the floor as the smoothing would take them, then stop.
    const std::vector<float> zeros (1600, 0.0f);
    const auto silentTick = [&]
    {
        test::writeToQueue (processor.postSpectrumFifo, processor.postSpectrum, zeros.data(), (int)zeros.size());
        repaints.clear();
        tick();
    };
    int quiet = 0;
    for (int t = 0; t < 300 && quiet < 20; ++t)
    {
        silentTick();
        quiet = repaints.isEmpty() ? quiet + 1 : 0;
    }
    ASSERT_EQ (quiet, 20);
    EXPECT_LE (spectrum.transformsRun(), transforms + 5 + 3); // until 4096 zeros filled the ring

    std::vector<float> before;
    int stillFor = 0;
    for (int t = 0; t < 600 && stillFor < 5; ++t)
    {
        before = spectrum.spectrum (SpectrumDisplay::Trace::out);
        silentTick();
        EXPECT_TRUE (repaints.isEmpty());
        stillFor = spectrum.spectrum (SpectrumDisplay::Trace::out) == before ? stillFor + 1 : 0;
    }
    EXPECT_EQ (stillFor, 5);
    EXPECT_LT (spectrum.spectrum (SpectrumDisplay::Trace::out)[(size_t)85], -139.99f);
    EXPECT_LE (spectrum.transformsRun(), transforms + 5 + 3);
}

TEST_F (DisplayRepaintTest, ATraceRisingInOnePlaceRepaintsOnlyThatPartOfThePlot)
{
    ASSERT_TRUE (settle());
    // A 1 kHz tone filling the analyser's window: only the plot around 1 kHz changes.
    const auto tone = test::sine (48000.0, 1000.0, 0.5f, 4800);
    test::writeToQueue (processor.preSpectrumFifo, processor.preSpectrum, tone.data(), (int)tone.size());
    tick();
    ASSERT_FALSE (repaints.isEmpty());
    const auto plot = onStage (spectrum, {29.0f, 21.0f, 526.0f, 246.0f});
    const float at1k = (float)spectrum.getX() + 30.0f + 524.0f * std::log (1000.0f / 20.0f) / std::log (1000.0f);
    const auto area = repaints.bounds();
    EXPECT_TRUE (plot.contains (area)) << area.toString();
    EXPECT_TRUE (area.getX() < at1k && at1k < area.getRight()) << area.toString();
    EXPECT_LT (area.getWidth(), plot.getWidth() / 4) << area.toString();
    EXPECT_LT (area.getHeight(), plot.getHeight()) << area.toString();
}

TEST_F (DisplayRepaintTest, TheHistoryRestsOnceSixSecondsOfFramesReadAlike)
{
    ASSERT_TRUE (settle());
    // No frames: nothing scrolls.
    tick();
    EXPECT_TRUE (repaints.isEmpty());

    // Frames of music, then frames of silence: the history scrolls until the
    // music has left it, then rests although frames keep coming.
    for (int t = 0; t < 30; ++t)
        for (int f = 0; f < 3; ++f)
            dynamics.pushFrame ({-10.0f - (float)((t * 3 + f) % 7), -12.0f, 3.0f, 0.0f});
    tick();
    int scrolled = 0;
    for (; scrolled < 400; ++scrolled)
    {
        for (int f = 0; f < 3; ++f)
            dynamics.pushFrame ({-120.0f, -120.0f, 0.0f, 0.0f});
        repaints.clear();
        tick();
        if (repaints.isEmpty())
            break;
        EXPECT_TRUE (repaints.allWithin (dynamics.getBounds()));
    }
    EXPECT_EQ (scrolled, DynamicsDisplay::historyLength / 3); // the last tick that still showed music, plus one
    for (int t = 0; t < 10; ++t)
    {
        for (int f = 0; f < 3; ++f)
            dynamics.pushFrame ({-119.0f, -121.0f, 0.0f, 0.0f}); // below the scale: drawn alike
        repaints.clear();
        tick();
        EXPECT_TRUE (repaints.isEmpty());
    }
    dynamics.pushFrame ({-50.0f, -120.0f, 0.0f, 0.0f});
    tick();
    EXPECT_FALSE (repaints.isEmpty());
}

TEST_F (DisplayRepaintTest, TheTickOfEveryDisplayAllocatesNothing)
{
    const auto demo = test::sine (48000.0, 220.0, 0.5f, 48000);
    for (int t = 0; t < 10; ++t)
    {
        test::runThrough (processor, {demo.begin() + t * 1440, demo.begin() + (t + 1) * 1440}, 480);
        tick();
    }
    long allocations = 0;
    for (int t = 10; t < 30; ++t)
    {
        test::runThrough (processor, {demo.begin() + t * 1440, demo.begin() + (t + 1) * 1440}, 480);
        repaints.clear();
        test::ScopedAllocationCounter counter;
        tick();
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

} // namespace orvane
