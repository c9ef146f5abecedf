#pragma once

// The vector kernels behind SimdMath, written once over an instruction set's
// traits and compiled once per set: SimdMath.cpp for the build's baseline,
// SimdMathAvx2.cpp with AVX2 and FMA. Include it from those two files only.
//
// Each of them declares its traits in an anonymous namespace, so everything
// instantiated here has internal linkage: no function compiled for AVX2 can be
// merged by the linker into a caller built for the baseline. The traits are:
//   Wide    the architecture of the float batches (as many lanes as it has),
//   Narrow  a 128-bit architecture for two doubles (one per side),
//   fused   whether products and sums may be fused into multiply-adds.

#include "DspCore.h"

#include <xsimd/xsimd.hpp>

namespace orvane::simd
{

// Every dispatched kernel, as plain function pointers; the arguments are those
// of the functions of the same name in SimdMath.h.
struct KernelTable
{
    void (*tanhInPlace) (float*, int, float, float, float, float) noexcept;
    void (*transformerInPlace) (const float*, float*, int) noexcept;
    void (*transistorInPlace) (float*, int) noexcept;
    void (*tubeInPlace) (float*, int) noexcept;
    void (*runPairCascade) (Biquad* const*, Biquad* const*, int, float*, float*, int) noexcept;
    void (*splitPairBands) (Biquad* const*, Biquad* const*, const float*, const float*, float*, float*, float*, float*,
                            int) noexcept;
    void (*gainToDbArray) (const float*, float*, int) noexcept;
    void (*dbToGainArray) (const float*, float*, int) noexcept;
    void (*detectorDbArray) (const float*, float*, int, bool, float, float) noexcept;
    void (*consoleCurveInPlace) (float*, int, float, bool, float, float, float) noexcept;
    void (*halfBandSums) (const float*, const float*, float*, int) noexcept;
};

constexpr int maxCascadeSections = 8;

template <typename Isa>
struct Kernels
{
    using Float = xsimd::batch<float, typename Isa::Wide>;
    using Pair = xsimd::batch<double, typename Isa::Narrow>;
    static constexpr int lanes = (int) Float::size;

    // Applies a batch function to x[0...n), the tail through a padded copy so that
    // nothing is read or written past the end. Plain loops rather than library
    // algorithms: nothing shared with other files gets instantiated here.
    template <typename Function>
    static void transform (float* x, int n, Function&& function) noexcept
    {
        map (x, x, n, function);
    }

    // out = function (in) for arrays that may be the same.
    template <typename Function>
    static void map (const float* in, float* out, int n, Function&& function) noexcept
    {
        int i = 0;
        for (; i + lanes <= n; i += lanes)
            function (Float::load_unaligned (in + i)).store_unaligned (out + i);
        if (i < n)
        {
            alignas (64) float tail[lanes] = {};
            for (int k = 0; k < n - i; ++k)
                tail[k] = in[i + k];
            function (Float::load_unaligned (tail)).store_unaligned (tail);
            for (int k = 0; k < n - i; ++k)
                out[i + k] = tail[k];
        }
    }

    static void tanhInPlace (float* x, int n, float scale, float offset, float outScale, float outOffset) noexcept
    {
        const Float s (scale), o (offset), os (outScale), oo (outOffset);
        transform (x, n, [&] (Float v) { return xsimd::tanh (v * s + o) * os + oo; });
    }

    // Beyond this every curve's output is already its asymptote in single
    // precision; limiting first keeps x^2 and x^4 from overflowing.
    static constexpr float curveInputLimit = 1.0e6f;

    static void transformerInPlace (const float* emphasised, float* x, int n) noexcept
    {
        const Float one (1.0f), limit (curveInputLimit), two (2.0f);
        const auto curve = [&] (Float p, Float u)
        {
            const auto c = xsimd::clip (p, -limit, limit);
            return xsimd::clip (c / xsimd::sqrt (one + c * c) - (p - u), -two, two);
        };
        int i = 0;
        for (; i + lanes <= n; i += lanes)
            curve (Float::load_unaligned (emphasised + i), Float::load_unaligned (x + i)).store_unaligned (x + i);
        if (i < n)
        {
            alignas (64) float p[lanes] = {}, u[lanes] = {};
            for (int k = 0; k < n - i; ++k)
            {
                p[k] = emphasised[i + k];
                u[k] = x[i + k];
            }
            curve (Float::load_unaligned (p), Float::load_unaligned (u)).store_unaligned (u);
            for (int k = 0; k < n - i; ++k)
                x[i + k] = u[k];
        }
    }

    static void transistorInPlace (float* x, int n) noexcept
    {
        const Float one (1.0f), limit (curveInputLimit);
        transform (x, n, [&] (Float v)
                   {
                       const auto c = xsimd::clip (v, -limit, limit);
                       const auto c2 = c * c;
                       return c / xsimd::sqrt (xsimd::sqrt (one + c2 * c2));
                   });
    }

    static void tubeInPlace (float* x, int n) noexcept
    {
        const Float zero (0.0f), slope (0.6f), one (1.0f), inverse (1.0f / 0.6f);
        transform (x, n, [&] (Float v)
                   {
                       const auto positive = v >= zero;
                       return xsimd::tanh (xsimd::select (positive, v, v * slope)) * xsimd::select (positive, one, inverse);
                   });
    }

    static void gainToDbArray (const float* in, float* out, int n) noexcept
    {
        const Float floor (1.0e-6f), twenty (20.0f), silent (-120.0f);
        map (in, out, n, [&] (Float x) { return xsimd::select (x > floor, twenty * xsimd::log10 (x), silent); });
    }

    static void dbToGainArray (const float* in, float* out, int n) noexcept
    {
        const Float bottom (-120.0f), scale (0.05f), zero (0.0f);
        map (in, out, n, [&] (Float db) { return xsimd::select (db <= bottom, zero, xsimd::exp10 (scale * db)); });
    }

    static void detectorDbArray (const float* level, float* levelDb, int n, bool peak, float quiet, float quietLevel) noexcept
    {
        const Float quietBatch (quiet), quietDb (quietLevel);
        if (peak)
        {
            const Float floor (1.0e-6f), silent (-120.0f), scale (6.0205999f); // 20 log10 (2)
            map (level, levelDb, n, [&] (Float x)
                 {
                     const auto db = xsimd::select (x > floor, scale * xsimd::log2 (x), silent);
                     return xsimd::select (x < quietBatch, quietDb, db);
                 });
            return;
        }
        // Twice the mean square: a sine of peak A reads as 20 log10 A.
        const Float two (2.0f), tiny (1.0e-12f), scale (3.0103000f); // 10 log10 (2)
        map (level, levelDb, n, [&] (Float x)
             {
                 const auto v = two * x + tiny;
                 return xsimd::select (v < quietBatch, quietDb, scale * xsimd::log2 (v));
             });
    }

    static void consoleCurveInPlace (float* x, int n, float gain, bool odd, float k, float invK, float even) noexcept
    {
        const Float g (gain), scale (k), inverse (invK), e (even), one (1.0f), cap (1.0e30f);
        if (odd)
            transform (x, n, [&] (Float v)
                       {
                           const auto c = v * g;
                           const auto c2 = xsimd::min (c * c, cap);
                           return xsimd::tanh (scale * c) * inverse + e * c2 / (c2 + one);
                       });
        else
            transform (x, n, [&] (Float v)
                       {
                           const auto c = v * g;
                           const auto c2 = xsimd::min (c * c, cap);
                           return c + e * c2 / (c2 + one);
                       });
    }

    // The library fuses only in its widest registers when AVX is on, so two
    // doubles are fused by hand.
    template <typename Batch>
    static constexpr bool isPair = Batch::size == 2 && sizeof (typename Batch::value_type) == 8;

    // The half-band filter's pairs of taps over whole batches. Never fused, in any
    // set: the block forms of the filter must equal its per-sample form bit for bit.
    static void halfBandSums (const float* x, const float* pairTaps, float* sums, int n) noexcept
    {
        static_assert (lanes <= 8, "the callers' buffers have room for eight lanes past the block");
        Float taps[7];
        for (int j = 0; j < 7; ++j)
            taps[j] = Float (pairTaps[j]);
        for (int i = 0; i < n; i += lanes)
        {
            const float* p = x + i;
            Float sum (0.0f);
            for (int j = 1; j <= 7; ++j)
                sum += taps[j - 1] * (Float::load_unaligned (p - j) + Float::load_unaligned (p + j - 15));
            sum.store_unaligned (sums + i);
        }
    }

    // a * b + c, fused where the set allows it.
    template <typename Batch>
    static Batch mulAdd (Batch a, Batch b, Batch c) noexcept
    {
        if constexpr (! Isa::fused)
            return a * b + c;
        else if constexpr (isPair<Batch>)
            return _mm_fmadd_pd (a, b, c);
        else
            return xsimd::fma (a, b, c);
    }

    // c - a * b, fused where the set allows it.
    template <typename Batch>
    static Batch mulSubtractFrom (Batch a, Batch b, Batch c) noexcept
    {
        if constexpr (! Isa::fused)
            return c - a * b;
        else if constexpr (isPair<Batch>)
            return _mm_fnmadd_pd (a, b, c);
        else
            return xsimd::fnma (a, b, c);
    }

    // Biquad sections side by side, one per lane, in the transposed direct form of
    // Biquad::process; the terms of the input and of the older state are added
    // first, so that only one multiplication and one subtraction wait for the newest output.
    template <typename Batch>
    struct Section
    {
        Batch b0, b1, b2, a1, a2, s1, s2;

        Batch process (Batch in) noexcept
        {
            const Batch y = mulAdd (b0, in, s1);
            s1 = mulSubtractFrom (a1, y, mulAdd (b1, in, s2));
            s2 = mulSubtractFrom (a2, y, b2 * in);
            return y;
        }
    };

    using PairSection = Section<Pair>;

    static PairSection pairOf (const Biquad& left, const Biquad& right) noexcept
    {
        return { Pair { left.b0, right.b0 }, Pair { left.b1, right.b1 }, Pair { left.b2, right.b2 }, Pair { left.a1, right.a1 },
                 Pair { left.a2, right.a2 }, Pair { left.s1, right.s1 }, Pair { left.s2, right.s2 } };
    }

    static void store (const PairSection& section, Biquad& left, Biquad& right) noexcept
    {
        left.s1 = section.s1.get (0);
        right.s1 = section.s1.get (1);
        left.s2 = section.s2.get (0);
        right.s2 = section.s2.get (1);
    }

    template <int count>
    static void cascade (PairSection* sections, float* left, float* right, int numSamples) noexcept
    {
        // Local copies keep the states in registers through the loop.
        PairSection local[count];
        for (int k = 0; k < count; ++k)
            local[k] = sections[k];
        for (int i = 0; i < numSamples; ++i)
        {
            Pair y { (double) left[i], (double) right[i] };
            for (int k = 0; k < count; ++k)
                y = local[k].process (y);
            left[i] = (float) y.get (0);
            right[i] = (float) y.get (1);
        }
        for (int k = 0; k < count; ++k)
            sections[k] = local[k];
    }

#if defined(__AVX__) // only in the file built for AVX2
    // Four doubles to a register: two neighbouring sections of both sides in each.
    using Quad = xsimd::batch<double, typename Isa::Wide>;

    // The cascade as a wavefront: at step i section k works on sample i - k, so that
    // every section's input is the previous step's output of the one before it and
    // all sections run at once, two to a register (lanes: section 2g left and right,
    // section 2g + 1 left and right). Sections past count pass their input through.
    // A section with no sample at a step (the first and last steps) keeps its state.
    template <int groups>
    static void wavefront (Biquad* const* leftSections, Biquad* const* rightSections, int count, float* left, float* right,
                           int numSamples) noexcept
    {
        constexpr int sections = 2 * groups;
        Section<Quad> stage[groups];
        for (int g = 0; g < groups; ++g)
        {
            double lanes[7][4];
            for (int half = 0; half < 2; ++half)
            {
                const int k = 2 * g + half;
                for (int side = 0; side < 2; ++side)
                {
                    const Biquad passThrough;
                    const Biquad& b = k < count ? *(side == 0 ? leftSections : rightSections)[k] : passThrough;
                    const double values[7] = { b.b0, b.b1, b.b2, b.a1, b.a2, k < count ? b.s1 : 0.0, k < count ? b.s2 : 0.0 };
                    for (int f = 0; f < 7; ++f)
                        lanes[f][2 * half + side] = values[f];
                }
            }
            stage[g] = { Quad::load_unaligned (lanes[0]), Quad::load_unaligned (lanes[1]), Quad::load_unaligned (lanes[2]),
                         Quad::load_unaligned (lanes[3]), Quad::load_unaligned (lanes[4]), Quad::load_unaligned (lanes[5]),
                         Quad::load_unaligned (lanes[6]) };
        }

        Quad out[groups];
        for (int g = 0; g < groups; ++g)
            out[g] = Quad (0.0);
        const int steps = numSamples + sections - 1;
        for (int i = 0; i < steps; ++i)
        {
            const bool sampleIn = i < numSamples;
            const __m256d fresh = _mm256_castpd128_pd256 (sampleIn ? _mm_set_pd ((double) right[i], (double) left[i]) : _mm_setzero_pd());
            const bool everySectionWorks = i >= sections - 1 && sampleIn;
            // From the last group down, so that each reads its neighbour's previous output.
            for (int g = groups - 1; g >= 0; --g)
            {
                const Quad in = g == 0 ? Quad (_mm256_permute2f128_pd (fresh, out[0], 0x20))
                                       : Quad (_mm256_permute2f128_pd (out[g - 1], out[g], 0x21));
                if (everySectionWorks)
                {
                    out[g] = stage[g].process (in);
                    continue;
                }
                const int first = i - 2 * g; // the sample of the group's first section
                const bool works[2] = { first >= 0 && first < numSamples, first - 1 >= 0 && first - 1 < numSamples };
                const Quad s1 = stage[g].s1, s2 = stage[g].s2;
                const Quad y = stage[g].process (in);
                const Quad keep { works[0] ? 0.0 : 1.0, works[0] ? 0.0 : 1.0, works[1] ? 0.0 : 1.0, works[1] ? 0.0 : 1.0 };
                const auto kept = keep != Quad (0.0);
                stage[g].s1 = xsimd::select (kept, s1, stage[g].s1);
                stage[g].s2 = xsimd::select (kept, s2, stage[g].s2);
                out[g] = y;
            }
            const int done = i - (sections - 1);
            if (done >= 0)
            {
                alignas (16) double last[2];
                _mm_store_pd (last, _mm256_extractf128_pd (out[groups - 1], 1));
                left[done] = (float) last[0];
                right[done] = (float) last[1];
            }
        }

        for (int g = 0; g < groups; ++g)
        {
            alignas (32) double s1[4], s2[4];
            stage[g].s1.store_aligned (s1);
            stage[g].s2.store_aligned (s2);
            for (int half = 0; half < 2; ++half)
            {
                const int k = 2 * g + half;
                if (k >= count)
                    continue;
                leftSections[k]->s1 = s1[2 * half];
                rightSections[k]->s1 = s1[2 * half + 1];
                leftSections[k]->s2 = s2[2 * half];
                rightSections[k]->s2 = s2[2 * half + 1];
            }
        }
    }

#endif

    static void runPairCascade (Biquad* const* leftSections, Biquad* const* rightSections, int count, float* left, float* right,
                                int numSamples) noexcept
    {
        if (count <= 0 || numSamples <= 0)
            return;
        count = count < maxCascadeSections ? count : maxCascadeSections;
#if defined(__AVX__)
        // Worth it from four sections on, where one register per section runs out of
        // arithmetic units; fewer wait on their own recursion either way.
        if (count >= 4)
        {
            if (count == 4)
                wavefront<2> (leftSections, rightSections, count, left, right, numSamples);
            else if (count <= 6)
                wavefront<3> (leftSections, rightSections, count, left, right, numSamples);
            else
                wavefront<4> (leftSections, rightSections, count, left, right, numSamples);
            return;
        }
#endif
        PairSection sections[maxCascadeSections];
        for (int k = 0; k < count; ++k)
            sections[k] = pairOf (*leftSections[k], *rightSections[k]);
        switch (count)
        {
            case 1: cascade<1> (sections, left, right, numSamples); break;
            case 2: cascade<2> (sections, left, right, numSamples); break;
            case 3: cascade<3> (sections, left, right, numSamples); break;
            case 4: cascade<4> (sections, left, right, numSamples); break;
            case 5: cascade<5> (sections, left, right, numSamples); break;
            case 6: cascade<6> (sections, left, right, numSamples); break;
            case 7: cascade<7> (sections, left, right, numSamples); break;
            default: cascade<8> (sections, left, right, numSamples); break;
        }
        for (int k = 0; k < count; ++k)
            store (sections[k], *leftSections[k], *rightSections[k]);
    }

    // Both sides' two-section crossovers, low band and high band from the same
    // input, the outputs rounded to single precision. Sections in the order low
    // first, low second, high first, high second. With four doubles to a register
    // both bands run in one; otherwise one register per band.
    static void splitPairBands (Biquad* const* leftSections, Biquad* const* rightSections, const float* left, const float* right,
                                float* lowLeft, float* lowRight, float* highLeft, float* highRight, int n) noexcept
    {
        using Wide = typename Isa::Wide;
        if constexpr (xsimd::batch<double, Wide>::size == 4)
        {
            using Quad = xsimd::batch<double, Wide>;
            using Section4 = Section<Quad>;
            const auto lanesOf = [&] (int first, int second, double Biquad::*field)
            {
                return Quad { (*leftSections[first]).*field, (*rightSections[first]).*field, (*leftSections[second]).*field,
                              (*rightSections[second]).*field };
            };
            const auto sectionOf = [&] (int first, int second)
            {
                return Section4 { lanesOf (first, second, &Biquad::b0), lanesOf (first, second, &Biquad::b1),
                                  lanesOf (first, second, &Biquad::b2), lanesOf (first, second, &Biquad::a1),
                                  lanesOf (first, second, &Biquad::a2), lanesOf (first, second, &Biquad::s1),
                                  lanesOf (first, second, &Biquad::s2) };
            };
            // Lanes: low left, low right, high left, high right.
            Section4 stage1 = sectionOf (0, 2), stage2 = sectionOf (1, 3);
            for (int i = 0; i < n; ++i)
            {
                const Quad in { (double) left[i], (double) right[i], (double) left[i], (double) right[i] };
                const Quad y = stage2.process (stage1.process (in));
                alignas (16) float out[4];
                _mm_store_ps (out, _mm256_cvtpd_ps (y));
                lowLeft[i] = out[0];
                lowRight[i] = out[1];
                highLeft[i] = out[2];
                highRight[i] = out[3];
            }
            const auto storeSection = [&] (const Section4& section, int first, int second)
            {
                alignas (32) double s1[4], s2[4];
                section.s1.store_aligned (s1);
                section.s2.store_aligned (s2);
                leftSections[first]->s1 = s1[0];
                rightSections[first]->s1 = s1[1];
                leftSections[second]->s1 = s1[2];
                rightSections[second]->s1 = s1[3];
                leftSections[first]->s2 = s2[0];
                rightSections[first]->s2 = s2[1];
                leftSections[second]->s2 = s2[2];
                rightSections[second]->s2 = s2[3];
            };
            storeSection (stage1, 0, 2);
            storeSection (stage2, 1, 3);
        }
        else
        {
            PairSection low1 = pairOf (*leftSections[0], *rightSections[0]), low2 = pairOf (*leftSections[1], *rightSections[1]);
            PairSection high1 = pairOf (*leftSections[2], *rightSections[2]), high2 = pairOf (*leftSections[3], *rightSections[3]);
            // Four independent sections keep the processor busy.
            for (int i = 0; i < n; ++i)
            {
                const Pair in { (double) left[i], (double) right[i] };
                const Pair low = low2.process (low1.process (in));
                const Pair high = high2.process (high1.process (in));
                lowLeft[i] = (float) low.get (0);
                lowRight[i] = (float) low.get (1);
                highLeft[i] = (float) high.get (0);
                highRight[i] = (float) high.get (1);
            }
            store (low1, *leftSections[0], *rightSections[0]);
            store (low2, *leftSections[1], *rightSections[1]);
            store (high1, *leftSections[2], *rightSections[2]);
            store (high2, *leftSections[3], *rightSections[3]);
        }
    }

    static constexpr KernelTable table() noexcept
    {
        return { &tanhInPlace,   &transformerInPlace, &transistorInPlace, &tubeInPlace,     &runPairCascade,
                 &splitPairBands, &gainToDbArray,     &dbToGainArray,     &detectorDbArray, &consoleCurveInPlace,
                 &halfBandSums };
    }
};

} // namespace orvane::simd
