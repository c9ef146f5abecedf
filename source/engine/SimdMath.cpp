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

} // namespace orvane::simd
