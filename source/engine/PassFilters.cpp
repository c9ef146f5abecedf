/*
 * Runs a stereo high-pass (a first-order and a second-order section in series) and a second-order
 * low-pass, with each side designed on its own. update picks the resonance from the console
 * voicing and, in Analogue mode, scales each side's corners by its tolerance multiplier. It
 * redesigns only when an input changed and decides which sections are active; process and
 * appendSections then use only the active ones. prepare comes first, and update must run before
 * process filters anything.
 */
#include "PassFilters.h"

#include "SimdMath.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
    struct PassQ
    {
        double highPass, lowPass;
    };

    // Resonance of the second-order high-pass section and of the low-pass, by voicing.
    PassQ passFilterQ (const ConsoleSettings& console) noexcept
    {
        // Digital mode, and any console type other than 0 to 2, gives the high-pass section Q 1
        // and the low-pass butterworthQ.
        const PassQ digital { 1.0, butterworthQ };
        if (! console.analogue)
            return digital;
        switch (console.consoleType)
        {
            case 0:  return { 1.3, 0.85 }; // British
            case 1:  return { 1.1, 0.75 }; // American
            case 2:  return { 0.9, 0.6 };  // Vintage
            default: return digital;
        }
    }
} // namespace

void PassFilters::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // No Q that passFilterQ gives is -1, so the next update always designs. Clearing the flags
    // makes process leave audio unchanged until then, and makes update reset any section it
    // switches on.
    designedHpf = designedLpf = -1.0f;
    designedHpQ = designedLpQ = -1.0;
    designedMul = { -1.0f, -1.0f };
    hpActive = lpActive = false;
    reset();
}

void PassFilters::reset() noexcept
{
    for (auto& side : sides)
    {
        side.highPass1.reset();
        side.highPass2.reset();
        side.lowPass.reset();
    }
}

void PassFilters::update (float hpf, float lpf, const ConsoleSettings& console, const ConsoleTolerances& tolerances) noexcept
{
    // A non-finite corner means "off", and stays a stable cache key.
    if (! std::isfinite (hpf))
        hpf = 16.0f;
    if (! std::isfinite (lpf))
        lpf = 22000.0f;

    const PassQ q = passFilterQ (console);
    std::array<float, 2> mul { 1.0f, 1.0f };
    if (console.analogue)
        mul = tolerances.filterFreqMul;

    // At 48 kHz the limit is 21600 Hz, above lowPassOffFrom, so lpf alone decides. At 44.1 kHz it
    // is 19845 Hz, so an lpf of 20000 leaves the low-pass off.
    const double lowPassLimit = 0.45 * sampleRate;
    const bool newLpActive = lpf < lowPassOffFrom && lowPassLimit > (double) lpf;
    const bool newHpActive = hpf > highPassOnAbove;

    // Sections are redesigned even while inactive, so one switched on later already has its
    // current corner.
    if (hpf != designedHpf || lpf != designedLpf || q.highPass != designedHpQ || q.lowPass != designedLpQ
        || mul != designedMul)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            const double k = mul[c];
            // The multiplier applies after the on/off test, so the corners can differ per side:
            // hpf 100 with multipliers 0.98 and 1.02 gives 98 Hz left and 102 Hz right. The high
            // corner never falls below 10 Hz, and the low one never rises above the limit.
            const double highCorner = std::max ((double) hpf * k, 10.0);
            const double lowCorner = std::min (lowPassLimit, (double) lpf * k);
            sides[c].highPass1.setFirstOrderHighPass (sampleRate, highCorner);
            sides[c].highPass2.setHighPass (sampleRate, highCorner, q.highPass);
            sides[c].lowPass.setLowPass (sampleRate, lowCorner, q.lowPass);
        }
        designedHpf = hpf;
        designedLpf = lpf;
        designedHpQ = q.highPass;
        designedLpQ = q.lowPass;
        designedMul = mul;
    }

    // A section switched back on starts from silence, not from the state it had when it stopped.
    if (newHpActive && ! hpActive)
        for (auto& side : sides)
        {
            side.highPass1.reset();
            side.highPass2.reset();
        }
    if (newLpActive && ! lpActive)
        for (auto& side : sides)
            side.lowPass.reset();

    hpActive = newHpActive;
    lpActive = newLpActive;
}

void PassFilters::process (float* left, float* right, int numSamples) noexcept
{
    // The active sections of both sides in series, both sides in one register.
    Biquad* leftSections[3];
    // Three entries are enough, since at most two high-pass sections and one low-pass are active.
    // With neither active, count is 0 and the cascade returns at once, leaving the buffers
    // unchanged.
    Biquad* rightSections[3];
    const int count = appendSections (leftSections, rightSections, 0);
    simd::runPairCascade (leftSections, rightSections, count, left, right, numSamples);
}

// The caller's arrays need room for count + 3 entries. Both sides always get the same sections at
// the same indices.
int PassFilters::appendSections (Biquad** left, Biquad** right, int count) noexcept
{
    auto& l = sides[0];
    auto& r = sides[1];
    if (hpActive)
    {
        left[count] = &l.highPass1;
        right[count++] = &r.highPass1;
        left[count] = &l.highPass2;
        right[count++] = &r.highPass2;
    }
    if (lpActive)
    {
        left[count] = &l.lowPass;
        right[count++] = &r.lowPass;
    }
    return count;
}

bool PassFilters::isAtRest() const noexcept
{
    // Inactive sections are not checked, so with both filters off this gives true at once.
    for (const auto& side : sides)
        if ((hpActive && ! (side.highPass1.isQuiet() && side.highPass2.isQuiet())) || (lpActive && ! side.lowPass.isQuiet()))
            return false;
    return true;
}

double PassFilters::responseDb (double frequency) const noexcept
{
    // Adding dB gives the response of sections in series. Only the left side is read, so in
    // Analogue mode the right side's shifted corners are not shown.
    double db = 0.0;
    if (hpActive)
        db += sides[0].highPass1.magnitudeDb (sampleRate, frequency) + sides[0].highPass2.magnitudeDb (sampleRate, frequency);
    if (lpActive)
        db += sides[0].lowPass.magnitudeDb (sampleRate, frequency);
    return db;
}

} // namespace orvane
