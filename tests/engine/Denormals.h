#pragma once

// Denormals flushed to zero on the calling thread, as the processor has them
// while the engine runs (the engine cannot use the framework's guard).

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace orvane::test
{

inline void flushDenormals() noexcept
{
#if defined(__x86_64__) || defined(_M_X64)
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush-to-zero and denormals-are-zero
#elif defined(__aarch64__)
    __builtin_aarch64_set_fpcr (__builtin_aarch64_get_fpcr() | (1u << 24)); // FZ: inputs and results
#else
#error "no way to flush denormals on this processor"
#endif
}

} // namespace orvane::test
