/*
 * Tests StripProcessor as a host sees it: its name, tail, buses and accepted layouts, and its
 * latency of 15 samples at a prepared sample rate. With default parameters, audio passed through
 * processBlock must come out as the input delayed by those 15 samples, whatever the host block
 * size. The run helper feeds whole signals through processBlock in host blocks and collects the
 * main outputs, and delayedError measures the result against the shifted input. Further tests
 * cover mono and side-chain routing, and the meter and spectrum queues filled during processBlock
 * and drained by the read calls. They also cover peak hold in liveLevels, zero-length blocks,
 * allocation-free processing, finite output at unusual rates, and the order and parameter helpers.
 */
#include "AllocationCounter.h"
#include "processor/StripProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane
{

namespace
{
    using Set = juce::AudioChannelSet;

    // Sets the main input, main output and side-chain (input bus 1) together and asserts the
    // processor accepts the combination, so callers may only pass supported layouts.
    void setLayout (StripProcessor& p, const Set& in, const Set& out, const Set& sideChain = Set::disabled())
    {
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference (0) = in;
        layout.outputBuses.getReference (0) = out;
        layout.inputBuses.getReference (1) = sideChain;
        ASSERT_TRUE (p.setBusesLayout (layout));
    }

    // Deterministic noise in [-amplitude, amplitude).
    std::vector<float> noise (int length, float amplitude, unsigned seed)
    {
        // A fixed seed gives the same signal on every run, so failures reproduce.
        juce::Random random ((juce::int64) seed);
        std::vector<float> x ((size_t) length);
        for (auto& v : x)
            v = (random.nextFloat() * 2.0f - 1.0f) * amplitude;
        return x;
    }

    // Runs whole signals through processBlock in host blocks; returns the output channels.
    std::vector<std::vector<float>> run (StripProcessor& p, const std::vector<std::vector<float>>& input, int hostBlock,
                                         const std::vector<std::vector<float>>& sideChain = {})
    {
        const int total = (int) input[0].size();
        // The buffer carries the larger of the total input and output channel counts; enabled
        // side-chain channels sit among the inputs, beyond the main ones.
        const int bufferChannels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        const int outChannels = p.getMainBusNumOutputChannels();
        std::vector<std::vector<float>> output ((size_t) outChannels, std::vector<float> ((size_t) total));
        juce::AudioBuffer<float> buffer (bufferChannels, hostBlock);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += hostBlock)
        {
            // The last block may be short: 4410 samples in 128-sample blocks end with a 58-sample
            // block.
            const int len = juce::jmin (hostBlock, total - start);
            // Shrinking the length with avoidReallocating set keeps the storage allocated at the
            // first block's size.
            buffer.setSize (bufferChannels, len, false, false, true);
            // Cleared each block, so output channels without input (the second output of a mono
            // input) start at zero.
            buffer.clear();
            for (int ch = 0; ch < (int) input.size(); ++ch)
                buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, len);
            for (int ch = 0; ch < (int) sideChain.size(); ++ch)
                buffer.copyFrom (p.getChannelIndexInProcessBlockBuffer (true, 1, ch), 0, sideChain[(size_t) ch].data() + start, len);
            p.processBlock (buffer, midi);
            // Only main-bus outputs are collected; any side-chain channels beyond them are not
            // part of the result.
            for (int ch = 0; ch < outChannels; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + len, output[(size_t) ch].begin() + start);
        }
        return output;
    }

    // Worst absolute difference between the output and the input shifted by the 15-sample latency;
    // the first 15 outputs are compared with silence, and out[20] is compared with in[5].
    double delayedError (const std::vector<float>& out, const std::vector<float>& in)
    {
        double worst = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double expected = i >= 15 ? in[i - 15] : 0.0;
            worst = std::max (worst, std::abs ((double) out[i] - expected));
        }
        return worst;
    }

    void setPlain (StripProcessor& p, const char* id, float plain)
    {
        auto* parameter = p.parameters.getParameter (id);
        // The plain value is first mapped into the 0..1 range that setValueNotifyingHost takes.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }
} // namespace

TEST (ProcessorTest, IdentityTowardsTheHost)
{
    StripProcessor p;
    EXPECT_EQ (p.getName(), "Orvane");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.05);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    // Before any prepare the sample rate reads 48000; prepareToPlay replaces it and fixes the
    // latency at 15.
    EXPECT_DOUBLE_EQ (p.currentSampleRate.load(), 48000.0);

    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (p.getLatencySamples(), 15);
    EXPECT_DOUBLE_EQ (p.currentSampleRate.load(), 44100.0);
}

TEST (ProcessorTest, BusLayouts)
{
    StripProcessor p;
    struct Case
    {
        Set in, out, sideChain;
        bool supported;
    };
    // Accepted main layouts are mono to mono, mono to stereo and stereo to stereo, with the
    // side-chain disabled, mono or stereo; stereo to mono, a three-channel side-chain, 5.1 and a
    // disabled input are refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), Set::disabled(), true },
        { Set::mono(), Set::stereo(), Set::disabled(), true },
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::stereo(), Set::mono(), Set::disabled(), false },
        { Set::stereo(), Set::stereo(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::discreteChannels (3), false },
        { Set::create5point1(), Set::create5point1(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), Set::disabled(), false },
    };
    for (const auto& c : cases)
    {
        auto layout = p.getBusesLayout();
        layout.inputBuses.getReference (0) = c.in;
        layout.outputBuses.getReference (0) = c.out;
        layout.inputBuses.getReference (1) = c.sideChain;
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription() << " sc " << c.sideChain.getDescription();
    }
}

TEST (ProcessorTest, HostBlocksOfAnySizeGiveTheDelayedInput)
{
    // A maximum of 16 is below the 32-sample floor, so the sub-block size is 32; 512 stays 512.
    for (const int maximum : { 16, 512 })
    {
        for (const int hostBlock : { 1, 64, 512, 2048 })
        {
            StripProcessor p;
            p.prepareToPlay (48000.0, maximum);
            EXPECT_EQ (p.getSubBlockSize(), juce::jmax (32, maximum));
            const std::vector<std::vector<float>> input { noise (8192, 0.8f, 1), noise (8192, 0.8f, 2) };
            const auto output = run (p, input, hostBlock);
            EXPECT_LT (delayedError (output[0], input[0]), 1.0e-6) << maximum << " / " << hostBlock;
            EXPECT_LT (delayedError (output[1], input[1]), 1.0e-6) << maximum << " / " << hostBlock;
            // The engine never receives more than one sub-block; 2048-sample host blocks are whole
            // multiples of both sub-block sizes, so the last engine block is a full one.
            EXPECT_LE (p.getEngine().lastBlockSize(), p.getSubBlockSize());
            if (hostBlock == 2048)
            {
                EXPECT_EQ (p.getEngine().lastBlockSize(), p.getSubBlockSize());
            }
        }
    }
}

TEST (ProcessorTest, ABlockBeforeAnyPrepareIsProcessed)
{
    StripProcessor p;
    const std::vector<std::vector<float>> input { noise (2048, 0.5f, 3), noise (2048, 0.5f, 4) };
    // No prepareToPlay is called, yet 2048-sample blocks still come out as the delayed input.
    const auto output = run (p, input, 2048);
    EXPECT_LT (delayedError (output[0], input[0]), 1.0e-6);
    EXPECT_LT (delayedError (output[1], input[1]), 1.0e-6);
}

TEST (ProcessorTest, MonoInputFeedsBothOutputs)
{
    StripProcessor p;
    setLayout (p, Set::mono(), Set::stereo());
    // Mono source: constant-power pan; fully left doubles the power on the left.
    setPlain (p, "pan", -100);
    p.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (p.isMonoInput());

    const auto in = noise (9600, 0.5f, 5);
    const auto output = run (p, { in }, 480);
    ASSERT_EQ (output.size(), 2u);
    // Samples 4800 to 4899 are checked: pan -100 gives sqrt(2) times the delayed input on the left
    // and silence on the right.
    for (size_t i = 4800; i < 4900; ++i)
    {
        ASSERT_NEAR (output[0][i], std::sqrt (2.0) * in[i - 15], 1.0e-5);
        ASSERT_NEAR (output[1][i], 0.0, 1.0e-6);
    }

    setPlain (p, "pan", 0);
    // The processor is prepared again before the centred run, which must give the delayed input on
    // both outputs.
    p.prepareToPlay (48000.0, 512);
    const auto centred = run (p, { in }, 480);
    for (size_t i = 4800; i < 4900; ++i)
    {
        ASSERT_NEAR (centred[0][i], in[i - 15], 1.0e-5);
        ASSERT_NEAR (centred[1][i], in[i - 15], 1.0e-5);
    }
}

TEST (ProcessorTest, MonoInMonoOutProcessesOneChannel)
{
    StripProcessor p;
    setLayout (p, Set::mono(), Set::mono());
    p.prepareToPlay (44100.0, 128);
    const auto in = noise (4410, 0.5f, 6);
    const auto output = run (p, { in }, 128);
    ASSERT_EQ (output.size(), 1u);
    EXPECT_LT (delayedError (output[0], in), 1.0e-6);
}

TEST (ProcessorTest, SideChainIsPickedUpOnlyWhenEnabled)
{
    for (const auto& sideChainSet : { Set::mono(), Set::stereo() })
    {
        StripProcessor p;
        setLayout (p, Set::mono(), Set::stereo(), sideChainSet);
        p.prepareToPlay (48000.0, 512);
        const auto in = noise (4800, 0.5f, 7);
        // One louder noise signal is copied into every side-chain channel, so any leak into the
        // audio would exceed the error bound.
        std::vector<std::vector<float>> sideChain ((size_t) sideChainSet.size(), noise (4800, 1.0f, 8));
        const auto output = run (p, { in }, 512, sideChain);
        EXPECT_TRUE (p.liveLevels.sideChainActive.load());
        // The side-chain shares the buffer with the second output; it must not leak into the audio.
        EXPECT_LT (delayedError (output[0], in), 1.0e-6);
        EXPECT_LT (delayedError (output[1], in), 1.0e-6);
    }

    StripProcessor p;
    p.prepareToPlay (48000.0, 512);
    run (p, { noise (512, 0.5f, 9), noise (512, 0.5f, 10) }, 512);
    // With the default layout the side-chain bus is disabled and the flag stays false.
    EXPECT_FALSE (p.liveLevels.sideChainActive.load());
}

TEST (ProcessorTest, MeterFrameQueueKeepsTheOldestWhenFull)
{
    StripProcessor p;
    StripProcessor::Listener listener (p);
    // 1030 frames are pushed without reading; frames 0 to 1022 are kept and the last seven are
    // dropped.
    for (int i = 0; i < 1030; ++i)
        listener.onMeterFrame ({ (float) i, 0.0f, 0.0f, 0.0f });

    std::vector<MeterFrame> frames (2000);
    ASSERT_EQ (p.readMeterFrames (frames.data(), 2000), 1023);
    for (int i = 0; i < 1023; ++i)
        ASSERT_EQ (frames[(size_t) i].inputPeakDb, (float) i);
    EXPECT_EQ (p.readMeterFrames (frames.data(), 2000), 0);

    // Once drained, the queue accepts frames again; a limit of 10 still returns only the one frame
    // present.
    listener.onMeterFrame ({ 5000.0f, 0.0f, 0.0f, 0.0f });
    ASSERT_EQ (p.readMeterFrames (frames.data(), 10), 1);
    EXPECT_EQ (frames[0].inputPeakDb, 5000.0f);
}

TEST (ProcessorTest, QueuesFillFromTheAudioThreadAndDropWhatDoesNotFit)
{
    StripProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto in = noise (48000, 0.5f, 11);
    run (p, { in, in }, 512); // one second: 100 frames, 48000 samples per spectrum queue

    std::vector<MeterFrame> frames (2000);
    // One second at 48000 Hz yields 100 meter frames, one per 480 samples.
    EXPECT_EQ (p.readMeterFrames (frames.data(), 2000), 100);

    std::vector<float> spectrum (40000);
    // The 48000 queued samples overflow the 32767 the queue returns, and the earliest ones are
    // what remain.
    ASSERT_EQ (p.readPreSpectrum (spectrum.data(), 40000), 32767);
    // The oldest samples were kept: the pre-chain signal is the mono sum of the input.
    for (size_t i = 0; i < 100; ++i)
        ASSERT_NEAR (spectrum[i], in[i], 1.0e-6);
    EXPECT_EQ (p.readPostSpectrum (spectrum.data(), 40000), 32767);
    // A read drains the queue, so a second read returns nothing.
    EXPECT_EQ (p.readPreSpectrum (spectrum.data(), 40000), 0);
}

TEST (ProcessorTest, PeaksAreHeldUntilTakenAndOtherLevelsAreLatest)
{
    StripProcessor p;
    p.prepareToPlay (48000.0, 512);
    std::vector<float> loud (512, 0.0f), quiet (512, 0.0f);
    loud[100] = 0.9f;
    quiet[100] = 0.1f;
    run (p, { loud, loud }, 512);
    run (p, { quiet, quiet }, 512);
    // The 0.9 spike from the first run is still reported after the quieter second run; taking the
    // peak resets it to 0.
    EXPECT_FLOAT_EQ (p.liveLevels.takeInputPeak(), 0.9f); // the largest since the last read
    EXPECT_EQ (p.liveLevels.takeInputPeak(), 0.0f);
    EXPECT_GT (p.liveLevels.takeOutputPeak(), 0.0f);
    EXPECT_EQ (p.liveLevels.takeOutputPeak(), 0.0f);
    // RMS and gate state are the latest values and are not cleared by reading.
    EXPECT_GT (p.liveLevels.inputRmsDb.load(), -120.0f);
    EXPECT_TRUE (p.liveLevels.gateOpen.load());
}

TEST (ProcessorTest, ZeroSampleBlocksOnlyDoTheBookkeeping)
{
    StripProcessor p;
    p.prepareToPlay (48000.0, 512);
    // A stereo buffer of zero samples, with a MIDI note in the buffer.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    // The assistant is started first, so its sample counter would move if an empty block were
    // counted.
    p.startAssistant();
    p.processBlock (empty, midi);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (p.assistantSamples.load(), 0);
    EXPECT_EQ (p.liveLevels.takeInputPeak(), 0.0f);
}

TEST (ProcessorTest, ProcessBlockNeverAllocates)
{
    struct Case
    {
        Set in, out, sideChain;
        int hostBlock;
    };
    // The 2048-sample block is longer than the 512 prepared, so processBlock must split it without
    // growing its buffers.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), Set::disabled(), 512 },
        { Set::stereo(), Set::stereo(), Set::disabled(), 2048 }, // longer than prepared
        { Set::mono(), Set::stereo(), Set::stereo(), 512 },
        { Set::mono(), Set::mono(), Set::mono(), 64 },
    };
    for (const auto& c : cases)
    {
        StripProcessor p;
        setLayout (p, c.in, c.out, c.sideChain);
        // Most modules are switched on so their processing runs while allocations are counted.
        setPlain (p, "gateOn", 1);
        setPlain (p, "compOn", 1);
        setPlain (p, "compKey", 2);
        setPlain (p, "dsOn", 1);
        setPlain (p, "trOn", 1);
        setPlain (p, "drvOn", 1);
        setPlain (p, "mode", 1);
        setPlain (p, "eq2Gain", 6);
        p.prepareToPlay (48000.0, 512);

        const int channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, c.hostBlock);
        juce::MidiBuffer midi;
        const auto in = noise (c.hostBlock, 0.7f, 12);
        p.startAssistant();

        long allocations = 0;
        for (int block = 0; block < 20; ++block)
        {
            for (int ch = 0; ch < channels; ++ch)
                buffer.copyFrom (ch, 0, in.data(), c.hostBlock);
            // A NaN is written into channel 0 of every block; all outputs must still be finite.
            buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
            // The counter spans only the processBlock call, so refilling the buffer is not
            // counted.
            test::ScopedAllocationCounter counter;
            p.processBlock (buffer, midi);
            allocations += counter.count();
        }
        EXPECT_EQ (allocations, 0) << c.in.getDescription() << " -> " << c.out.getDescription() << " block " << c.hostBlock;
        for (int ch = 0; ch < p.getMainBusNumOutputChannels(); ++ch)
            for (int i = 0; i < c.hostBlock; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }

    // The counter itself must see an allocation.
    test::ScopedAllocationCounter counter;
    // A new vector of 100 ints makes at least two allocations, the vector object and its storage,
    // proving the counter works.
    auto* leak = new std::vector<int> (100);
    delete leak;
    EXPECT_GE (counter.count(), 2);
}

TEST (ProcessorTest, OddSampleRatesStayFinite)
{
    for (const double rate : { 8000.0, 11025.0, 88200.0, 192000.0, 384000.0 })
    {
        StripProcessor p;
        setPlain (p, "mode", 1);
        setPlain (p, "noise", -60);
        p.prepareToPlay (rate, 1024);
        auto in = noise (8192, 1.0f, 13);
        // An infinite input sample at each rate from 8000 to 384000 Hz must still leave every
        // output finite.
        in[10] = std::numeric_limits<float>::infinity();
        const auto output = run (p, { in, in }, 1024);
        for (const auto& channel : output)
            for (float v : channel)
                ASSERT_TRUE (std::isfinite (v)) << rate;
    }
}

TEST (ProcessorTest, ModuleOrderAndParameterHelpers)
{
    StripProcessor p;
    EXPECT_EQ (p.getModuleOrder(), defaultOrder());
    const auto reversed = parseOrder ("543210");
    p.setModuleOrder (reversed);
    EXPECT_EQ (p.getModuleOrder(), reversed);
    // The order appears in the tree from makeStateTree but is not stored on the live parameter
    // state.
    EXPECT_EQ (p.makeStateTree().getProperty ("order").toString(), "543210");
    EXPECT_FALSE (p.parameters.state.hasProperty ("order")); // held apart from the live tree

    // -23.04 snaps to -23.0 on the 0.1 dB grid; an unknown id is ignored; 99 for inGain is clamped
    // to 24.
    p.setParameterValue ("compThr", -23.04f); // snapped to the 0.1 dB grid
    EXPECT_NEAR (p.parameters.getRawParameterValue ("compThr")->load(), -23.0f, 1e-4f);
    p.setParameterValue ("noSuchParameter", 1.0f);
    p.setParameterValue ("inGain", 99.0f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("inGain")->load(), 24.0f);

    // Tolerances are neutral by default; with mode 1 and channel 9 they equal makeTolerances (9).
    EXPECT_EQ (p.consoleTolerances(), neutralTolerances());
    setPlain (p, "mode", 1);
    setPlain (p, "channel", 9);
    EXPECT_EQ (p.consoleTolerances(), makeTolerances (9));
}

} // namespace orvane
