#pragma once

#include <cstddef>

/** Counts heap allocations (malloc and its relatives, which operator new and
    the FFT library both go through) made on the calling thread while a
    ScopedCount lives. Only the engine tests use it; other threads and other
    tests are never counted.

    Not available in sanitizer builds, whose allocator must not be replaced:
    isAvailable() is then false and counts stay 0. */
namespace HeapCounter
{
    bool isAvailable() noexcept;

    class ScopedCount
    {
    public:
        ScopedCount() noexcept;
        ~ScopedCount() noexcept;
        std::size_t count() const noexcept;

    private:
        std::size_t startCount;
    };
}
