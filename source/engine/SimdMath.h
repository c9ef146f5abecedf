#pragma once

// Curves over whole arrays with the SIMD library, in the baseline instruction
// set of the build (SSE2 on any x86-64). Every sample, a block's tail
// included, goes through the same vector code, so the result does not depend
// on where the block boundaries fall.

#include <xsimd/xsimd.hpp>

namespace orvane::simd
{

using FloatBatch = xsimd::batch<float>;
constexpr int floatLanes = (int) FloatBatch::size;

// x[i] = tanh (x[i] * scale + offset) * outScale + outOffset for i in [0, n).
void tanhInPlace (float* x, int n, float scale, float offset, float outScale, float outOffset) noexcept;

// The Tube curve in place: tanh (x) for x >= 0, tanh (0.6 x) / 0.6 below.
void tubeInPlace (float* x, int n) noexcept;

} // namespace orvane::simd
