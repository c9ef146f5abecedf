#pragma once

// Small building blocks shared by every module of the strip: level
// conversions, time constants, the biquad section, the one-pole smoother and
// the short delay line. Plain C++ so that the engine builds without the
// framework.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace orvane
{

constexpr double pi = 3.14159265358979323846;
constexpr double butterworthQ = 0.70710677; // the single-precision value of 1/sqrt(2)

// A filter state or delayed sample at or below this (2^-30, about -180 dBFS) has rung out:
// 36 dB under the smallest step of a 24-bit output, which leaves room for the gain the
// rest of the strip can add before such a remainder could reach the tests' -100 dBFS.
constexpr double restLevel = 1.0 / 1073741824.0;

// A gain state in dB this close to where it rests changes the level by less than 2^-23.
constexpr float restGainDb = 1.0e-6f;

// A one-pole envelope with no input after numSamples more samples (value c^n), as the
// per-sample recursion gives it to within rounding; far below any level it is exactly 0,
// so that a long silence stops costing the power.
inline float decayedBy (float value, float coefficient, int numSamples) noexcept
{
    if (value == 0.0f)
        return 0.0f;
    const float decayed = (float) ((double) value * std::pow ((double) coefficient, (double) numSamples));
    return std::abs (decayed) < 1.0e-30f ? 0.0f : decayed;
}

// dB to linear gain; at or below -120 dB the gain is exactly 0.
inline float dbToGain (float db) noexcept
{
    return db <= -120.0f ? 0.0f : std::pow (10.0f, 0.05f * db);
}

// Linear magnitude to dB; at or below 1e-6 (and for NaN) the result is -120 dB.
inline float gainToDb (float x) noexcept
{
    return x > 1.0e-6f ? 20.0f * std::log10 (x) : -120.0f;
}

// Mean square to dB with the 1e-12 floor used by every RMS measurement.
inline float meanSquareToDb (double meanSquare) noexcept
{
    return (float) (10.0 * std::log10 (meanSquare + 1.0e-12));
}

// The value, or the fallback when it is NaN or infinite.
inline float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// One-pole coefficient for a time constant in milliseconds; 0 ms or less is instant.
inline float timeCoefficient (double milliseconds, double sampleRate) noexcept
{
    if (milliseconds <= 0.0 || sampleRate <= 0.0)
        return 0.0f;
    return (float) std::exp (-1.0 / (milliseconds * 0.001 * sampleRate));
}

// Every filter design clamps its frequency to 10 Hz ... 0.49 fs first.
inline double clampDesignFrequency (double frequency, double sampleRate) noexcept
{
    if (! (frequency >= 10.0))
        return 10.0;
    return frequency < 0.49 * sampleRate ? frequency : 0.49 * sampleRate;
}

// One second-order section, transposed direct form II, double coefficients
// and state, float samples in and out (so cascades round to float between sections).
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    float process (float x) noexcept
    {
        const double in = x;
        const double y = b0 * in + s1;
        s1 = b1 * in - a1 * y + s2;
        s2 = b2 * in - a2 * y;
        return (float) y;
    }

    void reset() noexcept { s1 = s2 = 0.0; }
    // Both states within the limit: the section has rung out.
    bool isQuiet (double limit = restLevel) const noexcept { return std::abs (s1) <= limit && std::abs (s2) <= limit; }

    void setPassThrough() noexcept;
    void setCoefficients (double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept;

    // Audio EQ Cookbook designs; frequencies are clamped to 10 Hz ... 0.49 fs.
    void setLowPass (double sampleRate, double frequency, double q) noexcept;
    void setHighPass (double sampleRate, double frequency, double q) noexcept;
    void setPeaking (double sampleRate, double frequency, double q, double gainDb) noexcept;
    void setLowShelf (double sampleRate, double frequency, double slope, double gainDb) noexcept;
    void setHighShelf (double sampleRate, double frequency, double slope, double gainDb) noexcept;
    // First-order bilinear sections built from K = tan(w/2).
    void setFirstOrderHighPass (double sampleRate, double frequency) noexcept;
    void setFirstOrderLowPass (double sampleRate, double frequency) noexcept;

    // Magnitude of the section in dB at a frequency (for the displays and tests).
    double magnitudeDb (double sampleRate, double frequency) const noexcept;
};

// Exponential smoother: value = (value - target) * coefficient + target.
struct OnePole
{
    float value = 0.0f;
    float coefficient = 0.0f;

    float next (float target) noexcept
    {
        // Near the target a step can be smaller than float resolution; without the
        // snap the value would stall a few 1e-5 short (a dry leak at "100 %" mix).
        const float stepped = (value - target) * coefficient + target;
        value = stepped == value ? target : stepped;
        return value;
    }
};

// Ring buffer of 32 floats giving a fixed delay of up to 31 samples.
struct DelayLine
{
    std::array<float, 32> buffer {};
    int mask = 31;
    int writeIndex = 0;
    int delay = 0;

    void setDelay (int samples) noexcept { delay = samples < 0 ? 0 : (samples > mask ? mask : samples); }

    void clear() noexcept
    {
        buffer.fill (0.0f);
        writeIndex = 0;
    }

    // Every sample the ring holds within the limit (0 asks for exact zeros).
    bool isQuiet (float limit) const noexcept
    {
        for (const float x : buffer)
            if (! (std::abs (x) <= limit))
                return false;
        return true;
    }

    float process (float x) noexcept
    {
        if (delay <= 0)
            return x;
        buffer[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
        return buffer[(size_t) ((writeIndex - delay - 1) & mask)];
    }

    // The same as process on each of n samples, as block copies; in and out may be the same array.
    void processBlock (const float* in, float* out, int n) noexcept
    {
        if (n <= 0)
            return;
        if (delay <= 0)
        {
            std::copy (in, in + n, out);
            return;
        }
        // The first outputs come from before the block, read before the ring takes the block.
        std::array<float, 32> head;
        const int fromRing = std::min (delay, n);
        for (int i = 0; i < fromRing; ++i)
            head[(size_t) i] = buffer[(size_t) ((writeIndex + i - delay) & mask)];
        for (int k = std::max (0, n - (mask + 1)); k < n; ++k)
            buffer[(size_t) ((writeIndex + k) & mask)] = in[k];
        writeIndex = (writeIndex + n) & mask;
        if (n > delay)
            std::copy_backward (in, in + (n - delay), out + n);
        std::copy (head.begin(), head.begin() + fromRing, out);
    }
};

// x > y ? x : y, which is exactly what the processor's max instruction does (NaN in y included),
// so it compiles without a branch: a peak follower's "take the new peak or decay".
inline float takeLarger (float x, float y) noexcept
{
    return x > y ? x : y;
}

// The xorshift32 generator used for tolerances and console noise.
inline std::uint32_t xorshift32 (std::uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A draw in [0, 1), exact in single precision.
inline float unitFromXorshift (std::uint32_t x) noexcept
{
    return (float) (x >> 8) * (1.0f / 16777216.0f);
}

} // namespace orvane
