/*
 * Swaps glibc's allocation functions for versions that add to a per-thread tally while that
 * thread's flag is on. A ScopedCount raises the flag and notes the tally at its start, so its
 * count is a difference. Where the macro is 0, nothing is replaced and the tally never moves.
 */
#include "HeapCounter.h"

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define CABSIM_HEAP_COUNTER 0
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define CABSIM_HEAP_COUNTER 0
 #endif
#endif

#if ! defined (CABSIM_HEAP_COUNTER) && defined (__GLIBC__)
 #define CABSIM_HEAP_COUNTER 1
#endif

#if ! defined (CABSIM_HEAP_COUNTER)
 #define CABSIM_HEAP_COUNTER 0
#endif

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;

    // Runs inside malloc, so it must not allocate itself, or it would recurse.
    inline void note() noexcept
    {
        if (counting)
            ++allocations;
    }
}

#if CABSIM_HEAP_COUNTER
// glibc's allocator under its internal names; the replacements below only
// count and pass every call on to it.
extern "C"
{
    // free needs no replacement, since every block still comes from glibc's own allocator.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)                      { note(); return __libc_malloc (size); }
    void* calloc (std::size_t count, std::size_t size)   { note(); return __libc_calloc (count, size); }
    // Counts one per call, even when the block shrinks or stays in place.
    void* realloc (void* p, std::size_t size)            { note(); return __libc_realloc (p, size); }
    void* memalign (std::size_t alignment, std::size_t size)       { note(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size)  { note(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        note();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12;   // ENOMEM
    }
}
#endif

namespace HeapCounter
{
    bool isAvailable() noexcept                 { return CABSIM_HEAP_COUNTER != 0; }

    // The tally is never reset: starting at 5, three allocations make it 8, and count() gives 3.
    ScopedCount::ScopedCount() noexcept         : startCount (allocations) { counting = true; }
    // The flag has no depth, so scopes on one thread must not nest: the inner one's end stops
    // counting for both.
    ScopedCount::~ScopedCount() noexcept        { counting = false; }
    std::size_t ScopedCount::count() const noexcept { return allocations - startCount; }
}
