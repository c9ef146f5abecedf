// The kernels of SimdKernels.h built for AVX2 with FMA (this file alone is
// compiled with -mavx2 -mfma). Nothing here runs before SimdMath.cpp has found
// both on the processor: the table below is constant data, this file has no
// initialiser that runs code, and every kernel has internal linkage (the traits
// live in an anonymous namespace), so the linker cannot hand an AVX2 copy of an
// inline function to a caller built for the baseline.

#include "SimdKernels.h"

namespace orvane::simd
{

namespace
{
    struct Avx2Isa
    {
        using Wide = xsimd::fma3<xsimd::avx2>;
        using Narrow = xsimd::sse4_2; // fused by hand in the kernels
        static constexpr bool fused = true;
    };
} // namespace

extern constexpr KernelTable avx2Kernels = Kernels<Avx2Isa>::table();

} // namespace orvane::simd
