#include "SimdMath.h"

#include <algorithm>

namespace orvane::simd
{

namespace
{
    // Applies a batch function to x[0...n), the tail through a padded copy so that
    // nothing is read or written past the end.
    template <typename Function>
    inline void transform (float* x, int n, Function&& function) noexcept
    {
        int i = 0;
        for (; i + floatLanes <= n; i += floatLanes)
            function (FloatBatch::load_unaligned (x + i)).store_unaligned (x + i);
        if (i < n)
        {
            float tail[floatLanes] = {};
            std::copy (x + i, x + n, tail);
            function (FloatBatch::load_unaligned (tail)).store_unaligned (tail);
            std::copy (tail, tail + (n - i), x + i);
        }
    }
} // namespace

void tanhInPlace (float* x, int n, float scale, float offset, float outScale, float outOffset) noexcept
{
    const FloatBatch s (scale), o (offset), os (outScale), oo (outOffset);
    transform (x, n, [&] (FloatBatch v) { return xsimd::tanh (v * s + o) * os + oo; });
}

namespace
{
    // Beyond this every curve's output is already its asymptote in single
    // precision; limiting first keeps x^2 and x^4 from overflowing.
    constexpr float curveInputLimit = 1.0e6f;
} // namespace

void transformerInPlace (const float* emphasised, float* x, int n) noexcept
{
    const FloatBatch one (1.0f), limit (curveInputLimit), two (2.0f);
    int i = 0;
    const auto curve = [&] (FloatBatch p, FloatBatch u)
    {
        const auto c = xsimd::clip (p, -limit, limit);
        return xsimd::clip (c / xsimd::sqrt (one + c * c) - (p - u), -two, two);
    };
    for (; i + floatLanes <= n; i += floatLanes)
        curve (FloatBatch::load_unaligned (emphasised + i), FloatBatch::load_unaligned (x + i)).store_unaligned (x + i);
    if (i < n)
    {
        float p[floatLanes] = {}, u[floatLanes] = {};
        std::copy (emphasised + i, emphasised + n, p);
        std::copy (x + i, x + n, u);
        curve (FloatBatch::load_unaligned (p), FloatBatch::load_unaligned (u)).store_unaligned (u);
        std::copy (u, u + (n - i), x + i);
    }
}

void transistorInPlace (float* x, int n) noexcept
{
    const FloatBatch one (1.0f), limit (curveInputLimit);
    transform (x, n, [&] (FloatBatch v)
               {
                   const auto c = xsimd::clip (v, -limit, limit);
                   const auto c2 = c * c;
                   return c / xsimd::sqrt (xsimd::sqrt (one + c2 * c2));
               });
}

void tubeInPlace (float* x, int n) noexcept
{
    const FloatBatch zero (0.0f), slope (0.6f), one (1.0f), inverse (1.0f / 0.6f);
    transform (x, n, [&] (FloatBatch v)
               {
                   const auto positive = v >= zero;
                   return xsimd::tanh (xsimd::select (positive, v, v * slope)) * xsimd::select (positive, one, inverse);
               });
}

namespace
{
    // out = function (in) for arrays that may be the same; tails through padded copies.
    template <typename Function>
    inline void map (const float* in, float* out, int n, Function&& function) noexcept
    {
        int i = 0;
        for (; i + floatLanes <= n; i += floatLanes)
            function (FloatBatch::load_unaligned (in + i)).store_unaligned (out + i);
        if (i < n)
        {
            float tail[floatLanes] = {};
            std::copy (in + i, in + n, tail);
            function (FloatBatch::load_unaligned (tail)).store_unaligned (tail);
            std::copy (tail, tail + (n - i), out + i);
        }
    }
} // namespace

void gainToDbArray (const float* in, float* out, int n) noexcept
{
    const FloatBatch floor (1.0e-6f), twenty (20.0f), silent (-120.0f);
    map (in, out, n, [&] (FloatBatch x) { return xsimd::select (x > floor, twenty * xsimd::log10 (x), silent); });
}

void dbToGainArray (const float* in, float* out, int n) noexcept
{
    const FloatBatch bottom (-120.0f), scale (0.05f), zero (0.0f);
    map (in, out, n, [&] (FloatBatch db) { return xsimd::select (db <= bottom, zero, xsimd::exp10 (scale * db)); });
}

namespace
{
    template <int count>
    void cascade (PairBiquad* sections, float* left, float* right, int numSamples) noexcept
    {
        // Local copies keep the states in registers through the loop.
        PairBiquad local[count];
        for (int k = 0; k < count; ++k)
            local[k] = sections[k];
        for (int i = 0; i < numSamples; ++i)
        {
            auto y = pair (left[i], right[i]);
            for (int k = 0; k < count; ++k)
                y = local[k].process (y);
            left[i] = leftOf (y);
            right[i] = rightOf (y);
        }
        for (int k = 0; k < count; ++k)
            sections[k] = local[k];
    }
} // namespace

void runPairCascade (Biquad* const* leftSections, Biquad* const* rightSections, int count,
                     float* left, float* right, int numSamples) noexcept
{
    if (count <= 0 || numSamples <= 0)
        return;
    count = std::min (count, maxPairSections);
    PairBiquad sections[maxPairSections];
    for (int k = 0; k < count; ++k)
        sections[k] = PairBiquad (*leftSections[k], *rightSections[k]);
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
        sections[k].store (*leftSections[k], *rightSections[k]);
}

void consoleCurveInPlace (float* x, int n, float gain, bool odd, float k, float invK, float even) noexcept
{
    const FloatBatch g (gain), scale (k), inverse (invK), e (even), one (1.0f), cap (1.0e30f);
    if (odd)
        transform (x, n, [&] (FloatBatch v)
                   {
                       const auto c = v * g;
                       const auto c2 = xsimd::min (c * c, cap);
                       return xsimd::tanh (scale * c) * inverse + e * c2 / (c2 + one);
                   });
    else
        transform (x, n, [&] (FloatBatch v)
                   {
                       const auto c = v * g;
                       const auto c2 = xsimd::min (c * c, cap);
                       return c + e * c2 / (c2 + one);
                   });
}

} // namespace orvane::simd
