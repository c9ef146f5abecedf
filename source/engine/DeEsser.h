#pragma once

#include "DspCore.h"
#include "StripTypes.h"

#include <array>

namespace orvane
{

// Sibilance detector on the mono sum turning down the band above a crossover (Split) or the whole signal (Wide).
// Non-finite settings fall back to the defaults; the range is limited to 0...20 dB.
class DeEsser
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;
    // Redesigns the filters only when the frequency moved by more than 0.5 Hz.
    void update (const DeEsserSettings& settings) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;
    // Fed silence from here on, nothing would change but the envelope's decay: the envelope
    // is under the threshold, the gain is back at unity and every filter has rung out.
    bool isAtRest() const noexcept;
    // Clears the filters; the gain stays where it came to rest.
    void settle() noexcept;
    // The envelope (and key meter) after numSamples of silence.
    void skipSilence (int numSamples) noexcept;

    float maxGrDb() const noexcept { return maxGr; }        // positive dB, last run
    float keyLevelDb() const noexcept { return keyLevel; }  // detector level after the last run

private:
    void resetFilters() noexcept;
    struct Crossover
    {
        Biquad low1, low2, high1, high2; // fourth-order Linkwitz-Riley pair
    };

    void design (float frequency) noexcept;
    // The steps of one chunk of process, in signal order.
    void followEnvelope (const float* left, const float* right, float* level, int n) noexcept;
    float smoothGains (const float* target, float* gains, int n, float lowestGain) noexcept; // returns the new lowest gain
    void splitBands (const float* left, const float* right, float* lowLeft, float* lowRight, float* highLeft,
                     float* highRight, int n) noexcept;

    double sampleRate = 48000.0;
    DeEsserSettings settings;
    float designedFrequency = -1.0f;

    Biquad detector1, detector2; // fourth-order Butterworth high-pass on the mono sum
    std::array<Crossover, 2> crossovers;

    float envelopeAttack = 0.0f, envelopeRelease = 0.0f;
    float gainFall = 0.0f, gainRise = 0.0f;
    float envelope = 0.0f;
    float gain = 1.0f;
    bool gainStill = false; // the last run left the gain where it found it (its glide to unity can stall by rounding)

    float maxGr = 0.0f;
    float keyLevel = -120.0f;
};

} // namespace orvane
