#include "Equaliser.h"

#include "SimdMath.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
    // Beyond any setting the controls offer; keeps absurd host values from
    // designing sections that overflow or ring for minutes.
    constexpr float maxGainDb = 48.0f;
    constexpr double maxBellQ = 50.0;
    constexpr double minBellQ = 0.1;

    // Clamp that sends NaN to the lower limit.
    inline double clampToRange (double x, double lowest, double highest) noexcept
    {
        if (! (x >= lowest))
            return lowest;
        return x < highest ? x : highest;
    }

    // Console voicing of the bells, the shelf slope and the dip past each shelf corner.
    struct Voicing
    {
        double bellQBase, bellQPerDb, bellQMin, bellQMax; // factor = clamp(base + perDb·|g|, min, max)
        double slopeScale;
        double dipShare, dipRatio, dipQ;
    };

    constexpr Voicing british { 0.5, 0.07, 0.5, 1.6, 1.0, 0.12, 2.2, 0.8 };
    constexpr Voicing american { 0.4, 0.1, 0.4, 2.0, 1.0, 0.18, 2.0, 0.7 };
    constexpr Voicing vintage { 0.75, 0.0, 0.75, 0.75, 0.8, 0.2, 2.6, 0.6 };
    // Any other console type: bells keep their Q, the dip is British.
    constexpr Voicing otherConsole { 1.0, 0.0, 1.0, 1.0, 1.0, 0.12, 2.2, 0.8 };

    const Voicing& voicingFor (int consoleType) noexcept
    {
        switch (consoleType)
        {
            case 0:  return british;
            case 1:  return american;
            case 2:  return vintage;
            default: return otherConsole;
        }
    }

    bool isBell (const EqSettings& eq, int band) noexcept
    {
        if (band == 0)
            return eq.lfBell;
        if (band == Equaliser::numBands - 1)
            return eq.hfBell;
        return true;
    }

    // Non-finite values become finite ones that the design clamps treat the
    // same way, so that they design stable sections and compare equal from
    // block to block.
    EqSettings sanitised (const EqSettings& eq) noexcept
    {
        EqSettings s = eq;
        for (size_t b = 0; b < (size_t) Equaliser::numBands; ++b)
        {
            auto& f = s.eqFreq[b];
            auto& g = s.eqGain[b];
            auto& q = s.eqQ[b];
            if (std::isnan (f))
                f = 0.0f;
            f = std::clamp (f, -1.0e9f, 1.0e9f);
            g = std::isnan (g) ? 0.0f : std::clamp (g, -maxGainDb, maxGainDb);
            if (std::isnan (q))
                q = 0.0f;
            q = std::clamp (q, -1.0e9f, 1.0e9f);
        }
        return s;
    }

    // One band for one side: the main section and the dip section (pass-through unless an Analogue shelf).
    void designBand (double sampleRate, const EqSettings& eq, int band, const ConsoleSettings& console,
                     const ConsoleTolerances& tolerances, int side, Biquad& main, Biquad& dip) noexcept
    {
        const auto b = (size_t) band;
        const double frequency = eq.eqFreq[b];
        const double gain = eq.eqGain[b];
        const double q = eq.eqQ[b];
        const bool bell = isBell (eq, band);
        const bool lowShelf = band == 0;

        dip.setPassThrough();

        if (! console.analogue)
        {
            if (bell)
                main.setPeaking (sampleRate, frequency, clampToRange (q, minBellQ, maxBellQ), gain);
            else if (lowShelf)
                main.setLowShelf (sampleRate, frequency, clampToRange (q, 0.3, 1.5), gain);
            else
                main.setHighShelf (sampleRate, frequency, clampToRange (q, 0.3, 1.5), gain);
            return;
        }

        // The channel's component tolerances; the gain offset is reached at 18 dB of band gain.
        const double f = frequency * tolerances.eqFreq (band, side);
        const double qt = q * tolerances.eqQ (band, side);
        const double g = gain + std::abs (gain) * tolerances.eqGain (band, side) / 18.0;
        const Voicing& v = voicingFor (console.consoleType);

        if (bell)
        {
            const double factor = clampToRange (v.bellQBase + v.bellQPerDb * std::abs (g), v.bellQMin, v.bellQMax);
            main.setPeaking (sampleRate, f, clampToRange (qt * factor, minBellQ, maxBellQ), g);
            return;
        }

        const double slope = clampToRange (v.slopeScale * qt, 0.3, 1.5);
        if (lowShelf)
            main.setLowShelf (sampleRate, f, slope, g);
        else
            main.setHighShelf (sampleRate, f, slope, g);

        // A boosted shelf dips, and a cut shelf bumps, just past its corner.
        if (std::abs (g) > (double) Equaliser::activeGainDb)
        {
            const double dipFrequency = lowShelf ? std::min (0.45 * sampleRate, v.dipRatio * f) : std::max (f / v.dipRatio, 20.0);
            dip.setPeaking (sampleRate, dipFrequency, v.dipQ, -v.dipShare * g);
        }
    }

    void clearSides (std::array<Biquad, 2>& sections) noexcept
    {
        for (auto& section : sections)
            section.reset();
    }
} // namespace

void Equaliser::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    forceDesign = true;
    for (auto& band : bands)
    {
        band.active = band.dipActive = false;
        for (auto& section : band.dip)
            section.setPassThrough();
    }
    reset();
}

void Equaliser::reset() noexcept
{
    for (auto& band : bands)
    {
        clearSides (band.main);
        clearSides (band.dip);
    }
}

void Equaliser::update (const EqSettings& eqIn, const ConsoleSettings& console, const ConsoleTolerances& tolerances) noexcept
{
    const EqSettings eq = sanitised (eqIn);
    const bool consoleChanged = forceDesign || console.analogue != designedConsole.analogue
                             || console.consoleType != designedConsole.consoleType || console.channel != designedConsole.channel
                             || tolerances != designedTolerances;

    for (int b = 0; b < numBands; ++b)
    {
        const auto i = (size_t) b;
        auto& band = bands[i];
        const bool bell = isBell (eq, b);

        const bool unchanged = ! consoleChanged && bell == isBell (designedEq, b) && eq.eqFreq[i] == designedEq.eqFreq[i]
                            && eq.eqGain[i] == designedEq.eqGain[i] && eq.eqQ[i] == designedEq.eqQ[i];
        if (! unchanged)
            for (int side = 0; side < 2; ++side)
                designBand (sampleRate, eq, b, console, tolerances, side, band.main[(size_t) side], band.dip[(size_t) side]);

        // A band switched on starts from silence, not from the state it had when it stopped.
        const bool active = std::abs (eq.eqGain[i]) > activeGainDb;
        if (active && ! band.active)
            clearSides (band.main);

        const bool dipOn = active && console.analogue && (b == 0 || b == numBands - 1) && ! bell;
        if (dipOn && ! band.dipActive)
            clearSides (band.dip);

        band.active = active;
        band.dipActive = dipOn;
    }

    designedEq = eq;
    designedConsole = console;
    designedTolerances = tolerances;
    forceDesign = false;
}

bool Equaliser::isAtRest() const noexcept
{
    for (const auto& band : bands)
        for (size_t side = 0; side < 2; ++side)
            if ((band.active && ! band.main[side].isQuiet()) || (band.dipActive && ! band.dip[side].isQuiet()))
                return false;
    return true;
}

void Equaliser::process (float* left, float* right, int numSamples) noexcept
{
    // Every active section of both sides in series, both sides in one register.
    Biquad* leftSections[2 * numBands];
    Biquad* rightSections[2 * numBands];
    int count = 0;
    for (auto& band : bands)
    {
        if (! band.active)
            continue;
        leftSections[count] = &band.main[0];
        rightSections[count++] = &band.main[1];
        if (band.dipActive)
        {
            leftSections[count] = &band.dip[0];
            rightSections[count++] = &band.dip[1];
        }
    }
    simd::runPairCascade (leftSections, rightSections, count, left, right, numSamples);
}

double eqResponseDb (double sampleRate, const EqSettings& eqIn, const ConsoleSettings& console,
                     const ConsoleTolerances& tolerances, double frequency) noexcept
{
    const EqSettings eq = sanitised (eqIn);
    double db = 0.0;
    for (int b = 0; b < Equaliser::numBands; ++b)
    {
        if (! (std::abs (eq.eqGain[(size_t) b]) > Equaliser::activeGainDb))
            continue;
        Biquad main, dip;
        designBand (sampleRate, eq, b, console, tolerances, 0, main, dip);
        db += main.magnitudeDb (sampleRate, frequency) + dip.magnitudeDb (sampleRate, frequency);
    }
    return db;
}

} // namespace orvane
