#pragma once

#include <cstddef>

/** Counts heap allocations and releases made on the calling thread while a
    ScopedCount lives; other threads, and the same thread outside a scope, are
    never counted.

    How it counts depends on the build:
    - Linux (glibc) without sanitizers: the test executable replaces malloc,
      calloc, realloc, free, aligned_alloc, posix_memalign, memalign, valloc
      and pvalloc, each counting and passing the call on to glibc's own
      allocator. operator new, the FFT library and the framework all end up
      there, so a bare malloc is seen as well as a new.
    - AddressSanitizer or ThreadSanitizer: the sanitizer owns the allocator,
      so the counter registers the sanitizer's malloc and free hooks instead,
      which see the same calls.
    - Elsewhere (the Windows build): only the global operator new and delete
      are replaced and counted; countsMallocCalls() is then false. */
namespace HeapCounter
{
    /** True in every build: some level of counting is always there. */
    bool isAvailable() noexcept;

    /** True when calls to malloc and its relatives are counted, not only
        operator new. */
    bool countsMallocCalls() noexcept;

    /** Counts while it lives. Scopes may nest on one thread; each reports
        what happened during its own lifetime. */
    class ScopedCount
    {
    public:
        ScopedCount() noexcept;
        ~ScopedCount() noexcept;

        /** Allocations (malloc, calloc, realloc, the aligned forms, new) so far. */
        std::size_t count() const noexcept;

        /** Releases of a non-null pointer (free, delete) so far. */
        std::size_t freeCount() const noexcept;

    private:
        std::size_t startAllocations, startFrees;

        ScopedCount (const ScopedCount&) = delete;
        ScopedCount& operator= (const ScopedCount&) = delete;
    };
}
