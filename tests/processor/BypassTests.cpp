#include "AllocationCounter.h"
#include "processor/StripProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The host's bypass (processBlockBypassed): the raw input delayed by the latency,
// continuous with the processed signal on both sides of a switch, and meters and
// queues that show what is heard.

namespace orvane
{

namespace
{
    using Set = juce::AudioChannelSet;
    using Signal = std::vector<std::vector<float>>;

    constexpr int latency = StripProcessor::latencySamples;

    std::vector<float> noise (int length, float amplitude, unsigned seed)
    {
        juce::Random random ((juce::int64) seed);
        std::vector<float> x ((size_t) length);
        for (auto& v : x)
            v = (random.nextFloat() * 2.0f - 1.0f) * amplitude;
        return x;
    }

    void setPlain (StripProcessor& p, const char* id, float plain)
    {
        auto* parameter = p.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Settings under which the processed signal differs clearly from the input.
    void setAudibleSettings (StripProcessor& p)
    {
        setPlain (p, "inGain", 6.0f);
        setPlain (p, "polarity", 1.0f);
        setPlain (p, "outGain", -9.0f);
        setPlain (p, "pan", -30.0f);
        setPlain (p, "width", 40.0f);
        setPlain (p, "mode", 1.0f);
        setPlain (p, "noise", -60.0f);
        setPlain (p, "compOn", 1.0f);
        setPlain (p, "compThr", -40.0f);
        setPlain (p, "gateOn", 1.0f);
        setPlain (p, "drvOn", 1.0f);
    }

    // Runs the input in host blocks; bypassed (start, end) decides, per block start, which call the host makes.
    template <typename Bypassed>
    Signal run (StripProcessor& p, const Signal& input, int hostBlock, Bypassed&& bypassed)
    {
        const int total = (int) input[0].size();
        const int bufferChannels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        const int outChannels = p.getMainBusNumOutputChannels();
        Signal output ((size_t) outChannels, std::vector<float> ((size_t) total));
        juce::AudioBuffer<float> buffer (bufferChannels, hostBlock);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += hostBlock)
        {
            const int len = juce::jmin (hostBlock, total - start);
            buffer.setSize (bufferChannels, len, false, false, true);
            buffer.clear();
            for (int ch = 0; ch < (int) input.size(); ++ch)
                buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, len);
            if (bypassed (start))
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);
            for (int ch = 0; ch < outChannels; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + len, output[(size_t) ch].begin() + start);
        }
        return output;
    }

    float delayed (const std::vector<float>& x, int i)
    {
        const int t = i - latency;
        return t >= 0 && std::isfinite (x[(size_t) t]) ? x[(size_t) t] : 0.0f;
    }

    void setLayout (StripProcessor& p, const Set& in, const Set& out)
    {
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference (0) = in;
        layout.outputBuses.getReference (0) = out;
        ASSERT_TRUE (p.setBusesLayout (layout));
    }
} // namespace

TEST (HostBypass, GivesExactlyTheRawInputDelayedByTheLatency)
{
    struct Layout
    {
        Set in, out;
    };
    for (const auto& layout : { Layout { Set::stereo(), Set::stereo() }, Layout { Set::mono(), Set::stereo() }, Layout { Set::mono(), Set::mono() } })
    {
        for (const int hostBlock : { 1, 64, 512, 2048 })
        {
            StripProcessor p;
            setLayout (p, layout.in, layout.out);
            setAudibleSettings (p);
            p.prepareToPlay (48000.0, 512);

            Signal input { noise (6000, 0.8f, 21) };
            if (layout.in == Set::stereo())
                input.push_back (noise (6000, 0.8f, 22));
            input[0][1000] = std::numeric_limits<float>::quiet_NaN();
            input[0][2000] = std::numeric_limits<float>::infinity();

            const auto output = run (p, input, hostBlock, [] (int) { return true; });
            for (size_t ch = 0; ch < output.size(); ++ch)
            {
                const auto& source = input[juce::jmin (ch, input.size() - 1)];
                for (int i = 0; i < (int) output[ch].size(); ++i)
                    ASSERT_EQ (output[ch][(size_t) i], delayed (source, i))
                        << layout.in.getDescription() << " -> " << layout.out.getDescription() << ", block " << hostBlock
                        << ", channel " << ch << ", sample " << i;
            }
        }
    }
}

// Bypassing for a second and coming back: outside the short crossfades the output
// is the delayed input or the render that never bypassed, and inside them it stays
// between the two, so nothing shifts in time and nothing clicks.
TEST (HostBypass, SwitchingInAndOutStaysSampleAligned)
{
    const double rate = 48000.0;
    const int second = (int) rate;
    const int hostBlock = 256;
    const Signal input { noise (3 * second, 0.5f, 31), noise (3 * second, 0.5f, 32) };

    StripProcessor reference;
    setAudibleSettings (reference);
    reference.prepareToPlay (rate, hostBlock);
    const auto expected = run (reference, input, hostBlock, [] (int) { return false; });

    StripProcessor p;
    setAudibleSettings (p);
    p.prepareToPlay (rate, hostBlock);
    const auto output = run (p, input, hostBlock, [second] (int start) { return start >= second && start < 2 * second; });

    const int settle = second / 2; // the mix smoother's 20 ms time constant, 25 times over
    double processedError = 0.0, bypassError = 0.0, outsideCrossfade = 0.0;
    for (size_t ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 3 * second; ++i)
        {
            const float out = output[ch][(size_t) i];
            const float processed = expected[ch][(size_t) i];
            const float dry = delayed (input[ch], i);

            if (i < second)
                ASSERT_EQ (out, processed) << "before the bypass, sample " << i;
            else if (i >= second + settle && i < 2 * second)
                bypassError = std::max (bypassError, (double) std::abs (out - dry));
            else if (i >= 2 * second + settle)
                processedError = std::max (processedError, (double) std::abs (out - processed));

            const double low = std::min (processed, dry) - 1.0e-6, high = std::max (processed, dry) + 1.0e-6;
            if (out < low || out > high)
                outsideCrossfade = std::max (outsideCrossfade, std::max (low - out, out - high));
        }
    }
    EXPECT_LT (bypassError, 1.0e-6);
    // The engine's one-pole smoothers stop about 3e-5 short of a target they approach
    // from below (float rounding), so the mix settles a hair under 100 %.
    EXPECT_LT (processedError, 1.0e-4);
    EXPECT_EQ (outsideCrossfade, 0.0);

    // The processed and the dry signal differ clearly, so a shift would have shown.
    double difference = 0.0;
    for (int i = 0; i < second; ++i)
        difference = std::max (difference, (double) std::abs (expected[0][(size_t) i] - delayed (input[0], i)));
    EXPECT_GT (difference, 0.1);
}

TEST (HostBypass, MetersAndQueuesShowWhatIsHeard)
{
    StripProcessor p;
    setAudibleSettings (p);
    setPlain (p, "compThr", -60.0f);
    setPlain (p, "compRatio", 20.0f);
    setPlain (p, "gateThr", 0.0f);
    setPlain (p, "dsOn", 1.0f);
    setPlain (p, "dsThr", -60.0f);
    setPlain (p, "inGain", 0.0f);
    setPlain (p, "mode", 0.0f); // the input meter reads after the console's input stage
    setPlain (p, "outGain", -12.0f);
    p.prepareToPlay (48000.0, 480);

    const Signal input { noise (48000, 0.5f, 41), noise (48000, 0.5f, 42) };
    run (p, input, 480, [] (int) { return true; });

    EXPECT_EQ (p.liveLevels.compGrDb.load(), 0.0f);
    EXPECT_EQ (p.liveLevels.gateGrDb.load(), 0.0f);
    EXPECT_EQ (p.liveLevels.deEssGrDb.load(), 0.0f);
    EXPECT_EQ (p.liveLevels.transientDb.load(), 0.0f);
    EXPECT_TRUE (p.liveLevels.gateOpen.load());
    // The output meter reads the dry output, not the input lowered by the output gain.
    EXPECT_NEAR (p.liveLevels.outputRmsDb.load(), p.liveLevels.inputRmsDb.load(), 0.2f);
    EXPECT_NEAR (p.liveLevels.takeOutputPeak(), p.liveLevels.takeInputPeak(), 0.02f);

    // One frame per 10 ms, none showing a reduction, output peaks following the input's.
    std::vector<MeterFrame> frames (200);
    ASSERT_EQ (p.readMeterFrames (frames.data(), 200), 100);
    for (int f = 1; f < 100; ++f)
    {
        const auto& frame = frames[(size_t) f];
        EXPECT_EQ (frame.compGrDb, 0.0f) << f;
        EXPECT_EQ (frame.gateGrDb, 0.0f) << f;
        EXPECT_NEAR (frame.outputPeakDb, frame.inputPeakDb, 1.0f) << f;
    }

    // The analyser's output signal is the delayed input's mono sum.
    std::vector<float> post (48000);
    ASSERT_EQ (p.readPostSpectrum (post.data(), 48000), 32767);
    for (int i = 0; i < 32767; ++i)
        ASSERT_NEAR (post[(size_t) i], 0.5f * (delayed (input[0], i) + delayed (input[1], i)), 1.0e-6f) << i;

    // Back to processing: the output gain (and any reduction) is heard and metered again.
    run (p, input, 480, [] (int) { return false; });
    EXPECT_LT (p.liveLevels.outputRmsDb.load(), p.liveLevels.inputRmsDb.load() - 6.0f);
}

TEST (HostBypass, KeepsTheAssistantBookkeeping)
{
    StripProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;

    ASSERT_EQ (p.startAssistant(), 0);
    p.processBlockBypassed (buffer, midi);
    EXPECT_EQ (p.assistantSamples.load(), 512); // it listens to the input, which the bypass does not change

    p.assistantState.store (2); // a stop request is acknowledged by the audio thread only
    p.processBlockBypassed (buffer, midi);
    EXPECT_EQ (p.assistantState.load(), 3);
}

TEST (HostBypass, BypassedBlocksNeverAllocate)
{
    StripProcessor p;
    setAudibleSettings (p);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 2048);
    juce::MidiBuffer midi;
    const auto in = noise (2048, 0.7f, 51);

    long allocations = 0;
    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in.data(), 2048); // longer than prepared: split into sub-blocks
        test::ScopedAllocationCounter counter;
        if (block % 3 == 0)
            p.processBlock (buffer, midi);
        else
            p.processBlockBypassed (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

} // namespace orvane
