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
                y = local[k].processWide (y);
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

float peakAbs (const float* a, const float* b, int n) noexcept
{
    FloatBatch peak (0.0f);
    int i = 0;
    for (; i + floatLanes <= n; i += floatLanes)
        peak = xsimd::max (peak, xsimd::max (xsimd::abs (FloatBatch::load_unaligned (a + i)),
                                             xsimd::abs (FloatBatch::load_unaligned (b + i))));
    float lanes[floatLanes];
    peak.store_unaligned (lanes);
    float result = 0.0f;
    for (const float lane : lanes)
        result = std::max (result, lane);
    for (; i < n; ++i)
        result = std::max (result, std::max (std::abs (a[i]), std::abs (b[i])));
    return result;
}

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
