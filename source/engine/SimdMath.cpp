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

void tubeInPlace (float* x, int n) noexcept
{
    const FloatBatch zero (0.0f), slope (0.6f), one (1.0f), inverse (1.0f / 0.6f);
    transform (x, n, [&] (FloatBatch v)
               {
                   const auto positive = v >= zero;
                   return xsimd::tanh (xsimd::select (positive, v, v * slope)) * xsimd::select (positive, one, inverse);
               });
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
