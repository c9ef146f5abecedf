#include "AllocationCounter.h"
#include "GuiTestSupport.h"

#include "displays/ChainStrip.h"
#include "displays/LevelMeters.h"
#include "displays/VuMeters.h"

#include <cmath>

namespace orvane
{

using test::GuiTest;

// The chain view and the meters as the panel's 33 ms tick drives them, fed by a
// real StripProcessor running audio: needles first (they read the peaks), then
// the chain, then the level meters (they take the peaks).
class DisplayTickTest : public GuiTest
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 480; // ten periods of 1 kHz

    DisplayTickTest()
    {
        place (chain, {12, 54, 1416, 44});
        place (vu, {1028, 106, 330, 284});
        place (levels, {1366, 110, 62, 276});
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~DisplayTickTest() override { processor.releaseResources(); }

    // Stereo 1 kHz sine blocks with the given peak.
    void play (float peak, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = peak * (float)std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double)(sample++) / sampleRate);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            processor.processBlock (buffer, midi);
        }
    }

    void tick()
    {
        vu.update();
        chain.refreshFromProcessor();
        levels.update (processor.liveLevels);
    }

    ChainStrip chain{processor};
    VuMeters vu{processor};
    LevelMeters levels;
    juce::int64 sample = 0;
};

TEST_F (DisplayTickTest, ASineAtMinus18DbfsPutsBothNeedlesAtZeroVu)
{
    // About 30 ms of audio per tick, for three seconds.
    for (int t = 0; t < 90; ++t)
    {
        play (std::pow (10.0f, -18.0f / 20.0f), 3);
        tick();
    }
    EXPECT_NEAR (processor.liveLevels.inputRmsDb.load(), -21.01f, 0.05f);
    EXPECT_NEAR (vu.inputNeedle().position, 0.0f, 0.1f);
    EXPECT_NEAR (vu.outputNeedle().position, 0.0f, 0.1f);
    EXPECT_NEAR (levels.getInputLevel(), -18.0f, 0.1f);
    EXPECT_NEAR (levels.getOutputLevel(), -18.0f, 0.1f);
    save (render (vu), "vu");
}

TEST_F (DisplayTickTest, TwoTicksWithoutAnAudioBlockPassZeroPeaksTheSecondTime)
{
    play (0.95f, 1);
    tick();
    // Both meters saw the block's peak in the first tick.
    EXPECT_EQ (vu.inputNeedle().lamp, 1.0f);
    const float first = levels.getInputLevel();
    EXPECT_NEAR (first, 20.0f * std::log10 (0.95f), 0.05f);
    EXPECT_EQ (processor.liveLevels.inputPeak.load(), 0.0f);
    EXPECT_EQ (processor.liveLevels.outputPeak.load(), 0.0f);

    tick();
    // The second tick found nothing: the bar falls and the lamp fades.
    EXPECT_NEAR (levels.getInputLevel(), first - 1.2f, 1.0e-4f);
    EXPECT_NEAR (vu.inputNeedle().lamp, 0.96f, 1.0e-6f);

    // A new block in between: the next tick sees its peak again.
    play (0.95f, 1);
    tick();
    EXPECT_NEAR (levels.getInputLevel(), first, 1.0e-4f);
    EXPECT_EQ (vu.inputNeedle().lamp, 1.0f);
}

TEST_F (DisplayTickTest, TheTickAllocatesNothingInTheSteadyState)
{
    setPlainValue ("compOn", 1.0f);
    setPlainValue ("compThr", -40.0f);
    for (int t = 0; t < 5; ++t)
    {
        play (0.5f, 3);
        tick();
    }

    long allocations = 0;
    for (int t = 0; t < 100; ++t)
    {
        play (t % 2 == 0 ? 0.5f : 0.05f, 3);
        test::ScopedAllocationCounter counter;
        tick();
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

} // namespace orvane
