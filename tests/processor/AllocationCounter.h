#pragma once

#include <cstddef>

/** Counts heap allocations made by the current thread while a scope is open.

    The test executable replaces the global operator new and delete
    (AllocationCounter.cpp); outside a counting scope they only forward to
    malloc and free.
*/
namespace AllocationCounter
{
    /** Counts every operator new on this thread while it lives. */
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope() noexcept;

        /** Allocations seen so far in this scope. */
        std::size_t getCount() const noexcept;

    private:
        std::size_t startCount;
    };
}
