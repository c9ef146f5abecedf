#pragma once

// Curves over whole arrays with the SIMD library, in the baseline instruction
// set of the build (SSE2 on any x86-64, NEON on any 64-bit ARM). Every sample,
// a block's tail included, goes through the same vector code, so the result
// does not depend on where the block boundaries fall.
//
// On x86-64 the hottest kernels (the curves and dB conversions over arrays, the
// filter cascades and the de-esser's crossovers) are built a second time with
// AVX2 and FMA; which build runs is chosen once, from what the processor offers
// (SimdIsa.h). Everything else, and every processor without AVX2 and FMA,
// stays on the baseline.

#include "DspCore.h"
#include "SimdIsa.h"

#include <xsimd/xsimd.hpp>

namespace orvane::simd
{

using FloatBatch = xsimd::batch<float>;
constexpr int floatLanes = (int) FloatBatch::size;

// The 128-bit registers that code relying on exactly four floats or two doubles
// uses, whatever wider set the compiler may be allowed: the one place that names
// an instruction set.
#if XSIMD_WITH_NEON64
using Arch128 = xsimd::neon64;
#elif XSIMD_WITH_SSE2
using Arch128 = xsimd::sse2;
#else
#error "the engine needs SSE2 (x86-64) or NEON (64-bit ARM)"
#endif

// Four floats: the three envelopes of the transient shaper, four outputs of the half-band filters.
using QuadBatch = xsimd::batch<float, Arch128>;

// Two doubles: the left and right side of a stereo filter section in one register.
using PairBatch = xsimd::batch<double, Arch128>;

inline PairBatch pair (double left, double right) noexcept
{
    return { left, right };
}

// Both values rounded to single precision and back, as a float sample between two sections is.
inline PairBatch roundToFloat (PairBatch v) noexcept
{
    // The library converts only between types of the same width.
#if XSIMD_WITH_NEON64
    return vcvt_f64_f32 (vcvt_f32_f64 (v));
#else
    return _mm_cvtps_pd (_mm_cvtpd_ps (v));
#endif
}

inline float leftOf (PairBatch v) noexcept
{
    return (float) v.get (0);
}

inline float rightOf (PairBatch v) noexcept
{
    return (float) v.get (1);
}

// The Biquad of both sides in one register: the same operations in the same
// order per lane, never fused into multiply-adds (the engine is built without
// contraction), so each side gets exactly what its own Biquad would give.
// Load before a block, store after it.
struct PairBiquad
{
    PairBatch b0, b1, b2, a1, a2, s1, s2;

    PairBiquad() noexcept = default;

    PairBiquad (const Biquad& left, const Biquad& right) noexcept
        : b0 (pair (left.b0, right.b0)), b1 (pair (left.b1, right.b1)), b2 (pair (left.b2, right.b2)),
          a1 (pair (left.a1, right.a1)), a2 (pair (left.a2, right.a2)), s1 (pair (left.s1, right.s1)), s2 (pair (left.s2, right.s2))
    {
    }

    // Takes and gives values already rounded to single precision (roundToFloat).
    PairBatch process (PairBatch in) noexcept
    {
        return roundToFloat (processWide (in));
    }

    // The same without rounding the output to single precision, for a section whose
    // output goes straight into another section: the error left is far below the
    // float output's resolution, and the conversions no longer delay every sample.
    // The terms of the input and of the older state are added first, so that only
    // one multiplication and one subtraction wait for the newest output.
    PairBatch processWide (PairBatch in) noexcept
    {
        const PairBatch y = b0 * in + s1;
        s1 = (b1 * in + s2) - a1 * y;
        s2 = b2 * in - a2 * y;
        return y;
    }

    void store (Biquad& left, Biquad& right) const noexcept
    {
        alignas (16) double state1[2], state2[2];
        s1.store_aligned (state1);
        s2.store_aligned (state2);
        left.s1 = state1[0];
        right.s1 = state1[1];
        left.s2 = state2[0];
        right.s2 = state2[1];
    }
};

// x[i] = tanh (x[i] * scale + offset) * outScale + outOffset for i in [0, n).
void tanhInPlace (float* x, int n, float scale, float offset, float outScale, float outOffset) noexcept;

// The Transformer curve after the pre-emphasis: with p the emphasised and u the
// plain sample, u becomes clamp (c (p) - (p - u), -2, 2) where c (x) = x / sqrt (1 + x^2).
void transformerInPlace (const float* emphasised, float* x, int n) noexcept;
// The Transistor curve in place: x / sqrt (sqrt (1 + x^4)).
void transistorInPlace (float* x, int n) noexcept;

// The Tube curve in place: tanh (x) for x >= 0, tanh (0.6 x) / 0.6 below.
void tubeInPlace (float* x, int n) noexcept;

// Runs count sections (at most maxPairSections) in series over both sides, the
// left side's through leftSections, the right side's through rightSections.
constexpr int maxPairSections = 8;
void runPairCascade (Biquad* const* leftSections, Biquad* const* rightSections, int count,
                     float* left, float* right, int numSamples) noexcept;

// The de-esser's crossovers on both sides: lowLeft/lowRight get the input through
// sections 0 and 1, highLeft/highRight through sections 2 and 3, each rounded to
// single precision; the sections' states are updated.
void splitPairBands (Biquad* const* leftSections, Biquad* const* rightSections, const float* left, const float* right,
                     float* lowLeft, float* lowRight, float* highLeft, float* highRight, int n) noexcept;

// out[i] = gainToDb (in[i]): 20 log10 x above 1e-6, else (NaN included) -120 dB.
void gainToDbArray (const float* in, float* out, int n) noexcept;
// out[i] = dbToGain (in[i]): 10^(dB / 20), exactly 0 at or below -120 dB.
void dbToGainArray (const float* in, float* out, int n) noexcept;

// A compressor detector's running levels in dB. A peak level x reads 20 log10 x
// (-120 dB at or below 1e-6), a mean square m as 10 log10 (2 m + 1e-12); a value
// below quiet (the peak, or 2 m + 1e-12) reads quietLevel instead.
void detectorDbArray (const float* level, float* levelDb, int n, bool peak, float quiet, float quietLevel) noexcept;

// The largest of |a[i]| and |b[i]| over n samples (0 for none); the inputs are finite.
float peakAbs (const float* a, const float* b, int n) noexcept;

// outA[i] = a[i] and outB[i] = b[i] where finite, 0 where not (NaN, infinity), and the
// largest magnitude copied (0 for none): a host's block taken in one pass.
float copyFinitePeak (const float* a, const float* b, float* outA, float* outB, int n) noexcept;

// One pass of a block's meters over both channels (finite inputs): mono[i] = (a[i] +
// b[i]) / 2, the largest |a[i]| and |b[i]| returned (0 for none), and a VU meter's
// mean square advanced by its recursion ms = (ms - x) c + x per sample, x the mean of
// both channels' squares. Whole groups of meanSquareGroup samples are taken at once as
// ms c^G + sum of weights[j] x[j], with weights[j] = (1 - c) c^(G - 1 - j) and
// cGroup = c^G; the tail goes sample by sample.
constexpr int meanSquareGroup = 32;
float meterPass (const float* a, const float* b, int n, const float* weights, double cGroup, double c, double& meanSquare,
                 float* mono) noexcept;

// The half-band filter's symmetric taps: sums[i] = sum over j = 1 ... 7 of
// pairTaps[j - 1] (x[i - j] + x[i + j - 15]), in whole batches of up to eight:
// x is read from x[-14] to x[n + 6] and sums written up to sums[n + 7].
constexpr int halfBandPadding = 8;
void halfBandSums (const float* x, const float* pairTaps, float* sums, int n) noexcept;

// The strip's output stage with settled gain, width, pan and mix, in place on left
// and right: mid/side width, pan gains, dry/wet against the delayed dry signal,
// non-finite results cleared. Gives the number of samples cleared.
int outputStage (float* left, float* right, const float* dryLeft, const float* dryRight, int n,
                 float gain, float width, float panLeft, float panRight, float mix) noexcept;

// The console's curve in place: c = x gain, then tanh (k c) / k (c itself when
// odd is false) plus even c^2 / (c^2 + 1), c^2 capped at 1e30.
void consoleCurveInPlace (float* x, int n, float gain, bool odd, float k, float invK, float even) noexcept;

} // namespace orvane::simd
