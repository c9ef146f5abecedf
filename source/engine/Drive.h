#pragma once

#include "DspCore.h"
#include "StripTypes.h"

#include <array>

namespace orvane
{

// 31-tap half-band low-pass (Blackman-windowed sinc, unity at DC) used for
// 2x over-sampling, with one history. Half of its taps are exactly zero and
// the taps that matter are symmetric, so interpolation and decimation only
// evaluate the non-zero ones: the result equals the full 31-tap convolution.
class HalfBandFir
{
public:
    static constexpr int numTaps = 31;
    static constexpr int centre = 15; // delay in samples at the doubled rate

    // h[n] for n = 0...30; the window's end taps and every even offset from the centre other than 0 are exactly 0.
    static std::array<double, numTaps> designTaps() noexcept;

    HalfBandFir() noexcept;

    void reset() noexcept;

    // Every sample of the history within the limit.
    bool isQuiet (float limit) const noexcept
    {
        for (size_t i = 0; i < evenPhase.size(); ++i)
            if (! (std::abs (evenPhase[i]) <= limit && std::abs (oddPhase[i]) <= limit))
                return false;
        return true;
    }

    // Interpolation: x and then a zero enter the filter at the doubled rate; gives the output after each.
    void upsample (float x, float& first, float& second) noexcept;

    // Decimation: z1 and then z2 enter the filter; gives the output after z1 (the one after z2 is never used).
    float downsample (float z1, float z2) noexcept;

    // The same two over up to maxBlock samples at once, a batch of outputs per step with
    // each output's sum taken in the same order, so the results are those of the calls above.
    static constexpr int maxBlock = 64;
    // doubled receives first, second, first, second, ... (2 n values).
    void upsampleBlock (const float* x, float* doubled, int n) noexcept;
    // doubled holds z1, z2, z1, z2, ... (2 n values).
    void downsampleBlock (const float* doubled, float* y, int n) noexcept;

private:
    static constexpr int historySize = 16; // power of two, holds the 15 past samples each phase needs

    // Writes n values into a doubled ring as n pushes from the current index would (the index is left as it is).
    void pushHistory (std::array<float, 2 * historySize>& ring, const float* values, int n) const noexcept;

    std::array<float, 7> pairTaps {}; // h[28], h[26], ..., h[16]: tap of offsets j and 15 - j
    float centreTap = 0.5f;

    // Doubled ring buffers: the last historySize samples are always contiguous at index + 1 ... index + historySize.
    std::array<float, 2 * historySize> evenPhase {}; // inputs (up) or first samples of each pair (down)
    std::array<float, 2 * historySize> oddPhase {};  // second samples of each pair (down only)
    int index = 0;
};

// The saturation module, run at twice the sample rate. Its oversampling delays
// the signal by exactly latencySamples; when off it delays by the same amount,
// which gives the whole strip its constant latency. Settings outside the
// controls' ranges are clamped to them, non-finite ones fall back to the defaults.
class Drive
{
public:
    static constexpr int latencySamples = 15;

    void prepare (double sampleRate);
    void reset() noexcept;
    void update (const DriveSettings& settings) noexcept;
    // Always called by the engine, also when the module is off.
    void process (float* left, float* right, int numSamples) noexcept;

    // Fed silence from here on, the output stays below what a 24-bit output can show: the
    // delay and everything before the curve have rung out (restLevel); after the curve, where
    // Tape's bias leaves a constant of a few 1e-9 for the DC blocker to take out, to 2^-24.
    bool isAtRest() const noexcept
    {
        constexpr float afterCurve = 1.0f / 16777216.0f;
        const bool toneActive = std::abs (settings.tone) > 0.001f;
        for (const auto& channel : channels)
        {
            if (! channel.bypass.isQuiet ((float) restLevel))
                return false;
            if (! settings.on)
                continue;
            if (! channel.up.isQuiet ((float) restLevel) || ! channel.down.isQuiet (afterCurve)
                || ! channel.dcBlocker.isQuiet (afterCurve) || (settings.type == 2 && ! channel.preEmphasis.isQuiet())
                || (settings.type == 0 && ! channel.tapeRollOff.isQuiet (afterCurve))
                || (toneActive && ! (channel.toneLow.isQuiet (afterCurve) && channel.toneHigh.isQuiet (afterCurve))))
                return false;
        }
        return true;
    }
    // Clears every state and puts the smoothed gains at their targets (as reset does).
    void settle() noexcept { reset(); }

    // Gain that brings a signal at 0.25 out of the curve at about the level it went in.
    float levelCompensation() const noexcept { return compensation; }

private:
    struct Channel
    {
        HalfBandFir up, down;
        DelayLine bypass;
        Biquad dcBlocker, toneLow, toneHigh, preEmphasis, tapeRollOff;
    };

    template <int type>
    void processShaped (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 48000.0;
    DriveSettings settings;
    std::array<Channel, 2> channels;
    OnePole driveSmoother, compensationSmoother, mixSmoother, outputSmoother;

    float compensation = 1.0f;
    // What the compensation and the tone shelves were computed for; impossible values force the first design.
    float computedTone = 100.0f;
    float computedDrive = -100.0f;
    int computedType = 4;
};

// The four saturation curves: 0 Tape, 1 Tube, 2 Transformer, 3 Transistor; other types pass x.
float driveShape (int type, float x) noexcept;

} // namespace orvane
