/*
 * Signal generators and measurements shared by the engine tests, plus helpers that prepare a
 * StripEngine and run it block by block. sine and the seeded noise give repeatable inputs; rmsDb,
 * peakAbs and toneDb measure over half-open sample ranges; prepareEngine gives settings before
 * prepare, and runEngine passes consecutive blocks with an optional side chain.
 */
#include "EngineTestUtils.h"

#include <algorithm>
#include <cmath>

namespace orvane::test
{

std::vector<float> sine (double frequency, double sampleRate, int length, float amplitude)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequency * i / sampleRate);
    return x;
}

std::vector<float> noise (int length, float amplitude, unsigned seed)
{
    std::vector<float> x ((size_t) length);
    // A xorshift state of zero would stay zero, so that case is replaced by 1.
    std::uint32_t state = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
    if (state == 0)
        state = 1;
    for (auto& v : x)
        v = amplitude * (2.0f * unitFromXorshift (xorshift32 (state)) - 1.0f);
    return x;
}

double rmsDb (const std::vector<float>& x, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];
    // max(1, ...) avoids dividing by zero on an empty range; silence reads -300 dB.
    return 10.0 * std::log10 (sum / std::max (1, end - start) + 1.0e-30);
}

double peakAbs (const std::vector<float>& x, int start, int end)
{
    // A negative end means up to the end of the vector.
    if (end < 0)
        end = (int) x.size();
    double peak = 0.0;
    for (int i = start; i < end; ++i)
        peak = std::max (peak, (double) std::abs (x[(size_t) i]));
    return peak;
}

double toneDb (const std::vector<float>& x, double frequency, double sampleRate, int start, int end)
{
    double re = 0.0, im = 0.0;
    for (int i = start; i < end; ++i)
    {
        const double phase = 2.0 * pi * frequency * i / sampleRate;
        re += x[(size_t) i] * std::cos (phase);
        im += x[(size_t) i] * std::sin (phase);
    }
    // Unwindowed bin: exact when the range holds whole cycles, e.g. 1000 Hz at 48 kHz over 12000
    // samples is 250 cycles; 2/N scales it to the sine's amplitude.
    const double amplitude = 2.0 * std::sqrt (re * re + im * im) / (end - start);
    return 20.0 * std::log10 (amplitude + 1.0e-30);
}

void runEngine (StripEngine& engine, std::vector<float>& left, std::vector<float>& right, int blockSize,
                const std::vector<float>* sideLeft, const std::vector<float>* sideRight, DynListener* listener)
{
    const int length = (int) left.size();
    for (int start = 0; start < length; start += blockSize)
    {
        const int len = std::min (blockSize, length - start);
        float* channels[2] = { left.data() + start, right.data() + start };
        const float* side[2] = { nullptr, nullptr };
        if (sideLeft != nullptr)
        {
            side[0] = sideLeft->data() + start;
            // A single side-chain vector feeds both side channels.
            side[1] = (sideRight != nullptr ? sideRight : sideLeft)->data() + start;
        }
        // The side pointers are passed only when a side chain was given, otherwise null.
        engine.process (channels, 2, len, sideLeft != nullptr ? side : nullptr, listener);
    }
}

void prepareEngine (StripEngine& engine, const StripSettings& settings, double sampleRate, int blockSize)
{
    // Settings go in before prepare, as for the Drive.
    engine.updateSettings (settings);
    engine.prepare (sampleRate, blockSize);
}

} // namespace orvane::test
