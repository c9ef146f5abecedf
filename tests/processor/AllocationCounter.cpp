/*
 * Counts the heap allocations the current thread makes between the construction and destruction of
 * a ScopedAllocationCounter, using two thread-local variables. The constructor zeroes the count
 * and turns counting on, the destructor turns it off, and count reads it. Under AddressSanitizer
 * or ThreadSanitizer a malloc hook notes each allocation. Otherwise malloc, calloc, realloc,
 * memalign, posix_memalign and aligned_alloc are replaced by versions that note the call and
 * forward to glibc's own entry points.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    // Thread-local, so allocations made on other threads are never counted.
    thread_local bool counting = false;
    thread_local long allocations = 0;

    inline void noteAllocation() noexcept
    {
        if (counting)
            ++allocations;
    }
} // namespace

namespace orvane::test
{

ScopedAllocationCounter::ScopedAllocationCounter()
{
    // Zeroed before counting starts, so count() reports only what happened since this instance was
    // made.
    allocations = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = false;
}

long ScopedAllocationCounter::count() const
{
    return allocations;
}

} // namespace orvane::test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer owns malloc; its hook sees every allocation, C and C++ alike.
extern "C" void __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                           void (*) (const volatile void*));
namespace
{
    void onMalloc (const volatile void*, std::size_t) { noteAllocation(); }
    void onFree (const volatile void*) {}
    // The comma expression installs the hooks during static initialization, before any test body
    // runs.
    const bool hooksInstalled = (__sanitizer_install_malloc_and_free_hooks (onMalloc, onFree), true);
} // namespace
#else
// glibc's own entry points, so that the C functions can be counted and forwarded.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

extern "C" void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

// Counted on every call, whatever the pointer and size.
extern "C" void* realloc (void* pointer, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

extern "C" void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}
#endif
