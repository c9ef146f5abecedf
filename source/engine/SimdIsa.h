#pragma once

// The instruction sets the engine's dispatched vector kernels (SimdMath) are
// built for, and the choice between them. Free of the SIMD library's headers,
// for the engine's users and tests.

namespace orvane::simd
{

enum class Isa
{
    baseline, // SSE2 on x86-64, NEON on 64-bit ARM
    avx2      // AVX2 with FMA (x86-64 only)
};

// "sse2" or "neon" for the baseline, "avx2".
const char* isaName (Isa isa) noexcept;
// Whether this build holds the set's kernels.
bool isaBuilt (Isa isa) noexcept;
// Whether this build holds them and this processor (and its system) runs them.
bool isaAvailable (Isa isa) noexcept;
// The set the kernels run in. Chosen on first use (StripEngine::prepare asks):
// AVX2 where available, unless the environment variable ORVANE_SIMD says sse2
// (or baseline).
Isa activeIsa() noexcept;
// For tests and measurements: runs the kernels in the given set from now on.
// Gives false and changes nothing where the set is not available.
bool useIsa (Isa isa) noexcept;

} // namespace orvane::simd
