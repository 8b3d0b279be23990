/*
 * Replaces the global operator new and delete so that a test can count the heap allocations of its
 * own thread. The forms of new end in allocate or allocateAligned, which raise a thread-local
 * counter while the counting flag is set. A Scope sets that flag and remembers where the counter
 * stood, so getCount is a difference and the counter itself is never reset.
 */
#include "processor/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined (_WIN32)
 #include <malloc.h>
#endif

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocationCount = 0;

    void* allocate (std::size_t size)
    {
        if (counting)
            ++allocationCount;

        // malloc may return null for zero bytes, which would look like a failure here, so one byte
        // is asked for instead.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    // The size is rounded up to the alignment: 20 bytes at alignment 16 give (20 + 15) / 16 * 16 =
    // 32, and 0 bytes are taken as 1 and give 16.
    void* allocateAligned (std::size_t size, std::size_t alignment)
    {
        if (counting)
            ++allocationCount;

        // aligned_alloc wants a size that is a multiple of the alignment.
        const auto rounded = ((size == 0 ? 1 : size) + alignment - 1) / alignment * alignment;

       #if defined (_WIN32)
        if (auto* p = _aligned_malloc (rounded, alignment))
       #else
        if (auto* p = std::aligned_alloc (alignment, rounded))
       #endif
            return p;

        throw std::bad_alloc();
    }
}

namespace
{
    // Memory from _aligned_malloc has to go back through _aligned_free, so the aligned forms of
    // delete end here and not in plain free.
    void freeAligned (void* p) noexcept
    {
       #if defined (_WIN32)
        _aligned_free (p);
       #else
        std::free (p);
       #endif
    }
}

namespace AllocationCounter
{
    Scope::Scope() noexcept : startCount (allocationCount) { counting = true; }
    Scope::~Scope() noexcept                               { counting = false; }
    std::size_t Scope::getCount() const noexcept           { return allocationCount - startCount; }
}

void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
// The nothrow forms report failure as null, so the exception from allocate is caught here; leaving
// a noexcept function it would end the program.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)               { return allocateAligned (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a)             { return allocateAligned (size, (std::size_t) a); }

void operator delete (void* p) noexcept                                 { std::free (p); }
void operator delete[] (void* p) noexcept                               { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                    { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept          { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept        { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept               { freeAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept             { freeAligned (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept  { freeAligned (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { freeAligned (p); }
