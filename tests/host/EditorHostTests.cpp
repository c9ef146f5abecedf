// The plug-in's editor as a host opens it: through the VST3 hosting, in a real
// top-level window (under Xvfb), with audio running on a thread of its own.

#include "HostFixture.h"

#include <atomic>
#include <cmath>

namespace orvane::test
{

namespace
{
// The host's audio thread: blocks of a sine through the plug-in until stopped.
class AudioThread : public juce::Thread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : juce::Thread ("host audio"), plugin (p) {}
    ~AudioThread() override { stopThread (2000); }

    void run() override
    {
        juce::AudioBuffer<float> buffer (host::processBufferChannels (plugin), 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (!threadShouldExit())
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 0.06)
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, 0.3f * (float)std::sin (phase));
            plugin.processBlock (buffer, midi);
            blocks.fetch_add (1);
            wait (10); // about real time for 512 samples at 48 kHz
        }
    }

    std::atomic<int> blocks { 0 };

private:
    juce::AudioPluginInstance& plugin;
};

// Lets the message loop run for a number of passes, 5 ms apart: the editor's
// timer ticks, the window paints. A pass handles at most a few messages, so that
// it ends even when a frame takes longer than the timer's period and the queue
// never empties (a slow machine, or the thread sanitizer's build).
void runMessages (int passes)
{
    for (int pass = 0; pass < passes; ++pass)
    {
        for (int message = 0; message < 8 && juce::dispatchNextMessageOnSystemQueue (true); ++message)
        {
        }
        juce::Thread::sleep (5);
    }
}

// Runs the message loop until the condition holds; false when it did not within 4000 passes.
template <typename Condition>
bool runMessagesUntil (Condition condition)
{
    for (int pass = 0; pass < 4000 && !condition(); ++pass)
        runMessages (1);
    return condition();
}
} // namespace

class EditorInHost : public HostedPlugin
{
protected:
    // A host's plug-in window: the hosted editor in a top-level window on the desktop.
    std::unique_ptr<juce::Component> openWindow (juce::AudioProcessorEditor*& editor)
    {
        auto window = std::make_unique<juce::Component> ("host window");
        editor = plugin->createEditorIfNeeded();
        if (editor == nullptr)
            return window;
        window->addAndMakeVisible (editor);
        window->setSize (editor->getWidth(), editor->getHeight());
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
        window->setVisible (true);
        runMessages (1);
        return window;
    }
};

TEST_F (EditorInHost, OpensRunsResizesWithinItsLimitsAndClosesAgainAndAgain)
{
    prepare (48000.0, 512);
    const int desktopBefore = juce::Desktop::getInstance().getNumComponents();
    AudioThread audio (*plugin);
    audio.startThread();

    for (int round = 0; round < 10; ++round)
    {
        juce::AudioProcessorEditor* editor = nullptr;
        auto window = openWindow (editor);
        ASSERT_NE (editor, nullptr) << "round " << round;
        // It opens at nine tenths of its logical size.
        EXPECT_EQ (editor->getWidth(), 1296) << "round " << round;
        EXPECT_EQ (editor->getHeight(), 702) << "round " << round;

        if (round == 0)
        {
            // The editor runs with audio: its timer ticks through passes of the
            // message loop, and the audio thread goes on meanwhile.
            const int blocksBefore = audio.blocks.load();
            runMessages (30);
            EXPECT_TRUE (runMessagesUntil ([&] { return audio.blocks.load() > blocksBefore + 20; }));

            // The host resizes: the plug-in's limits and ratio hold.
            const struct
            {
                int w, h, expectW, expectH;
            } sizes[] = {
                {720, 390, 720, 390}, {2880, 1560, 2880, 1560}, {1, 1, 720, 390}, {100000, 100000, 2880, 1560},
            };
            for (const auto& s : sizes)
            {
                editor->setSize (s.w, s.h);
                runMessages (3);
                EXPECT_EQ (editor->getWidth(), s.expectW) << s.w << " x " << s.h;
                EXPECT_EQ (editor->getHeight(), s.expectH) << s.w << " x " << s.h;
            }
            editor->setSize (2000, 700);
            runMessages (3);
            EXPECT_NEAR ((double)editor->getWidth() / editor->getHeight(), 1440.0 / 780.0, 0.01)
                << editor->getWidth() << " x " << editor->getHeight();

            // A host's window dragged by one edge changes one side: the plug-in
            // follows it; a size that changes both gets its shape inside it.
            const struct
            {
                int w, h, expectW, expectH;
            } drags[] = {
                {1440, 702, 1440, 780}, {1296, 780, 1440, 780}, {1152, 702, 1152, 624}, {1296, 624, 1152, 624}, {1920, 1080, 1920, 1040},
            };
            for (const auto& d : drags)
            {
                editor->setSize (1296, 702);
                runMessages (3);
                ASSERT_EQ (editor->getWidth(), 1296);
                editor->setSize (d.w, d.h);
                runMessages (3);
                EXPECT_EQ (editor->getWidth(), d.expectW) << d.w << " x " << d.h;
                EXPECT_EQ (editor->getHeight(), d.expectH) << d.w << " x " << d.h;
            }
        }
        else
        {
            runMessages (6);
        }

        window->removeChildComponent (editor);
        delete editor;
        window.reset();
        runMessages (2);
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    }

    audio.stopThread (2000);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopBefore);
}

} // namespace orvane::test
