#include "DemoSignal.h"

#include <cmath>
#include <cstdint>

namespace orvane::render
{

namespace
{
    constexpr double twoPi = 6.283185307179586;

    // Deterministic white noise in [-1, 1).
    struct Noise
    {
        std::uint32_t state;
        explicit Noise (std::uint32_t seed) : state (seed) {}
        float next()
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (float) ((double) state / 2147483648.0 - 1.0);
        }
    };

    // Two-pole resonator (a formant), unity gain at its centre.
    struct Resonator
    {
        double a1 = 0.0, a2 = 0.0, gain = 0.0, y1 = 0.0, y2 = 0.0;
        void set (double rate, double frequency, double bandwidth)
        {
            const double r = std::exp (-juce::MathConstants<double>::pi * bandwidth / rate);
            a1 = 2.0 * r * std::cos (twoPi * frequency / rate);
            a2 = -r * r;
            gain = 1.0 - r;
        }
        double process (double x)
        {
            const double y = gain * x + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    double decay (double t, double tau) { return t >= 0.0 ? std::exp (-t / tau) : 0.0; }
} // namespace

juce::AudioBuffer<float> makeDemoSignal (double rate, double seconds)
{
    const int length = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> out (2, length);
    out.clear();
    float* left = out.getWritePointer (0);
    float* right = out.getWritePointer (1);

    Noise floorNoise (0x1234567u), drumNoise (0x2468aceu), voiceNoise (0x13579bdu);
    const double beat = 0.5; // 120 BPM

    // Vowel formants (Hz) for the syllables of the voice, one every 250 ms.
    const double formants[][2] = { { 730, 1090 }, { 270, 2290 }, { 570, 840 }, { 530, 1840 }, { 300, 870 }, { 660, 1720 } };
    Resonator f1, f2, hatFilter;
    double phase = 0.0, previousNoise = 0.0, previousHat = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double inBeat = std::fmod (t, beat);
        const int beatIndex = (int) (t / beat);
        double mid = 0.0, side = 0.0;

        // Kick on beats 1 and 3: a sine falling from 120 Hz to 45 Hz, with a click.
        if (beatIndex % 2 == 0)
        {
            const double sweep = 75.0 * 0.03 * (1.0 - std::exp (-inBeat / 0.03)); // the integral of 75 e^(-t/30 ms)
            mid += 0.55 * decay (inBeat, 0.16) * std::sin (twoPi * (45.0 * inBeat + sweep));
            if (inBeat < 0.002)
                mid += 0.2 * drumNoise.next();
        }
        // Snare on beats 2 and 4: a tone and a noise burst.
        else
        {
            mid += 0.2 * decay (inBeat, 0.06) * std::sin (twoPi * 190.0 * inBeat);
            mid += 0.28 * decay (inBeat, 0.11) * drumNoise.next();
        }

        // Hi-hat on every eighth: differentiated noise, a little to the right.
        {
            const double inEighth = std::fmod (t, beat / 2.0);
            const double n = drumNoise.next();
            const double hat = 0.09 * decay (inEighth, 0.025) * (n - previousHat);
            previousHat = n;
            mid += 0.7 * hat;
            side += 0.3 * hat;
        }

        // The voice: two phrases of syllables, a pulse train through two formants.
        const bool phraseOne = t >= 1.0 && t < 3.5, phraseTwo = t >= 4.5 && t < 7.5;
        if (phraseOne || phraseTwo)
        {
            const double start = phraseOne ? 1.0 : 4.5;
            const double inPhrase = t - start;
            const int syllable = (int) (inPhrase / 0.25);
            const double inSyllable = inPhrase - syllable * 0.25;
            const auto& vowel = formants[(size_t) (syllable + (phraseTwo ? 3 : 0)) % 6];
            if (inSyllable < 1.0 / rate)
            {
                f1.set (rate, vowel[0], 90.0);
                f2.set (rate, vowel[1], 120.0);
            }

            const double pitch = (phraseOne ? 170.0 : 210.0) * (1.0 + 0.015 * std::sin (twoPi * 5.5 * t)) * (1.0 - 0.08 * inPhrase / 3.0);
            phase += pitch / rate;
            phase -= std::floor (phase);
            const double pulse = phase < 0.08 ? 1.0 : -0.087; // a glottal-like pulse, zero mean
            const double envelope = std::min (1.0, inSyllable / 0.02) * std::min (1.0, (0.25 - inSyllable) / 0.06);
            mid += 0.9 * envelope * (f1.process (pulse) + 0.6 * f2.process (pulse));

            // An "s" on every third syllable: high, bright noise for 90 ms.
            if (syllable % 3 == 0 && inSyllable < 0.09)
            {
                const double n = voiceNoise.next();
                const double hiss = n - previousNoise;
                previousNoise = n;
                mid += 0.12 * std::min (1.0, inSyllable / 0.01) * std::min (1.0, (0.09 - inSyllable) / 0.02) * hiss;
            }
        }

        // The room: a noise floor near -66 dBFS.
        mid += 0.0007 * floorNoise.next();
        side += 0.0003 * floorNoise.next();

        left[i] = (float) (mid + side);
        right[i] = (float) (mid - side);
    }

    const float peak = out.getMagnitude (0, length);
    if (peak > 0.0f)
        out.applyGain (juce::Decibels::decibelsToGain (-3.0f) / peak);
    return out;
}

} // namespace orvane::render
