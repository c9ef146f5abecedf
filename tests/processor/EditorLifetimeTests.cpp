// The editor opened and closed again and again on the processor while the
// audio thread runs: what the sanitizer build is for (use after free, leaks,
// the published levels and queues read while they are written).

#include "StateTestUtils.h"
#include "editor/StripEditor.h"
#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace orvane
{

using namespace test;

TEST (EditorLifetimeTest, OpenedTickedAndClosedManyTimesWhileAudioRuns)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    StripProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 512);
                           juce::MidiBuffer midi;
                           double phase = 0.0;
                           while (running.load())
                           {
                               for (int i = 0; i < 512; ++i, phase += 0.05)
                                   for (int ch = 0; ch < 2; ++ch)
                                       buffer.setSample (ch, i, 0.5f * (float) std::sin (phase));
                               p.processBlock (buffer, midi);
                               blocks.fetch_add (1);
                               std::this_thread::sleep_for (std::chrono::milliseconds (1));
                           }
                       });

    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto* stripEditor = dynamic_cast<StripEditor*> (editor.get());
        ASSERT_NE (stripEditor, nullptr);
        EXPECT_EQ (p.getActiveEditor(), editor.get());
        auto& panel = stripEditor->getPanel();
        panel.setPage (round % 2);
        for (int tick = 0; tick < 5; ++tick)
        {
            panel.timerTick();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        // The host automates while the editor is open.
        setPlain (p, ParamId::compOn, (float) (round % 2));
        if (round % 4 == 0)
            p.setCurrentProgram (round % p.getNumPrograms());
        editor.reset();
        EXPECT_EQ (p.getActiveEditor(), nullptr);
    }

    running.store (false);
    audio.join();
    EXPECT_GT (blocks.load(), 40);
}

} // namespace orvane
