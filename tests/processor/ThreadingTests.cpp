// The processor used from several threads at once, as hosts use it: the host's
// audio thread runs blocks, the editor ticks on the message thread (the test
// thread), and a thread of the host's saves or restores the state meanwhile (an
// LV2 host may save from any thread but the audio thread). Every build checks
// what each thread saw; the ThreadSanitizer build shows that nothing is shared
// unguarded.

#include "StateTestUtils.h"
#include "editor/StripEditor.h"
#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace orvane
{

using namespace test;

namespace
{
    constexpr double rate = 44100.0;
    constexpr int samplesPerWindow = 441; // the assistant's 10 ms windows at 44.1 kHz

    // The host's audio thread: blocks of a 1 kHz tone at -29.99 dBFS RMS until
    // stopped (or a million blocks). A host that stalls calls nothing while a
    // stop of the assistant waits for its answer, longer than the stop waits.
    class AudioThread
    {
    public:
        AudioThread (StripProcessor& processor, int blockSize, bool stallsOnStop = false)
            : thread ([this, &processor, blockSize, stallsOnStop] { run (processor, blockSize, stallsOnStop); })
        {
        }

        ~AudioThread()
        {
            running.store (false);
            thread.join();
        }

        int blocks() const { return done.load(); }

    private:
        void run (StripProcessor& processor, int blockSize, bool stallsOnStop)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const double amplitude = std::sqrt (2.0) * std::pow (10.0, -29.99 / 20.0);
            const double step = 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
            double phase = 0.0;
            for (int block = 0; block < 1000000 && running.load(); ++block)
            {
                for (int i = 0; i < blockSize; ++i, phase += step)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, (float) (amplitude * std::sin (phase)));

                if (stallsOnStop)
                    for (int poll = 0; poll < 2000 && processor.assistantState.load() == 2; ++poll)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                processor.processBlock (buffer, midi);
                done.fetch_add (1);
                // Leaves the two cores to the other threads now and then, as a host's period does.
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }

        std::atomic<bool> running { true };
        std::atomic<int> done { 0 };
        std::thread thread;
    };

    // A prepared processor with its editor open (not on the screen: the test ticks it).
    struct StripWithEditor
    {
        explicit StripWithEditor (int blockSize)
        {
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
            editor.reset (processor.createEditorIfNeeded());
            panel = &dynamic_cast<StripEditor&> (*editor).getPanel();
        }

        // Ticks the editor, about once a millisecond, until the condition holds;
        // false when it did not within 20,000 ticks.
        bool tickUntil (const std::function<bool()>& condition)
        {
            for (int tick = 0; tick < 20000 && ! condition(); ++tick)
            {
                panel->timerTick();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            return condition();
        }

        StripProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        MainPanel* panel = nullptr;
    };

    juce::String presetNameOf (const juce::MemoryBlock& chunk)
    {
        const auto xml = xmlOf (chunk);
        return xml != nullptr ? xml->getStringAttribute ("presetName") : juce::String();
    }

    // A saved state of its own: a factory program, parameters scrambled, an order,
    // a name, and slot B filed with other settings.
    juce::MemoryBlock chunkFrom (int program, int seed, const char* order, const char* name)
    {
        StripProcessor p;
        p.setCurrentProgram (program);
        scrambleParameters (p, seed);
        p.setModuleOrder (parseOrder (order));
        p.selectSlot (1);
        scrambleParameters (p, seed + 1);
        auto xml = xmlOf (savedState (p));
        xml->setAttribute ("presetName", name);
        return chunkOf (*xml);
    }

    using Step = std::function<void (StripProcessor&, MainPanel&)>;

    struct Cycle
    {
        const char* label;
        // Where the changes come from: the editor (the host's thread saves) or
        // the host's thread (the editor ticks and the message thread saves).
        bool fromTheEditor;
        Step setUp;
        std::vector<Step> steps;
    };

    void click (juce::Button& button)
    {
        button.onClick();
    }

    void selectPresetItem (MainPanel& panel, int id)
    {
        panel.getPresetBox().setSelectedId (id, juce::sendNotificationSync);
    }
} // namespace

// A cycle of changes made on one thread while another saves the state: every
// chunk saved is one that a step of the cycle leaves behind, never a mixture of
// two, and the editor's preset box shows only names those chunks hold.
TEST (Threading, StateSavedWhileAnotherThreadChangesItIsAlwaysOneWholeState)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    ScopedUserFolder userFolder;

    const auto restoreP = chunkFrom (7, 11, "531042", "Bass Take 3");
    const auto restoreQ = chunkFrom (2, 21, "204315", "Verse Vocal, second try");
    const auto restore = [] (const juce::MemoryBlock& chunk)
    { return [chunk] (StripProcessor& p, MainPanel&) { p.setStateInformation (chunk.getData(), (int) chunk.getSize()); }; };
    const auto setInputGain = [] (float db) { return [db] (StripProcessor& p, MainPanel&) { setPlain (p, ParamId::inGain, db); }; };

    const Cycle cycles[] = {
        { "A/B switched with the header's buttons", true,
          [] (StripProcessor& p, MainPanel& panel)
          {
              setPlain (p, ParamId::inGain, 3.0f);
              p.setModuleOrder (parseOrder ("314250"));
              click (panel.getSlotBButton()); // files A
              setPlain (p, ParamId::inGain, -3.0f);
              p.setModuleOrder (parseOrder ("052143"));
          },
          { [] (StripProcessor&, MainPanel& panel) { click (panel.getSlotAButton()); },
            [] (StripProcessor&, MainPanel& panel) { click (panel.getSlotBButton()); } } },
        { "the other slot filed with the header's copy button", true, [] (StripProcessor&, MainPanel&) {},
          { setInputGain (3.0f), [] (StripProcessor&, MainPanel& panel) { click (panel.getCopyButton()); }, setInputGain (-3.0f),
            [] (StripProcessor&, MainPanel& panel) { click (panel.getCopyButton()); } } },
        // What the chain view commits when a card is dropped.
        { "the order dragged in the chain view", true, [] (StripProcessor&, MainPanel&) {},
          { [] (StripProcessor& p, MainPanel&) { p.setModuleOrder (parseOrder ("314250")); },
            [] (StripProcessor& p, MainPanel&) { p.setModuleOrder (parseOrder ("052143")); } } },
        { "factory programs chosen in the preset box", true, [] (StripProcessor&, MainPanel&) {},
          { [] (StripProcessor&, MainPanel& panel) { selectPresetItem (panel, 4); },
            [] (StripProcessor&, MainPanel& panel) { selectPresetItem (panel, 10); } } },
        { "user presets chosen in the preset box", true,
          [] (StripProcessor& p, MainPanel& panel)
          {
              scrambleParameters (p, 5);
              p.setModuleOrder (parseOrder ("543210"));
              ASSERT_TRUE (p.savePresetFile ("Bright Keys"));
              scrambleParameters (p, 6);
              p.setModuleOrder (parseOrder ("102354"));
              ASSERT_TRUE (p.savePresetFile ("Dark Keys"));
              panel.refreshPresetMenu();
              ASSERT_EQ (panel.getUserPresetCount(), 2);
          },
          { [] (StripProcessor&, MainPanel& panel) { selectPresetItem (panel, MainPanel::firstUserPresetId); },
            [] (StripProcessor&, MainPanel& panel) { selectPresetItem (panel, MainPanel::firstUserPresetId + 1); } } },
        { "states restored by the host", false, [] (StripProcessor&, MainPanel&) {}, { restore (restoreP), restore (restoreQ) } },
        { "programs and states from the host", false, [] (StripProcessor&, MainPanel&) {},
          { [] (StripProcessor& p, MainPanel&) { p.setCurrentProgram (5); }, restore (restoreP),
            [] (StripProcessor& p, MainPanel&) { p.setCurrentProgram (12); }, restore (restoreQ) } },
        { "A/B switched by the host", false, restore (restoreP),
          { [] (StripProcessor& p, MainPanel&) { p.selectSlot (0); }, [] (StripProcessor& p, MainPanel&) { p.selectSlot (1); } } },
    };

    constexpr int rounds = 12;
    for (const auto& cycle : cycles)
    {
        SCOPED_TRACE (cycle.label);
        StripWithEditor strip (512);
        auto& processor = strip.processor;
        auto& panel = *strip.panel;
        cycle.setUp (processor, panel);

        // Once round to settle, once more to record the state each step leaves.
        for (const auto& step : cycle.steps)
            step (processor, panel);
        std::vector<juce::MemoryBlock> states;
        juce::StringArray names;
        for (const auto& step : cycle.steps)
        {
            step (processor, panel);
            states.push_back (savedState (processor));
            names.addIfNotAlreadyThere (presetNameOf (states.back()));
        }
        for (size_t i = 0; i < states.size(); ++i)
            ASSERT_NE (states[i], states[(i + 1) % states.size()]) << "step " << i << " changes nothing";

        const auto isAStateOfTheCycle = [&states] (const juce::MemoryBlock& chunk)
        { return std::find (states.begin(), states.end(), chunk) != states.end(); };

        AudioThread audio (processor, 512);
        // The changes overlap running audio only once the audio thread has started.
        ASSERT_TRUE (strip.tickUntil ([&] { return audio.blocks() > 1; }));
        std::atomic<bool> changing { true }, saving { true };
        std::atomic<int> saves { 0 }, strays { 0 };
        int ticks = 0, strayNames = 0;

        const auto tick = [&]
        {
            panel.timerTick();
            ++ticks;
            if (! names.contains (panel.getPresetBox().getText()))
                ++strayNames;
        };
        const auto save = [&]
        {
            if (! isAStateOfTheCycle (savedState (processor)))
                strays.fetch_add (1);
            saves.fetch_add (1);
        };
        const auto change = [&] (bool onMessageThread)
        {
            for (int round = 0; round < rounds; ++round)
            {
                for (const auto& step : cycle.steps)
                {
                    step (processor, panel);
                    if (onMessageThread)
                        tick();
                }
                // Under a sanitizer one save can outlast every change; each round
                // waits for a save so that saves and changes always interleave.
                while (saves.load() <= round && saving.load())
                    std::this_thread::yield();
            }
            changing.store (false);
        };

        if (cycle.fromTheEditor)
        {
            std::thread host ([&]
                              {
                                  for (int i = 0; i < 100000 && changing.load(); ++i)
                                      save();
                                  saving.store (false);
                              });
            EXPECT_TRUE (strip.tickUntil ([&] { return saves.load() > 0; }));
            change (true);
            host.join();
        }
        else
        {
            std::thread host ([&] { change (false); });
            for (int i = 0; i < 100000 && changing.load(); ++i)
            {
                save();
                tick();
            }
            saving.store (false);
            host.join();
        }

        EXPECT_GT (saves.load(), 1);
        EXPECT_GT (ticks, 1);
        EXPECT_EQ (strays.load(), 0) << "of " << saves.load() << " states saved";
        EXPECT_EQ (strayNames, 0) << "of " << ticks << " ticks";
    }
}

// The assistant stopped with the editor's ASSIST button while the host's audio
// thread keeps running: answered at once, or, with the host stalled, after the
// bounded wait with what the blocks before it gathered. Either way the run
// applies its own windows: at least those of the blocks done before the stop,
// at most those of every block it heard.
TEST (Threading, TheAssistantStoppedFromTheEditorAppliesWhatItsRunGathered)
{
    const juce::ScopedJuceInitialiser_GUI framework;

    struct Case
    {
        const char* label;
        int blockSize;
        bool hostStallsOnStop;
    };
    const Case cases[] = {
        { "512-sample blocks, the stop answered", 512, false },
        { "16384-sample blocks, the host stalls: the stop times out", 16384, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        StripWithEditor strip (c.blockSize);
        auto& processor = strip.processor;
        auto& panel = *strip.panel;
        AudioThread audio (processor, c.blockSize, c.hostStallsOnStop);

        click (panel.getAssistButton());
        ASSERT_EQ (processor.assistantState.load(), 1);
        const int blocksAtStart = audio.blocks();
        // 2.2 s of the tone, well over the 100 windows the analysis needs.
        ASSERT_TRUE (strip.tickUntil ([&] { return audio.blocks() - blocksAtStart > (int) (2.2 * rate) / c.blockSize + 1; }));
        const int blocksBeforeStop = audio.blocks();
        click (panel.getAssistButton());
        EXPECT_EQ (processor.assistantState.load(), 0);

        // Blocks after the first one may have been running when the run started.
        const auto doneBeforeStop = (std::int64_t) (blocksBeforeStop - blocksAtStart - 1) * c.blockSize;
        const auto heard = processor.assistantSamples.load();
        const auto windows = (std::int64_t) processor.lastAssistantStats().windows;
        EXPECT_GE (windows, doneBeforeStop / samplesPerWindow - 1);
        EXPECT_LE (windows, heard / samplesPerWindow + 1);

        EXPECT_TRUE (panel.getMessageText().startsWith ("Assistant: trim +12.0 dB")) << panel.getMessageText();
        EXPECT_FLOAT_EQ (plain (processor, ParamIndex::inGain), 12.0f);

        // The audio thread runs on and hears nothing more for the finished run.
        const int blocksAfterStop = audio.blocks();
        ASSERT_TRUE (strip.tickUntil ([&] { return audio.blocks() > blocksAfterStop + 2; }));
        EXPECT_EQ (processor.assistantSamples.load(), heard);
    }
}

} // namespace orvane
