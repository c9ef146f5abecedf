/*
 * Drives the hosted plug-in with the host's bypass parameter on and checks that the output is the
 * input delayed by the reported latency. It then toggles the bypass between blocks to check that
 * switching keeps the delayed dry and processed signals aligned. Both tests call the fixture's
 * prepare before processing, and delayed gives the expected dry sample for each output index.
 */
#include "HostFixture.h"

#include <cmath>
#include <limits>

// The host's own bypass switch, as a DAW uses it: the plug-in keeps its latency,
// so a host that compensates it keeps the track in place.

namespace orvane::test
{

using HostBypass = HostedPlugin;

namespace
{
    // The number of samples the tests expect between input and output, whether bypassed or not.
    constexpr int latency = 15;

    // The expected dry output at index i is input sample i - latency, or 0 before the signal
    // starts or where that sample is not finite. For example, the NaN put at 777 is expected as 0
    // at output 792, and output 10 is 0 because 10 - 15 is negative.
    float delayed (const std::vector<float>& x, int i)
    {
        const int t = i - latency;
        return t >= 0 && std::isfinite (x[(size_t) t]) ? x[(size_t) t] : 0.0f;
    }
} // namespace

TEST_F (HostBypass, BypassedFromTheStartGivesExactlyTheDelayedInput)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (64), "Bypass");

    setParameter ("Output Gain", -9.0f);
    setParameter ("Polarity Invert", "On");
    setParameter ("Width", 30.0f);

    struct Case
    {
        double rate;
        int block, in, out;
    };
    // These cases cover rates, host block sizes and main-bus layouts. In the 1 -> 2 case, each
    // output channel without its own input is compared with the last input channel, so the mono
    // input is expected on both outputs.
    for (const auto& c : { Case { 44100.0, 1, 2, 2 }, Case { 48000.0, 64, 1, 2 }, Case { 96000.0, 512, 1, 1 }, Case { 384000.0, 8192, 2, 2 } })
    {
        prepare (c.rate, c.block, c.in, c.out);
        // Bypass is switched on after prepare and before the first block, so every sample is
        // processed bypassed. The gain, polarity and width set above must then have no effect.
        bypass->setValueNotifyingHost (1.0f);

        std::vector<std::vector<float>> input;
        for (int ch = 0; ch < c.in; ++ch)
            input.push_back (testNoise (20000, 0.9f, 60u + (unsigned) ch));
        // One NaN in channel 0 checks that bypass turns a non-finite sample into silence at its
        // delayed place.
        input[0][777] = std::numeric_limits<float>::quiet_NaN();

        const auto output = process (input, c.block);
        for (size_t ch = 0; ch < output.size(); ++ch)
            for (int i = 0; i < (int) output[ch].size(); ++i)
                ASSERT_EQ (output[ch][(size_t) i], delayed (input[juce::jmin (ch, input.size() - 1)], i))
                    << c.rate << " Hz, block " << c.block << ", " << c.in << " -> " << c.out << ", channel " << ch << ", sample " << i;
    }
}

// Switching the bypass on and off mid-stream: every output sample lies between the
// processed and the dry signal, both delayed by the latency, and away from the short
// crossfades it is one or the other.
TEST_F (HostBypass, TogglingMidStreamKeepsTheOutputSampleAligned)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    setParameter ("Output Gain", -6.0f);
    setParameter ("Polarity Invert", "On");
    // This is the expected processed gain: -6 dB is about 0.501, negated by the polarity
    // inversion.
    const float gain = -juce::Decibels::decibelsToGain (-6.0f);

    for (const int block : { 64, 2048 })
    {
        for (const int channels : { 1, 2 })
        {
            const double rate = 48000.0;
            const int second = (int) rate;
            prepare (rate, block, channels, channels);

            std::vector<std::vector<float>> input;
            for (int ch = 0; ch < channels; ++ch)
                input.push_back (testNoise (4 * second, 0.5f, 70u + (unsigned) ch));

            // Bypass for the second and the fourth second, switched at block starts as hosts do.
            const int total = 4 * second;
            // Blocks are run here instead of through process() so that the bypass can change
            // between blocks.
            const int bufferChannels = host::processBufferChannels (*plugin);
            juce::AudioBuffer<float> buffer (bufferChannels, block);
            juce::MidiBuffer midi;
            std::vector<std::vector<float>> output ((size_t) channels, std::vector<float> ((size_t) total));
            for (int start = 0; start < total; start += block)
            {
                const int len = juce::jmin (block, total - start);
                const int segment = start / second;
                // The block's start decides the state. With 2048-sample blocks, 23 * 2048 = 47104
                // is still segment 0 and 24 * 2048 = 49152 is segment 1, so the switch lands on
                // the first block starting at or past a second's boundary.
                bypass->setValueNotifyingHost (segment == 1 || segment == 3 ? 1.0f : 0.0f);
                buffer.setSize (bufferChannels, len, false, false, true);
                buffer.clear();
                for (int ch = 0; ch < channels; ++ch)
                    buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, len);
                plugin->processBlock (buffer, midi);
                for (int ch = 0; ch < channels; ++ch)
                    std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + len, output[(size_t) ch].begin() + start);
            }
            bypass->setValueNotifyingHost (0.0f);

            double settledError = 0.0, outside = 0.0;
            for (int ch = 0; ch < channels; ++ch)
            {
                for (int i = 0; i < total; ++i)
                {
                    const float dry = delayed (input[(size_t) ch], i);
                    const float processed = gain * dry;
                    const float out = output[(size_t) ch][(size_t) i];
                    const int segment = i / second;
                    // Only the second half of each second is checked against a single signal,
                    // which leaves 24000 samples for the crossfade and for a switch delayed by up
                    // to one block. Odd seconds are bypassed, so they expect dry.
                    if (i % second >= second / 2)
                        settledError = std::max (settledError, (double) std::abs (out - (segment % 2 == 1 ? dry : processed)));
                    // Every sample must lie between dry and processed with 1e-4 of slack. outside
                    // keeps the largest excess, which stays at most 0 when no sample escapes.
                    const float low = std::min (dry, processed) - 1.0e-4f, high = std::max (dry, processed) + 1.0e-4f;
                    outside = std::max (outside, (double) std::max (low - out, out - high));
                }
            }
            EXPECT_LT (settledError, 1.0e-4) << "block " << block << ", " << channels << " channel(s)";
            EXPECT_LE (outside, 0.0) << "block " << block << ", " << channels << " channel(s)";
        }
    }
}

} // namespace orvane::test
