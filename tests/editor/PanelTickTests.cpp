// What the panel's 33 ms tick repaints, watched where the framework passes
// every repaint up towards the window: nothing once nothing drawn changes
// (after the audio stops, or while digital silence comes in), only the moved
// part when something does, and a screen made of those repaints alone looks
// as a full paint of the panel does. Ticks are counted, never time.

#include "DemoSignal.h"
#include "GuiTestSupport.h"
#include "editor/StripEditor.h"

namespace orvane::test
{

namespace
{
enum class Feed
{
    music,   // the demo signal: drums and a voice
    silence, // digital zeros
    none     // no process calls: a stopped transport
};
} // namespace

class PanelTickTest : public GuiTest
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    static constexpr int samplesPerTick = 1584; // 33 ms

    PanelTickTest()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        // The compressor, the EQ and the de-esser at work, so that every display has something to show.
        processor.setCurrentProgram (1);
    }

    ~PanelTickTest() override { processor.releaseResources(); }

    // A tick's worth of audio in host blocks (the remainder carried over), then the tick.
    void tick (Feed feed)
    {
        if (feed != Feed::none)
        {
            owed += samplesPerTick;
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            for (; owed >= blockSize; owed -= blockSize)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, feed == Feed::music ? demo.getSample (ch, (position + i) % demo.getNumSamples()) : 0.0f);
                position = (position + blockSize) % demo.getNumSamples();
                processor.processBlock (buffer, midi);
            }
        }
        panel.timerTick();
    }

    // Ticks until twenty in a row repaint nothing (a settling needle or trace may
    // skip a tick or two before it stops); the tick that began them, or -1 when
    // not within the maximum.
    int ticksUntilQuiet (RepaintRecorder& repaints, Feed feed, int maximum)
    {
        for (int t = 1, quiet = 0; t <= maximum; ++t)
        {
            repaints.clear();
            tick (feed);
            quiet = repaints.isEmpty() ? quiet + 1 : 0;
            if (quiet == 20)
                return t - 19;
        }
        return -1;
    }

    const juce::AudioBuffer<float> demo = render::makeDemoSignal (sampleRate, 8.0);
    int position = 0;
    int owed = 0;
    StripEditor editor{processor};
    MainPanel& panel = editor.getPanel();
};

TEST_F (PanelTickTest, OnceTheDisplaysSettleATickRepaintsNothingAndMusicMovesThemAtOnce)
{
    // Needles, bars and lamps settle in about three seconds; with silence
    // coming in the history must also scroll the music out (six seconds).
    const struct
    {
        Feed feed;
        int maximumTicks;
        const char* name;
    } cases[] = {{Feed::none, 200, "no process calls"}, {Feed::silence, 400, "digital silence"}};

    RepaintRecorder repaints (panel);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (int t = 0; t < 90; ++t)
            tick (Feed::music);

        const int settled = ticksUntilQuiet (repaints, c.feed, c.maximumTicks);
        ASSERT_GT (settled, 0) << "still repainting after " << c.maximumTicks << " ticks, last: " << repaints.bounds().toString();
        RecordProperty (c.feed == Feed::none ? "ticksToRestStopped" : "ticksToRestSilence", settled);

        // At rest it stays at rest.
        for (int t = 0; t < 60; ++t)
        {
            tick (c.feed);
            ASSERT_TRUE (repaints.isEmpty()) << "tick " << t << ": " << repaints.bounds().toString();
        }

        // The music again: the meters and the history move on the first tick; the
        // analyser's window (mostly silence still, its newest samples faded by
        // the window) shows the music within a few.
        tick (Feed::music);
        EXPECT_TRUE (repaints.bounds().intersects (panel.getVuMeters().getBounds()));
        EXPECT_TRUE (repaints.bounds().intersects (panel.getDynamicsDisplay().getBounds()));
        for (int t = 0; t < 2 && !repaints.bounds().intersects (panel.getSpectrumDisplay().getBounds()); ++t)
            tick (Feed::music);
        EXPECT_TRUE (repaints.bounds().intersects (panel.getSpectrumDisplay().getBounds()));
    }
}

TEST_F (PanelTickTest, AMovedNeedleRepaintsOnlyTheVuMetersAndThenStops)
{
    RepaintRecorder repaints (panel);
    for (int t = 0; t < 30; ++t)
        tick (Feed::music);
    ASSERT_GT (ticksUntilQuiet (repaints, Feed::none, 200), 0);

    // The input's level changes and nothing else: its needle and readout move.
    processor.liveLevels.inputRmsDb.store (-30.0f);
    repaints.clear();
    tick (Feed::none);
    const auto vu = panel.getVuMeters().getBounds();
    ASSERT_FALSE (repaints.isEmpty());
    EXPECT_TRUE (repaints.allWithin (vu)) << repaints.bounds().toString() << " outside " << vu.toString();
    // Only the upper (input) meter, which ends 150 px down the VU display.
    EXPECT_LE (repaints.bounds().getBottom(), vu.getY() + 154) << repaints.bounds().toString();

    // The needle overshoots, settles, and the repaints stop.
    int moving = 1, quiet = 0;
    for (int t = 0; t < 120 && quiet < 20; ++t)
    {
        repaints.clear();
        tick (Feed::none);
        EXPECT_TRUE (repaints.allWithin (vu)) << repaints.bounds().toString();
        quiet = repaints.isEmpty() ? quiet + 1 : 0;
        moving += quiet == 0 ? 1 : 0;
    }
    EXPECT_EQ (quiet, 20);
    EXPECT_GT (moving, 5);
    EXPECT_NEAR (panel.getVuMeters().inputNeedle().position, -30.0f + 21.01f, 0.05f);
}

TEST_F (PanelTickTest, AChangedStatusLineRepaintsOnlyItsText)
{
    RepaintRecorder repaints (panel);
    for (int t = 0; t < 30; ++t)
        tick (Feed::music);
    ASSERT_GT (ticksUntilQuiet (repaints, Feed::none, 200), 0);

    // The compressor keyed externally with a side-chain connected; then the side-chain goes.
    processor.liveLevels.sideChainActive.store (true);
    setPlainValue ("compKey", 2.0f);
    ASSERT_GT (ticksUntilQuiet (repaints, Feed::none, 40), 0);
    repaints.clear();
    processor.liveLevels.sideChainActive.store (false);
    tick (Feed::none);
    ASSERT_FALSE (repaints.isEmpty());
    EXPECT_TRUE (repaints.allWithin (MainPanel::statusArea())) << repaints.bounds().toString();
    EXPECT_TRUE (MainPanel::headerStrip().contains (MainPanel::statusArea()));
}

// The framework's tooltip window polls the mouse position for as long as it
// exists: the editor keeps one only while the mouse is over it.
TEST_F (PanelTickTest, TheTooltipWindowExistsOnlyWhileTheMouseIsOverTheEditor)
{
    EXPECT_EQ (editor.getTooltipWindow(), nullptr);
    Mouse::enter (editor, {600.0f, 300.0f});
    ASSERT_NE (editor.getTooltipWindow(), nullptr);
    // From one control to the next: still over the editor.
    Mouse::exit (editor, {610.0f, 300.0f});
    EXPECT_NE (editor.getTooltipWindow(), nullptr);
    Mouse::exit (editor, {(float)editor.getWidth() + 5.0f, 300.0f});
    EXPECT_EQ (editor.getTooltipWindow(), nullptr);
    Mouse::enter (editor, {5.0f, 5.0f});
    EXPECT_NE (editor.getTooltipWindow(), nullptr);
}

// A window's contents made only of what each tick repaints, at 1x and 2x,
// compared with a full paint while music plays, as it fades and at rest:
// nothing is left behind (no trails of a needle, a bar or a trace).
TEST_F (PanelTickTest, TheRepaintedAreasAloneGiveWhatAFullPaintGives)
{
    for (const float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        for (int t = 0; t < 30; ++t)
            tick (Feed::music);
        auto screen = renderComponent (panel, scale);
        RepaintRecorder repaints (panel);

        const auto paintRepaints = [&]
        {
            if (repaints.isEmpty())
                return;
            // As the window does: the areas cleared, then painted.
            for (const auto& area : repaints.areas())
                screen.clear ((area.toFloat() * scale).getSmallestIntegerContainer());
            juce::Graphics g (screen);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (repaints.areas());
            panel.paintEntireComponent (g, true);
            repaints.clear();
        };
        const auto expectLikeAFullPaint = [&] (const char* when)
        {
            const auto full = renderComponent (panel, scale);
            int differing = 0, largest = 0;
            juce::RectangleList<int> where;
            for (int y = 0; y < full.getHeight(); ++y)
                for (int x = 0; x < full.getWidth(); ++x)
                {
                    const int d = colourDistance (screen.getPixelAt (x, y), full.getPixelAt (x, y));
                    largest = juce::jmax (largest, d);
                    if (d > 6)
                    {
                        ++differing;
                        where.add ({x, y, 1, 1});
                    }
                }
            // Motion below a fiftieth of a pixel is not drawn again: its antialiasing may differ by a few levels.
            EXPECT_EQ (differing, 0) << when << ": largest difference " << largest << " in " << where.getBounds().toString();
            if (differing > 0)
                save (screen, juce::String ("screen-") + when + "-" + juce::String (scale));
        };

        const struct
        {
            Feed feed;
            int ticks;
            const char* when;
        } phases[] = {{Feed::music, 45, "playing"}, {Feed::silence, 20, "fading"}, {Feed::none, 150, "stopped"}};
        for (const auto& phase : phases)
        {
            for (int t = 0; t < phase.ticks; ++t)
            {
                tick (phase.feed);
                paintRepaints();
            }
            expectLikeAFullPaint (phase.when);
        }
    }
}

} // namespace orvane::test
