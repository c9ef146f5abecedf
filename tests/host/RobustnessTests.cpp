/*
 * Turns the five modules on in Analogue mode with console noise, then feeds noise laced with NaN
 * and infinity at four rate and block-size pairs. The test asserts that every output sample is
 * finite and not subnormal.
 */
#include "HostFixture.h"

#include <cmath>
#include <limits>

namespace orvane::test
{

using HostRobustness = HostedPlugin;

// What a DAW checks first: hostile input at odd rates and block sizes never gives
// non-finite output, with every module on in Analogue mode.
TEST_F (HostRobustness, NoiseWithNanAndInfStaysFiniteAtEveryRateAndBlockSize)
{
    for (const char* name : { "Gate", "Transient", "Compressor", "De-Esser", "Drive" })
        setParameter (name, "On");
    setParameter ("Mode", "Analogue");
    setParameter ("Console Noise", -60.0f);
    // These checks read back the parsed values, so a name or text the plug-in rejects fails here
    // instead of silently leaving a setting unchanged.
    ASSERT_EQ (parameterNamed ("Drive")->getValue(), 1.0f);
    ASSERT_EQ (parameterNamed ("Mode")->getCurrentValueAsText(), "Analogue");
    ASSERT_EQ (parameterNamed ("Console Noise")->getCurrentValueAsText(), "-60 dB");

    struct Case
    {
        double rate;
        int block;
    };
    for (const auto& c : { Case { 8000.0, 1 }, Case { 44100.0, 64 }, Case { 96000.0, 512 }, Case { 384000.0, 8192 } })
    {
        prepare (c.rate, c.block);
        auto left = testNoise (16384, 1.0f, 1), right = testNoise (16384, 1.0f, 2);
        // Every 1001st sample from 0 is replaced, 17 per channel in 16384: NaN on the left and
        // infinity on the right.
        for (size_t i = 0; i < left.size(); i += 1001)
        {
            left[i] = std::numeric_limits<float>::quiet_NaN();
            right[i] = std::numeric_limits<float>::infinity();
        }
        const auto out = process ({ left, right }, c.block);
        for (const auto& channel : out)
            for (size_t i = 0; i < channel.size(); ++i)
                ASSERT_TRUE (std::isfinite (channel[i]) && std::fpclassify (channel[i]) != FP_SUBNORMAL)
                    << c.rate << " Hz, block " << c.block << ", sample " << i;
    }
}

} // namespace orvane::test
