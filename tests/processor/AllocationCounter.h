#pragma once

// Counts heap allocations made by the current thread while an instance is
// alive: operator new in every form and the C allocation functions.

namespace orvane::test
{

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    long count() const;
};

} // namespace orvane::test
