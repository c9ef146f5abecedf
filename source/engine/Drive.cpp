#include "Drive.h"

#include "SimdMath.h"

#include <algorithm>
#include <cmath>

namespace orvane
{

namespace
{
    // Beyond this every curve's output is already its asymptote in single
    // precision; limiting first keeps x^2 and x^4 from overflowing.
    constexpr float curveInputLimit = 1.0e6f;

    template <int type>
    inline float shape (float x) noexcept
    {
        if constexpr (type == 0)
        {
            // The 0.1 bias makes the curve asymmetric; the constant takes its DC out again.
            return std::tanh (x + 0.1f) - 0.099668f;
        }
        else if constexpr (type == 1)
        {
            return x >= 0.0f ? std::tanh (x) : std::tanh (0.6f * x) * (1.0f / 0.6f);
        }
        else if constexpr (type == 2)
        {
            x = std::clamp (x, -curveInputLimit, curveInputLimit);
            return x / std::sqrt (1.0f + x * x);
        }
        else if constexpr (type == 3)
        {
            x = std::clamp (x, -curveInputLimit, curveInputLimit);
            const float x2 = x * x;
            return x / std::sqrt (std::sqrt (1.0f + x2 * x2));
        }
        else
        {
            return x;
        }
    }

    constexpr int numTypes = 4;
} // namespace

float driveShape (int type, float x) noexcept
{
    switch (type)
    {
        case 0: return shape<0> (x);
        case 1: return shape<1> (x);
        case 2: return shape<2> (x);
        case 3: return shape<3> (x);
        default: return x;
    }
}

//==============================================================================
std::array<double, HalfBandFir::numTaps> HalfBandFir::designTaps() noexcept
{
    std::array<double, numTaps> taps {};
    // The first half and the centre are computed, the second half mirrored, so
    // the symmetry the polyphase evaluation relies on holds exactly.
    for (int n = 0; n <= centre; ++n)
    {
        const int m = n - centre;
        double sinc = 0.5;
        if (m != 0)
            sinc = (m % 2 == 0) ? 0.0 : std::sin (pi * m * 0.5) / (pi * m); // sin(pi m / 2) is exactly 0 for even m
        // Blackman window over 31 taps; it is exactly 0 at both ends.
        const double window = n == 0 ? 0.0 : 0.42 - 0.5 * std::cos (2.0 * pi * n / 30.0) + 0.08 * std::cos (4.0 * pi * n / 30.0);
        taps[(size_t) n] = window * sinc;
        taps[(size_t) (numTaps - 1 - n)] = window * sinc;
    }
    double sum = 0.0;
    for (const double tap : taps)
        sum += tap;
    for (auto& tap : taps)
        tap /= sum; // unity gain at DC
    return taps;
}

HalfBandFir::HalfBandFir() noexcept
{
    const auto taps = designTaps();
    for (size_t j = 0; j < pairTaps.size(); ++j)
        pairTaps[j] = (float) taps[(size_t) numTaps - 3 - 2 * j]; // h[28], h[26], ..., h[16]
    centreTap = (float) taps[(size_t) centre];
}

void HalfBandFir::reset() noexcept
{
    evenPhase.fill (0.0f);
    oddPhase.fill (0.0f);
    index = 0;
}

// With x(-j) the input j calls ago, the filter fed x(0), 0 has just given
//   first  = sum over j = 1...14 of h[30 - 2j] x(-j)   (h[30] = h[0] = 0)
//   second = h[15] x(-7)
// and fed z1(0) it gives sum over m = 1...14 of h[30 - 2m] z1(-m) + h[15] z2(-8).
// Symmetry pairs offset j with 15 - j, so seven products and the centre suffice.

void HalfBandFir::upsample (float x, float& first, float& second) noexcept
{
    const float* past = evenPhase.data() + index + historySize; // past[-j] is x(-j)
    float sum = 0.0f;
    for (int j = 1; j <= 7; ++j)
        sum += pairTaps[(size_t) j - 1] * (past[-j] + past[j - 15]);
    first = sum;
    second = centreTap * past[-7];

    evenPhase[(size_t) index] = x;
    evenPhase[(size_t) (index + historySize)] = x;
    index = (index + 1) & (historySize - 1);
}

float HalfBandFir::downsample (float z1, float z2) noexcept
{
    const float* past = evenPhase.data() + index + historySize;
    const float* pastOdd = oddPhase.data() + index + historySize;
    float sum = 0.0f;
    for (int m = 1; m <= 7; ++m)
        sum += pairTaps[(size_t) m - 1] * (past[-m] + past[m - 15]);
    const float y = sum + centreTap * pastOdd[-8];

    evenPhase[(size_t) index] = z1;
    evenPhase[(size_t) (index + historySize)] = z1;
    oddPhase[(size_t) index] = z2;
    oddPhase[(size_t) (index + historySize)] = z2;
    index = (index + 1) & (historySize - 1);
    return y;
}

namespace
{
    // The smoother's values over n samples; a settled smoother gives its target throughout.
    void smoothInto (OnePole& smoother, float target, float* out, int n) noexcept
    {
        if (smoother.value == target)
        {
            std::fill (out, out + n, target);
            return;
        }
        for (int i = 0; i < n; ++i)
            out[i] = smoother.next (target);
    }

    constexpr int history = 15; // the block buffers start with the 15 past inputs
}

void HalfBandFir::upsampleBlock (const float* x, float* doubled, int n) noexcept
{
    n = std::clamp (n, 0, maxBlock);
    // past inputs, the block, and room for the last batch's unused lanes
    float buffer[history + maxBlock + simd::halfBandPadding] = {};
    const float* past = evenPhase.data() + index + historySize;
    for (int j = 1; j <= history; ++j)
        buffer[history - j] = past[-j];
    std::copy (x, x + n, buffer + history);

    float first[maxBlock + simd::halfBandPadding];
    simd::halfBandSums (buffer + history, pairTaps.data(), first, n);
    for (int i = 0; i < n; ++i)
    {
        doubled[2 * i] = first[i];
        doubled[2 * i + 1] = centreTap * buffer[history + i - 7];
    }
    pushHistory (evenPhase, x, n);
    index = (index + n) & (historySize - 1);
}

void HalfBandFir::downsampleBlock (const float* doubled, float* y, int n) noexcept
{
    n = std::clamp (n, 0, maxBlock);
    float even[history + maxBlock + simd::halfBandPadding] = {}, odd[history + maxBlock] = {};
    const float* past = evenPhase.data() + index + historySize;
    const float* pastOdd = oddPhase.data() + index + historySize;
    for (int m = 1; m <= history; ++m)
    {
        even[history - m] = past[-m];
        odd[history - m] = pastOdd[-m];
    }
    for (int i = 0; i < n; ++i)
    {
        even[history + i] = doubled[2 * i];
        odd[history + i] = doubled[2 * i + 1];
    }

    float sums[maxBlock + simd::halfBandPadding];
    simd::halfBandSums (even + history, pairTaps.data(), sums, n);
    for (int i = 0; i < n; ++i)
        y[i] = sums[i] + centreTap * odd[history + i - 8];
    pushHistory (evenPhase, even + history, n);
    pushHistory (oddPhase, odd + history, n);
    index = (index + n) & (historySize - 1);
}

void HalfBandFir::pushHistory (std::array<float, 2 * historySize>& ring, const float* values, int n) const noexcept
{
    // What n single pushes from index on leave behind: only the last historySize values survive.
    for (int k = std::max (0, n - historySize); k < n; ++k)
    {
        const auto slot = (size_t) ((index + k) & (historySize - 1));
        ring[slot] = values[k];
        ring[slot + historySize] = values[k];
    }
}

//==============================================================================
void Drive::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const double fs = sampleRate;

    for (auto& channel : channels)
    {
        channel.bypass.setDelay (latencySamples);
        channel.dcBlocker.setHighPass (fs, 10.0, butterworthQ);
        // The pre-emphasis runs inside the oversampled section, hence twice the rate.
        channel.preEmphasis.setLowShelf (2.0 * fs, 120.0, 0.7, 6.0);
        channel.tapeRollOff.setLowPass (fs, std::min (0.45 * fs, 16000.0), 0.6);
    }

    const float smoothing = timeCoefficient (25.0, fs);
    for (auto* smoother : { &driveSmoother, &compensationSmoother, &mixSmoother, &outputSmoother })
        smoother->coefficient = smoothing;

    computedTone = 100.0f;
    computedDrive = -100.0f;
    computedType = numTypes;
    update (settings);
    reset();
}

void Drive::reset() noexcept
{
    for (auto& channel : channels)
    {
        channel.up.reset();
        channel.down.reset();
        channel.bypass.clear();
        for (auto* filter : { &channel.dcBlocker, &channel.toneLow, &channel.toneHigh, &channel.preEmphasis, &channel.tapeRollOff })
            filter->reset();
    }

    driveSmoother.value = dbToGain (settings.drive);
    compensationSmoother.value = compensation;
    mixSmoother.value = settings.mix;
    outputSmoother.value = dbToGain (settings.output);
}

void Drive::update (const DriveSettings& newSettings) noexcept
{
    const DriveSettings defaults;
    settings.on = newSettings.on;
    settings.type = std::clamp (newSettings.type, 0, numTypes - 1);
    settings.drive = std::clamp (finiteOr (newSettings.drive, defaults.drive), 0.0f, 24.0f);
    settings.tone = std::clamp (finiteOr (newSettings.tone, defaults.tone), -1.0f, 1.0f);
    settings.mix = std::clamp (finiteOr (newSettings.mix, defaults.mix), 0.0f, 1.0f);
    settings.output = std::clamp (finiteOr (newSettings.output, defaults.output), -12.0f, 12.0f);

    if (std::abs (settings.tone - computedTone) > 1.0e-4f)
    {
        // Full tone tilts by 4 dB at each end.
        const double fs = sampleRate;
        for (auto& channel : channels)
        {
            channel.toneLow.setLowShelf (fs, std::min (0.49 * fs, 250.0), 1.0, -4.0 * settings.tone);
            channel.toneHigh.setHighShelf (fs, std::min (0.49 * fs, 3000.0), 1.0, 4.0 * settings.tone);
        }
        computedTone = settings.tone;
    }

    if (settings.drive != computedDrive || settings.type != computedType)
    {
        // The curve's secant slope across +-0.25 (about -12 dBFS) sets the make-up,
        // so a signal at that level leaves the curve about as loud as it entered.
        const float g = dbToGain (settings.drive);
        const float slope = 0.5f * (driveShape (settings.type, 0.25f * g) - driveShape (settings.type, -0.25f * g));
        compensation = slope > 1.0e-6f ? 0.25f / slope : 1.0f;
        computedDrive = settings.drive;
        computedType = settings.type;
    }
}

void Drive::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (! settings.on)
    {
        // The bypass keeps the strip's latency; the shaping state waits as it was left.
        float* data[2] = { left, right };
        for (size_t c = 0; c < 2; ++c)
        {
            channels[c].bypass.processBlock (data[c], data[c], numSamples);
        }
        return;
    }

    switch (settings.type)
    {
        case 0: processShaped<0> (left, right, numSamples); break;
        case 1: processShaped<1> (left, right, numSamples); break;
        case 2: processShaped<2> (left, right, numSamples); break;
        default: processShaped<3> (left, right, numSamples); break;
    }
}

template <int type>
void Drive::processShaped (float* left, float* right, int numSamples) noexcept
{
    const float driveTarget = dbToGain (settings.drive);
    const float compensationTarget = compensation;
    const float mixTarget = std::clamp (settings.mix, 0.0f, 1.0f);
    const float outputTarget = dbToGain (settings.output);

    const bool toneActive = std::abs (settings.tone) > 0.001f;
    if (! toneActive)
    {
        // A near-flat shelf resumes seamlessly from rest, not from whatever it held long ago.
        for (auto& channel : channels)
        {
            channel.toneLow.reset();
            channel.toneHigh.reset();
        }
    }

    // In chunks: the smoothed gains first, then per channel the interpolation and
    // the curve over the whole doubled-rate chunk at once (vectorised) and the
    // decimation, then the filters after the curve with both sides in one register.
    constexpr int chunk = HalfBandFir::maxBlock;
    float driveGain[chunk], compensationGain[chunk], mixGain[chunk], outputGain[chunk];
    float scaled[chunk], doubled[2][2 * chunk], emphasised[2][2 * chunk];
    float dry[2][chunk], shaped[2][chunk];
    float* data[2] = { left, right };

    auto& l = channels[0];
    auto& r = channels[1];
    Biquad* leftSections[4];
    Biquad* rightSections[4];
    int count = 0;
    leftSections[count] = &l.dcBlocker;
    rightSections[count++] = &r.dcBlocker;
    if constexpr (type == 0)
    {
        leftSections[count] = &l.tapeRollOff;
        rightSections[count++] = &r.tapeRollOff;
    }
    if (toneActive)
    {
        leftSections[count] = &l.toneLow;
        rightSections[count++] = &r.toneLow;
        leftSections[count] = &l.toneHigh;
        rightSections[count++] = &r.toneHigh;
    }

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);
        smoothInto (driveSmoother, driveTarget, driveGain, n);
        smoothInto (compensationSmoother, compensationTarget, compensationGain, n);
        smoothInto (mixSmoother, mixTarget, mixGain, n);
        smoothInto (outputSmoother, outputTarget, outputGain, n);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto& channel = channels[ch];
            const float* const samples = data[ch] + start;
            channel.bypass.processBlock (samples, dry[ch], n);
            // Zero-stuffing halves the level, hence the factor 2.
            for (int i = 0; i < n; ++i)
                scaled[i] = 2.0f * driveGain[i] * samples[i];
            channel.up.upsampleBlock (scaled, doubled[ch], n);
        }

        if constexpr (type == 2)
        {
            // The lows are pushed harder into the curve (both sides in one register);
            // the linear boost is taken out again.
            std::copy_n (doubled[0], 2 * n, emphasised[0]);
            std::copy_n (doubled[1], 2 * n, emphasised[1]);
            Biquad* leftEmphasis = &l.preEmphasis;
            Biquad* rightEmphasis = &r.preEmphasis;
            simd::runPairCascade (&leftEmphasis, &rightEmphasis, 1, emphasised[0], emphasised[1], 2 * n);
        }

        for (size_t ch = 0; ch < 2; ++ch)
        {
            if constexpr (type == 0)
            {
                // The 0.1 bias makes the curve asymmetric; the constant takes its DC out again.
                simd::tanhInPlace (doubled[ch], 2 * n, 1.0f, 0.1f, 1.0f, -0.099668f);
            }
            else if constexpr (type == 1)
            {
                simd::tubeInPlace (doubled[ch], 2 * n);
            }
            else if constexpr (type == 2)
            {
                simd::transformerInPlace (emphasised[ch], doubled[ch], 2 * n);
            }
            else
            {
                simd::transistorInPlace (doubled[ch], 2 * n);
            }

            channels[ch].down.downsampleBlock (doubled[ch], shaped[ch], n);
            for (int i = 0; i < n; ++i)
                shaped[ch][i] *= compensationGain[i];
        }

        simd::runPairCascade (leftSections, rightSections, count, shaped[0], shaped[1], n);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            float* const samples = data[ch] + start;
            for (int i = 0; i < n; ++i)
                samples[i] = ((shaped[ch][i] - dry[ch][i]) * mixGain[i] + dry[ch][i]) * outputGain[i];
        }
    }
}

} // namespace orvane
