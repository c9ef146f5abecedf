#include "HostFixture.h"

#include <algorithm>
#include <cmath>

namespace orvane::test
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int length = 48000;
    constexpr int latency = 15;

    std::vector<float> sine (float amplitude, double frequency = 1000.0)
    {
        std::vector<float> x ((size_t) length);
        for (int i = 0; i < length; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (2.0 * 3.14159265358979323846 * frequency * i / rate);
        return x;
    }

    double rmsDb (const std::vector<float>& x, int start, int end)
    {
        double sum = 0.0;
        for (int i = start; i < end; ++i)
            sum += (double) x[(size_t) i] * x[(size_t) i];
        return 10.0 * std::log10 (sum / (end - start) + 1.0e-30);
    }

    // The side-chain bus as a host enables it: 0 (disabled), 1 (mono) or 2 (stereo) channels.
    // The key signal goes into the last channel, so a stereo bus must use its second channel too.
    std::vector<std::vector<float>> sideChainBus (int channels, const std::vector<float>& key)
    {
        std::vector<std::vector<float>> bus ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));
        if (channels > 0)
            bus.back() = key;
        return bus;
    }
} // namespace

class SideChainHosting : public HostedPlugin
{
protected:
    // Output level change in dB of the settled second half, both channels.
    double levelChangeDb (const std::vector<float>& main, int sideChannels, const std::vector<float>& key)
    {
        prepare (rate, block, 2, 2, sideChannels);
        const auto out = process ({ main, main }, block, sideChainBus (sideChannels, key));
        double change = 0.0;
        for (const auto& channel : out)
            change += 0.5 * (rmsDb (channel, length / 2 + latency, length) - rmsDb (main, length / 2, length - latency));
        return change;
    }
};

TEST_F (SideChainHosting, CompressorFollowsTheSideChainWhenTheBusIsEnabled)
{
    setParameter ("Compressor", "On");
    setParameter ("Compressor Key", "External");
    setParameter ("Compressor Threshold", -20.0f);
    setParameter ("Compressor Knee", 0.0f);
    ASSERT_EQ (parameterNamed ("Compressor Key")->getCurrentValueAsText(), "External");

    const auto quiet = sine (0.05f, 440.0); // -26 dBFS peak, under the threshold
    const auto loud = sine (1.0f);           // 15 dB of reduction at 4:1
    const auto silent = std::vector<float> ((size_t) length, 0.0f);

    for (const int channels : { 1, 2 })
    {
        // A loud key squeezes a quiet channel; a silent key leaves a loud channel alone.
        EXPECT_NEAR (levelChangeDb (quiet, channels, loud), -15.0, 0.6) << channels << " side-chain channel(s)";
        EXPECT_NEAR (levelChangeDb (loud, channels, silent), 0.0, 0.05) << channels << " side-chain channel(s)";
    }

    // Bus disabled: the compressor keys from its own input.
    EXPECT_NEAR (levelChangeDb (loud, 0, {}), -15.0, 0.6);
    EXPECT_NEAR (levelChangeDb (quiet, 0, {}), 0.0, 0.05);
}

TEST_F (SideChainHosting, GateFollowsTheSideChainWhenTheBusIsEnabled)
{
    setParameter ("Gate", "On");
    setParameter ("Gate Key", "External");
    setParameter ("Gate Threshold", -45.0f);
    setParameter ("Gate Range", 40.0f);
    ASSERT_EQ (parameterNamed ("Gate Key")->getCurrentValueAsText(), "External");

    const auto quiet = sine (0.001f, 440.0); // -60 dBFS peak, under the threshold
    const auto loud = sine (0.5f);
    const auto silent = std::vector<float> ((size_t) length, 0.0f);

    for (const int channels : { 1, 2 })
    {
        // A silent key keeps a loud channel closed; a loud key opens it for a quiet channel.
        EXPECT_NEAR (levelChangeDb (loud, channels, silent), -40.0, 0.1) << channels << " side-chain channel(s)";
        EXPECT_NEAR (levelChangeDb (quiet, channels, loud), 0.0, 0.05) << channels << " side-chain channel(s)";
    }

    // Bus disabled: the gate keys from its own input.
    EXPECT_NEAR (levelChangeDb (loud, 0, {}), 0.0, 0.05);
    EXPECT_NEAR (levelChangeDb (quiet, 0, {}), -40.0, 0.1);
}

TEST_F (SideChainHosting, GateKeyListenPlaysTheSideChain)
{
    setParameter ("Gate", "On");
    setParameter ("Gate Key", "External");
    setParameter ("Gate Key Listen", "On");
    ASSERT_EQ (parameterNamed ("Gate Key Listen")->getValue(), 1.0f);

    const auto main = testNoise (length, 0.8f, 1);
    for (const int channels : { 1, 2 })
    {
        prepare (rate, block, 2, 2, channels);
        std::vector<std::vector<float>> side;
        for (int ch = 0; ch < channels; ++ch)
            side.push_back (testNoise (length, 0.3f, 10 + (unsigned) ch));
        const auto out = process ({ main, main }, block, side);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // A mono side-chain feeds both sides.
            const auto& expected = side[std::min (ch, side.size() - 1)];
            for (int i = latency; i < length; ++i)
                ASSERT_NEAR (out[ch][(size_t) i], expected[(size_t) (i - latency)], 1.0e-6)
                    << channels << " side-chain channel(s), output " << ch << ", sample " << i;
        }
    }
}

} // namespace orvane::test
