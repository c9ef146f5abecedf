#include "HostFixture.h"

#include <cmath>

namespace orvane::test
{

using HostDrive = HostedPlugin;

namespace
{
    int peakIndex (const std::vector<float>& x)
    {
        int best = 0;
        for (int i = 1; i < (int) x.size(); ++i)
            if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
                best = i;
        return best;
    }
} // namespace

// Through the real VST3 path the oversampled drive keeps the 15 samples the
// plug-in reports: its dry path is an exact delay and its shaped path peaks there.
TEST_F (HostDrive, OversampledDriveKeepsTheReportedLatency)
{
    setParameter ("Drive", "On");
    setParameter ("Drive Amount", 0.0f);
    setParameter ("Drive Mix", 0.0f);
    prepare (48000.0, 512);
    ASSERT_EQ (plugin->getLatencySamples(), 15);

    const auto noise = testNoise (4096, 0.5f, 3);
    const auto dry = process ({ noise, noise }, 512);
    for (size_t i = 15; i < noise.size(); ++i)
        ASSERT_NEAR (dry[0][i], noise[i - 15], 1.0e-6f) << i;

    setParameter ("Drive Mix", 100.0f);
    for (const char* type : { "Tube", "Transformer", "Transistor" })
    {
        setParameter ("Drive Type", type);
        prepare (48000.0, 512);
        ASSERT_EQ (plugin->getLatencySamples(), 15);
        std::vector<float> impulse (2048, 0.0f);
        impulse[1000] = 0.01f;
        const auto out = process ({ impulse, impulse }, 512);
        EXPECT_EQ (peakIndex (out[0]), 1015) << type;
        EXPECT_EQ (peakIndex (out[1]), 1015) << type;
    }
}

} // namespace orvane::test
