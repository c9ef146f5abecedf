#include "Drive.h"

namespace orvane
{

void Drive::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    for (auto& line : bypass)
        line.setDelay (latencySamples);
    update (settings);
    reset();
}

void Drive::reset() noexcept
{
    for (auto& line : bypass)
        line.clear();
}

void Drive::update (const DriveSettings& newSettings) noexcept
{
    settings = newSettings;
}

void Drive::process (float* left, float* right, int numSamples) noexcept
{
    // Until the shaping path exists, both states take the latency-matched bypass.
    float* channels[2] = { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        auto& line = bypass[c];
        float* data = channels[c];
        for (int i = 0; i < numSamples; ++i)
            data[i] = line.process (data[i]);
    }
}

float driveShape (int, float x) noexcept { return x; }

} // namespace orvane
