#include "ConsoleStage.h"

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
    for (auto& side : sides)
    {
        side.bump.reset();
        side.highPass.reset();
        side.rollOff.reset();
        side.noiseFilter = 0.0f;
    }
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

void ConsoleStage::processSide (Side& side, float* samples, int numSamples) noexcept
{
    const float gain = side.gain;
    const float even = side.even;
    const bool odd = side.odd > 1.0e-6f;
    // tanh(k·c)/k has unity gain for small signals and compresses the peaks.
    const float k = odd ? std::sqrt (3.0f * side.odd) : 1.0f;
    const float invK = 1.0f / k;
    const bool bump = bumpOn, rollOff = rollOffOn;
    const float amplitude = noiseLevel;
    std::uint32_t noiseState = side.noiseState;
    float noise = side.noiseFilter;

    for (int i = 0; i < numSamples; ++i)
    {
        const float c = samples[i] * gain;
        float y = odd ? std::tanh (k * c) * invK : c;
        // Capped so that a huge sample gives the curve's limit, not Inf/Inf.
        const float c2 = std::min (c * c, 1.0e30f);
        y += even * c2 / (c2 + 1.0f);

        if (bump)
            y = side.bump.process (y);
        y = side.highPass.process (y); // also removes the DC of the even term
        if (rollOff)
            y = side.rollOff.process (y);

        if (amplitude > 0.0f)
        {
            const float white = 2.0f * unitFromXorshift (xorshift32 (noiseState)) - 1.0f;
            noise = 0.5f * white + 0.5f * noise;
            y += noise * amplitude;
        }
        samples[i] = y;
    }

    side.noiseState = noiseState;
    side.noiseFilter = noise;
}

void ConsoleStage::process (float* left, float* right, int numSamples) noexcept
{
    if (! analogue)
        return;
    processSide (sides[0], left, numSamples);
    processSide (sides[1], right, numSamples);
}

} // namespace orvane
