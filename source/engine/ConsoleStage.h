#pragma once

#include "ConsoleTolerances.h"
#include "DspCore.h"
#include "StripTypes.h"

#include <array>
#include <cstdint>

namespace orvane
{

// The console's harmonic colour stage, run twice by the engine: as the input
// stage after the trim (balance tolerance, low-end voicing) and as the output
// stage after the module chain (top roll-off, noise floor). Digital mode leaves
// the audio untouched.
class ConsoleStage
{
public:
    static constexpr int inputStage = 0;
    static constexpr int outputStage = 1;
    // Noise settings at or below this level (dB) are off.
    static constexpr float noiseOffAtOrBelow = -119.0f;

    // seedBase 11 for the input stage and 23 for the output stage seed the two noise generators.
    void prepare (double sampleRate, std::uint32_t seedBase);
    // Clears the filters; the noise generators run on.
    void reset() noexcept;
    // stage 0 is the input stage, 1 the output stage.
    void update (const ConsoleSettings& settings, const ConsoleTolerances& tolerances, int stage) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;
    // The filters that run have rung out (see restLevel); the noise is the caller's to check.
    bool isAtRest() const noexcept;
    // Clears the filters and leaves the noise generators as they are.
    void clearFilters() noexcept;

    // process in two parts, for a caller that runs the filters in series with its own:
    // the curve in place, then the filter sections appended after the first count
    // entries (giving the new count). Only without noise (the input stage has none);
    // Digital mode appends nothing and leaves the audio untouched.
    bool canSplit() const noexcept { return noiseLevel <= 0.0f; }
    void applyCurve (float* left, float* right, int numSamples) noexcept;
    int appendSections (Biquad** left, Biquad** right, int count) noexcept;

    float oddAmount (int side) const noexcept { return sides[(size_t) side].odd; }
    float evenAmount (int side) const noexcept { return sides[(size_t) side].even; }
    float noiseAmplitude() const noexcept { return noiseLevel; }
    bool bumpActive() const noexcept { return bumpOn; }
    bool rollOffActive() const noexcept { return rollOffOn; }

private:
    struct Side
    {
        float odd = 0.0f, even = 0.0f, gain = 1.0f;
        Biquad bump, highPass, rollOff;
        std::uint32_t noiseState = 1;
        float noiseFilter = 0.0f;
    };

    void designFilters() noexcept;

    double sampleRate = 48000.0;
    ConsoleSettings settings;
    int stage = inputStage;
    bool analogue = false;
    std::array<Side, 2> sides;
    float noiseLevel = 0.0f;
    bool bumpOn = false, rollOffOn = false;

    // What the filters were designed for; prepare forces the next design.
    int designedType = 0, designedStage = 0;
    bool designPending = true;
};

} // namespace orvane
