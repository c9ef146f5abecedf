#include "ConsoleStage.h"

#include "SimdMath.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
    // Harmonic weights and voicing filters of the three consoles; any other type uses the last entry.
    struct ConsoleVoicing
    {
        float evenWeight, oddWeight;
        double inputHighPassHz;
        double bumpDb, bumpHz; // bumpDb 0: no bump
        double rollOffHz;      // 0: no roll-off
    };

    constexpr ConsoleVoicing voicings[] = {
        { 0.12f, 1.0f, 10.0, 0.0, 0.0, 40000.0 },  // British: crisp, mostly odd
        { 0.45f, 0.8f, 12.0, 0.4, 70.0, 32000.0 }, // American: second harmonic forward, low-end weight
        { 0.7f, 0.6f, 18.0, 0.8, 45.0, 18000.0 },  // Vintage: transformer-heavy, warm, soft top
        { 0.12f, 1.0f, 5.0, 0.0, 0.0, 0.0 },       // other
    };

    const ConsoleVoicing& voicingFor (int consoleType) noexcept
    {
        return consoleType >= 0 && consoleType <= 2 ? voicings[consoleType] : voicings[3];
    }

    constexpr double outputHighPassHz = 5.0; // clamped to 10 Hz by the design
    constexpr double bumpQ = 0.75;
    constexpr double rollOffLimit = 0.42;    // share of the sample rate below which the roll-off acts
    constexpr float outputDriveShare = 0.6f; // the output stage runs cooler than the input stage
    constexpr float noiseScale = 3.0f;       // peak noise amplitude relative to the noise setting
} // namespace

void ConsoleStage::prepare (double newSampleRate, std::uint32_t seedBase)
{
    sampleRate = newSampleRate;
    sides[0].noiseState = 2u * seedBase + 1u;
    sides[1].noiseState = 2u * seedBase + 7u;
    designPending = true;
    reset();
}

void ConsoleStage::reset() noexcept
{
    clearFilters();
    for (auto& side : sides)
        side.noiseFilter = 0.0f;
}

void ConsoleStage::clearFilters() noexcept
{
    for (auto& side : sides)
    {
        side.bump.reset();
        side.highPass.reset();
        side.rollOff.reset();
    }
}

bool ConsoleStage::isAtRest() const noexcept
{
    if (! analogue)
        return true;
    for (const auto& side : sides)
        if (! side.highPass.isQuiet() || (bumpOn && ! side.bump.isQuiet()) || (rollOffOn && ! side.rollOff.isQuiet()))
            return false;
    return true;
}

void ConsoleStage::update (const ConsoleSettings& newSettings, const ConsoleTolerances& tolerances, int newStage) noexcept
{
    settings = newSettings;
    stage = newStage == outputStage ? outputStage : inputStage;
    analogue = settings.analogue;
    if (! analogue)
        return;

    const ConsoleVoicing& voicing = voicingFor (settings.consoleType);
    const float driveAmount = settings.consoleDrive >= 0.0f ? std::min (settings.consoleDrive, 1.0f) : 0.0f; // NaN gives 0
    // 0.05 at 0 % up to 2.5 at 100 %: a hotter desk gives more harmonics at the same level.
    const float drive = std::pow (50.0f, driveAmount) * 0.05f * (stage == inputStage ? 1.0f : outputDriveShare);

    for (size_t s = 0; s < 2; ++s)
    {
        auto& side = sides[s];
        side.odd = voicing.oddWeight * drive * tolerances.harmonicMul[s];
        side.even = voicing.evenWeight * drive * tolerances.harmonicMul[s];
        side.gain = stage == inputStage ? dbToGain (tolerances.balanceDb[s]) : 1.0f;
    }

    noiseLevel = 0.0f;
    if (stage == outputStage && settings.noise > noiseOffAtOrBelow)
        noiseLevel = noiseScale * dbToGain (std::min (settings.noise, 0.0f));

    if (designPending || settings.consoleType != designedType || stage != designedStage)
        designFilters();
}

void ConsoleStage::designFilters() noexcept
{
    const ConsoleVoicing& voicing = voicingFor (settings.consoleType);
    const bool input = stage == inputStage;
    const double highPassHz = input ? voicing.inputHighPassHz : outputHighPassHz;

    bumpOn = input && voicing.bumpDb != 0.0;
    const double rollOffHz = input ? 0.0 : voicing.rollOffHz;
    rollOffOn = rollOffHz > 0.0 && rollOffHz < rollOffLimit * sampleRate;

    for (auto& side : sides)
    {
        side.highPass.setHighPass (sampleRate, highPassHz, butterworthQ);
        if (bumpOn)
            side.bump.setPeaking (sampleRate, voicing.bumpHz, bumpQ, voicing.bumpDb);
        else
            side.bump.setPassThrough();
        if (rollOffOn)
            side.rollOff.setFirstOrderLowPass (sampleRate, rollOffHz);
        else
            side.rollOff.setPassThrough();
    }

    designedType = settings.consoleType;
    designedStage = stage;
    designPending = false;
}

void ConsoleStage::applyCurve (float* left, float* right, int numSamples) noexcept
{
    if (! analogue || numSamples <= 0)
        return;
    float* data[2] = { left, right };
    for (size_t s = 0; s < 2; ++s)
    {
        const auto& side = sides[s];
        const bool odd = side.odd > 1.0e-6f;
        // tanh(k·c)/k has unity gain for small signals and compresses the peaks.
        const float k = odd ? std::sqrt (3.0f * side.odd) : 1.0f;
        simd::consoleCurveInPlace (data[s], numSamples, side.gain, odd, k, 1.0f / k, side.even);
    }
}

int ConsoleStage::appendSections (Biquad** left, Biquad** right, int count) noexcept
{
    if (! analogue)
        return count;
    auto& l = sides[0];
    auto& r = sides[1];
    if (bumpOn)
    {
        left[count] = &l.bump;
        right[count++] = &r.bump;
    }
    left[count] = &l.highPass;
    right[count++] = &r.highPass; // also removes the DC of the even term
    if (rollOffOn)
    {
        left[count] = &l.rollOff;
        right[count++] = &r.rollOff;
    }
    return count;
}

void ConsoleStage::process (float* left, float* right, int numSamples) noexcept
{
    if (! analogue || numSamples <= 0)
        return;

    // First the curve of each side over the whole block (vectorised)...
    applyCurve (left, right, numSamples);

    // ...then the filters of both sides in one register, and the noise.
    const bool bump = bumpOn, rollOff = rollOffOn;
    const float amplitude = noiseLevel;
    auto& l = sides[0];
    auto& r = sides[1];
    simd::PairBiquad bumpPair (l.bump, r.bump), highPassPair (l.highPass, r.highPass), rollOffPair (l.rollOff, r.rollOff);
    std::uint32_t noiseLeft = l.noiseState, noiseRight = r.noiseState;
    float filteredLeft = l.noiseFilter, filteredRight = r.noiseFilter;

    for (int i = 0; i < numSamples; ++i)
    {
        auto y = simd::pair (left[i], right[i]);
        if (bump)
            y = bumpPair.processWide (y);
        y = highPassPair.processWide (y); // also removes the DC of the even term
        if (rollOff)
            y = rollOffPair.processWide (y);
        y = simd::roundToFloat (y);

        float yl = simd::leftOf (y), yr = simd::rightOf (y);
        if (amplitude > 0.0f)
        {
            const float whiteLeft = 2.0f * unitFromXorshift (xorshift32 (noiseLeft)) - 1.0f;
            filteredLeft = 0.5f * whiteLeft + 0.5f * filteredLeft;
            yl += filteredLeft * amplitude;
            const float whiteRight = 2.0f * unitFromXorshift (xorshift32 (noiseRight)) - 1.0f;
            filteredRight = 0.5f * whiteRight + 0.5f * filteredRight;
            yr += filteredRight * amplitude;
        }
        left[i] = yl;
        right[i] = yr;
    }

    bumpPair.store (l.bump, r.bump);
    highPassPair.store (l.highPass, r.highPass);
    rollOffPair.store (l.rollOff, r.rollOff);
    l.noiseState = noiseLeft;
    r.noiseState = noiseRight;
    l.noiseFilter = filteredLeft;
    r.noiseFilter = filteredRight;
}

} // namespace orvane
