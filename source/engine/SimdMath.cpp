/*
 * Gives the engine one entry point per vector kernel and routes each call through a table of
 * function pointers: either the baseline build of Kernels or, where it is built and supported, the
 * AVX2 one. The table is picked on the first call or query and held in an atomic pointer, and
 * useIsa may swap it later. The peak, meter and output functions below are not dispatched. They
 * run in this file's FloatBatch and finish counts that are not a multiple of floatLanes with a
 * scalar tail or padded copies.
 */
#include "SimdMath.h"

#include "SimdKernels.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace orvane::simd
{

// Callers size their section lists by maxPairSections, while runPairCascade clamps count to
// maxCascadeSections, so the two must agree.
static_assert (maxPairSections == maxCascadeSections);

#if ORVANE_SIMD_AVX2
// Defined in SimdMathAvx2.cpp, a constant table: reading it runs no AVX2 code.
extern const KernelTable avx2Kernels;
#endif

namespace
{
    // The build's baseline set; the kernels keep products and sums apart, as
    // the rest of the engine does.
    struct BaselineIsa
    {
        using Wide = xsimd::default_arch;
        using Narrow = Arch128;
        // With fused false, mulAdd and mulSubtractFrom round the product and the sum separately in
        // this table.
        static constexpr bool fused = false;
    };

    // Built at compile time, so the table is usable before any dynamic initialisation runs.
    constexpr KernelTable baselineKernels = Kernels<BaselineIsa>::table();

    bool processorRunsAvx2() noexcept
    {
#if ORVANE_SIMD_AVX2
        // The library's check includes the system's support for the wider registers.
        __builtin_cpu_init();
        // __builtin_cpu_init makes the query valid even before static constructors have run. FMA
        // is required too, because the AVX2 kernels are built with it.
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
        return false;
#endif
    }

    // Without the AVX2 build every set maps to the baseline table. Callers reach the AVX2 entry
    // only after isaAvailable has approved it.
    const KernelTable& tableOf (Isa isa) noexcept
    {
#if ORVANE_SIMD_AVX2
        if (isa == Isa::avx2)
            return avx2Kernels;
#endif
        (void) isa;
        return baselineKernels;
    }

    Isa chooseOnce() noexcept
    {
        const char* asked = std::getenv ("ORVANE_SIMD");
        // Only the exact lowercase strings sse2 and baseline are honoured. An unset variable or
        // any other value, such as SSE2, falls through to AVX2 where available.
        const bool baselineAsked = asked != nullptr && (std::strcmp (asked, "sse2") == 0 || std::strcmp (asked, "baseline") == 0);
        return ! baselineAsked && isaAvailable (Isa::avx2) ? Isa::avx2 : Isa::baseline;
    }

    // Null until the first kernel call or query; the choice is the same from any thread.
    std::atomic<const KernelTable*> activeTable { nullptr };
    std::atomic<Isa> activeSet { Isa::baseline };

    // activeSet is stored before the table pointer is released. A thread that acquires the table
    // therefore also sees the matching set.
    const KernelTable& kernels() noexcept
    {
        const KernelTable* table = activeTable.load (std::memory_order_acquire);
        if (table == nullptr)
        {
            const Isa isa = chooseOnce();
            activeSet.store (isa, std::memory_order_relaxed);
            table = &tableOf (isa);
            activeTable.store (table, std::memory_order_release);
        }
        return *table;
    }
} // namespace

const char* isaName (Isa isa) noexcept
{
    // avx2 is named whether or not this build holds those kernels. The baseline's name follows the
    // target the build was compiled for.
    if (isa == Isa::avx2)
        return "avx2";
#if XSIMD_WITH_NEON64
    return "neon";
#else
    return "sse2";
#endif
}

bool isaBuilt (Isa isa) noexcept
{
#if ORVANE_SIMD_AVX2
    // In an AVX2 build both sets count as built; whether AVX2 runs is left to isaAvailable.
    return true;
#else
    return isa == Isa::baseline;
#endif
}

bool isaAvailable (Isa isa) noexcept
{
    // The baseline is always available. AVX2 also needs the build, and the processor check runs
    // anew on each call.
    return isa == Isa::baseline || (isaBuilt (isa) && processorRunsAvx2());
}

Isa activeIsa() noexcept
{
    // Calling kernels first makes the lazy choice if none was made, so the value read is the
    // chosen set rather than the initial baseline.
    kernels();
    return activeSet.load (std::memory_order_relaxed);
}

bool useIsa (Isa isa) noexcept
{
    if (! isaAvailable (isa))
        return false;
    // Same order as in kernels: set first, then the table with release. A call already inside a
    // kernel keeps using the table it loaded.
    activeSet.store (isa, std::memory_order_relaxed);
    activeTable.store (&tableOf (isa), std::memory_order_release);
    return true;
}

void tanhInPlace (float* x, int n, float scale, float offset, float outScale, float outOffset) noexcept
{
    // Each forwarder loads the current table with acquire ordering. Whichever of them runs first
    // in the process makes the choice.
    kernels().tanhInPlace (x, n, scale, offset, outScale, outOffset);
}

void transformerInPlace (const float* emphasised, float* x, int n) noexcept
{
    kernels().transformerInPlace (emphasised, x, n);
}

void transistorInPlace (float* x, int n) noexcept
{
    kernels().transistorInPlace (x, n);
}

void tubeInPlace (float* x, int n) noexcept
{
    kernels().tubeInPlace (x, n);
}

void gainToDbArray (const float* in, float* out, int n) noexcept
{
    kernels().gainToDbArray (in, out, n);
}

void dbToGainArray (const float* in, float* out, int n) noexcept
{
    kernels().dbToGainArray (in, out, n);
}

void detectorDbArray (const float* level, float* levelDb, int n, bool peak, float quiet, float quietLevel) noexcept
{
    kernels().detectorDbArray (level, levelDb, n, peak, quiet, quietLevel);
}

void runPairCascade (Biquad* const* leftSections, Biquad* const* rightSections, int count, float* left, float* right,
                     int numSamples) noexcept
{
    // The kernel clamps count to maxCascadeSections and returns at once when count or numSamples
    // is not positive. In the AVX2 set, four or more sections run as a wavefront.
    kernels().runPairCascade (leftSections, rightSections, count, left, right, numSamples);
}

void splitPairBands (Biquad* const* leftSections, Biquad* const* rightSections, const float* left, const float* right,
                     float* lowLeft, float* lowRight, float* highLeft, float* highRight, int n) noexcept
{
    kernels().splitPairBands (leftSections, rightSections, left, right, lowLeft, lowRight, highLeft, highRight, n);
}

void consoleCurveInPlace (float* x, int n, float gain, bool odd, float k, float invK, float even) noexcept
{
    kernels().consoleCurveInPlace (x, n, gain, odd, k, invK, even);
}

void halfBandSums (const float* x, const float* pairTaps, float* sums, int n) noexcept
{
    // Works on whole batches. It reads the 14 floats before x and, like its writes to sums, up to
    // one batch past n, so both buffers need that room.
    kernels().halfBandSums (x, pairTaps, sums, n);
}

namespace
{
    // The largest of a batch's lanes, all of them at least 0.
    float largestLane (FloatBatch peak) noexcept
    {
        float lanes[floatLanes];
        peak.store_unaligned (lanes);
        float result = 0.0f;
        for (const float lane : lanes)
            result = std::max (result, lane);
        return result;
    }
} // namespace

float peakAbs (const float* a, const float* b, int n) noexcept
{
    FloatBatch peak (0.0f);
    int i = 0;
    for (; i + floatLanes <= n; i += floatLanes)
        peak = xsimd::max (peak, xsimd::max (xsimd::abs (FloatBatch::load_unaligned (a + i)),
                                             xsimd::abs (FloatBatch::load_unaligned (b + i))));
    // The per-lane peaks are folded once, after the vector loop, and the scalar tail continues
    // from that value. An n of 0 gives 0.
    float result = largestLane (peak);
    for (; i < n; ++i)
        result = std::max (result, std::max (std::abs (a[i]), std::abs (b[i])));
    return result;
}

float copyFinitePeak (const float* a, const float* b, float* outA, float* outB, int n) noexcept
{
    const FloatBatch infinity (std::numeric_limits<float>::infinity()), zero (0.0f);
    FloatBatch peak (0.0f);
    int i = 0;
    for (; i + floatLanes <= n; i += floatLanes)
    {
        // |x| < infinity is false for NaN and for either infinity.
        const auto l = FloatBatch::load_unaligned (a + i), r = FloatBatch::load_unaligned (b + i);
        const auto al = xsimd::abs (l), ar = xsimd::abs (r);
        // Non-finite samples are stored as 0 and count as 0 toward the peak: a pair (NaN, -3)
        // stores 0 and -3 and contributes 3.
        const auto fl = xsimd::select (al < infinity, l, zero), fr = xsimd::select (ar < infinity, r, zero);
        fl.store_unaligned (outA + i);
        fr.store_unaligned (outB + i);
        peak = xsimd::max (peak, xsimd::max (xsimd::abs (fl), xsimd::abs (fr)));
    }
    float result = largestLane (peak);
    for (; i < n; ++i)
    {
        outA[i] = std::isfinite (a[i]) ? a[i] : 0.0f;
        outB[i] = std::isfinite (b[i]) ? b[i] : 0.0f;
        result = std::max (result, std::max (std::abs (outA[i]), std::abs (outB[i])));
    }
    return result;
}

float meterPass (const float* a, const float* b, int n, const float* weights, double cGroup, double c, double& meanSquare,
                 float* mono) noexcept
{
    // The recursion, not the arithmetic, limits a per-sample loop: a group's weighted sum
    // is a plain dot product, and the meters cannot show its single-precision rounding.
    static_assert (meanSquareGroup % floatLanes == 0);
    // Squares of samples beyond 1e18 (360 dB over full scale) would overflow a float; the
    // meters read them as 1e18.
    const FloatBatch half (0.5f), largest (1.0e18f);
    FloatBatch peak (0.0f);
    double ms = meanSquare;
    int i = 0;
    // One group update equals meanSquareGroup steps of the tail's recursion ms = (ms - x) c + x
    // only when cGroup is c to the power meanSquareGroup and weights[j] is (1 - c) times c to the
    // power (meanSquareGroup - 1 - j). weights therefore needs meanSquareGroup entries.
    for (; i + meanSquareGroup <= n; i += meanSquareGroup)
    {
        FloatBatch sum (0.0f);
        for (int j = 0; j < meanSquareGroup; j += floatLanes)
        {
            const auto l = FloatBatch::load_unaligned (a + i + j);
            const auto r = FloatBatch::load_unaligned (b + i + j);
            peak = xsimd::max (peak, xsimd::max (xsimd::abs (l), xsimd::abs (r)));
            ((l + r) * half).store_unaligned (mono + i + j);
            const auto cl = xsimd::min (xsimd::abs (l), largest), cr = xsimd::min (xsimd::abs (r), largest);
            sum = sum + FloatBatch::load_unaligned (weights + j) * ((cl * cl + cr * cr) * half);
        }
        // hadd adds the group's lanes in single precision; the running value itself stays in
        // double across groups and blocks.
        ms = ms * cGroup + (double) xsimd::hadd (sum);
    }
    float result = largestLane (peak);
    for (; i < n; ++i)
    {
        result = std::max (result, std::max (std::abs (a[i]), std::abs (b[i])));
        mono[i] = 0.5f * (a[i] + b[i]);
        // The tail squares in double, so it needs no clamp, and it writes mono the same way as the
        // group loop.
        const double x = 0.5 * ((double) a[i] * a[i] + (double) b[i] * b[i]);
        ms = (ms - x) * c + x;
    }
    // meanSquare carries the recursion from call to call. The returned peak is of the unclamped
    // input samples.
    meanSquare = ms;
    return result;
}

// Mixes in place. The mid and the width-scaled side both carry gain, each side gets its pan, then
// mix crossfades toward the dry input. It returns how many channel samples were non-finite and
// written as 0. With width 1 each side comes out as gain times its own input before pan; with
// width 0 both get the mid.
int outputStage (float* left, float* right, const float* dryLeft, const float* dryRight, int n,
                 float gain, float width, float panLeft, float panRight, float mix) noexcept
{
    const FloatBatch g (gain), w (width), pl (panLeft), pr (panRight), m (mix), half (0.5f), zero (0.0f);
    const auto stage = [&] (FloatBatch l, FloatBatch r, FloatBatch dl, FloatBatch dr, FloatBatch& outL, FloatBatch& outR)
    {
        // The per-sample form's operations in its order.
        const auto mid = g * (l + r) * half;
        const auto side = g * (l - r) * half * w;
        const auto yl = ((mid + side) * pl - dl) * m + dl;
        const auto yr = ((mid - side) * pr - dr) * m + dr;
        const auto finiteL = xsimd::isfinite (yl);
        const auto finiteR = xsimd::isfinite (yr);
        outL = xsimd::select (finiteL, yl, zero);
        outR = xsimd::select (finiteR, yr, zero);
        // Each channel counts on its own, so a sample non-finite in both channels adds 2.
        int cleared = 0;
        for (std::size_t k = 0; k < FloatBatch::size; ++k)
            cleared += (finiteL.get (k) ? 0 : 1) + (finiteR.get (k) ? 0 : 1);
        return cleared;
    };

    int cleared = 0;
    int i = 0;
    FloatBatch outL, outR;
    for (; i + floatLanes <= n; i += floatLanes)
    {
        const auto l = FloatBatch::load_unaligned (left + i), r = FloatBatch::load_unaligned (right + i);
        const auto dl = FloatBatch::load_unaligned (dryLeft + i), dr = FloatBatch::load_unaligned (dryRight + i);
        const auto mid = g * (l + r) * half;
        const auto side = g * (l - r) * half * w;
        // Repeats stage's arithmetic in the same order without the checks, so when stage
        // recomputes a batch its finite lanes come out the same.
        outL = ((mid + side) * pl - dl) * m + dl;
        outR = ((mid - side) * pr - dr) * m + dr;
        // Rare: counted lane by lane only when something overflowed.
        if (! xsimd::all (xsimd::isfinite (outL) && xsimd::isfinite (outR)))
            cleared += stage (l, r, dl, dr, outL, outR);
        outL.store_unaligned (left + i);
        outR.store_unaligned (right + i);
    }
    if (i < n)
    {
        // The tail through padded copies: nothing is read or written past the end.
        float l[floatLanes] = {}, r[floatLanes] = {}, dl[floatLanes] = {}, dr[floatLanes] = {};
        // The tail always goes through stage, which both clears and counts; only the first rest
        // lanes are copied back.
        const int rest = n - i;
        std::copy (left + i, left + n, l);
        std::copy (right + i, right + n, r);
        std::copy (dryLeft + i, dryLeft + n, dl);
        std::copy (dryRight + i, dryRight + n, dr);
        cleared += stage (FloatBatch::load_unaligned (l), FloatBatch::load_unaligned (r), FloatBatch::load_unaligned (dl),
                          FloatBatch::load_unaligned (dr), outL, outR);
        outL.store_unaligned (l);
        outR.store_unaligned (r);
        std::copy (l, l + rest, left + i);
        std::copy (r, r + rest, right + i);
    }
    return cleared;
}

} // namespace orvane::simd
