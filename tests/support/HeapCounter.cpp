#include "support/HeapCounter.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

// Which of the three ways of counting this build uses.
#define CABSIM_COUNT_GLIBC 1
#define CABSIM_COUNT_SANITIZER_HOOKS 2
#define CABSIM_COUNT_OPERATOR_NEW 3

#if defined (CABSIM_HEAP_COUNTING)
 // chosen on the command line
#elif defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define CABSIM_HEAP_COUNTING CABSIM_COUNT_SANITIZER_HOOKS
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  #define CABSIM_HEAP_COUNTING CABSIM_COUNT_SANITIZER_HOOKS
 #endif
#endif

#if ! defined (CABSIM_HEAP_COUNTING)
 #if defined (__GLIBC__) && ! defined (_WIN32)
  #define CABSIM_HEAP_COUNTING CABSIM_COUNT_GLIBC
 #else
  #define CABSIM_HEAP_COUNTING CABSIM_COUNT_OPERATOR_NEW
 #endif
#endif

namespace
{
    // Plain thread-locals with constant initialisers: static TLS, no
    // constructor and no allocation on first use, so malloc itself can touch
    // them, even while the C library starts up.
    thread_local int openScopes = 0;
    thread_local std::size_t allocations = 0;
    thread_local std::size_t frees = 0;

    inline void noteAllocation() noexcept
    {
        if (openScopes > 0)
            ++allocations;
    }

    inline void noteFree (const volatile void* p) noexcept
    {
        if (openScopes > 0 && p != nullptr)
            ++frees;
    }
}

//==============================================================================
#if CABSIM_HEAP_COUNTING == CABSIM_COUNT_GLIBC

// glibc's allocator under its own exported names. Forwarding to these needs no
// dlsym (which may itself allocate) and works from the very first allocation
// the C library or libstdc++ makes at start-up.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void  __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);

    // noexcept, as glibc's own declarations are in C++.
    void* malloc (std::size_t size) noexcept                     { noteAllocation(); return __libc_malloc (size); }
    void* calloc (std::size_t count, std::size_t size) noexcept  { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, std::size_t size) noexcept           { noteAllocation(); return __libc_realloc (p, size); }
    void  free (void* p) noexcept                                { noteFree (p); __libc_free (p); }
    void* memalign (std::size_t alignment, std::size_t size) noexcept      { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept { noteAllocation(); return __libc_memalign (alignment, size); }
    void* valloc (std::size_t size) noexcept                     { noteAllocation(); return __libc_valloc (size); }
    void* pvalloc (std::size_t size) noexcept                    { noteAllocation(); return __libc_pvalloc (size); }

    // glibc's own reallocarray reaches its realloc by an internal call, which
    // the replacement above would not see.
    void* reallocarray (void* p, std::size_t count, std::size_t size) noexcept
    {
        std::size_t bytes = 0;

        if (__builtin_mul_overflow (count, size, &bytes))
        {
            errno = ENOMEM;
            return nullptr;
        }

        noteAllocation();
        return __libc_realloc (p, bytes);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();

        // A power of two and a multiple of sizeof (void*), as the function's
        // contract asks; anything else is refused without allocating.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        auto* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }
}

namespace { void startCounting() noexcept {} }

//==============================================================================
#elif CABSIM_HEAP_COUNTING == CABSIM_COUNT_SANITIZER_HOOKS

#if defined (__has_include)
 #if __has_include (<sanitizer/allocator_interface.h>)
  #include <sanitizer/allocator_interface.h>
  #define CABSIM_HAVE_ALLOCATOR_INTERFACE 1
 #endif
#endif

#if ! defined (CABSIM_HAVE_ALLOCATOR_INTERFACE)
// GCC ships the sanitizer runtimes but not this header; the declaration is
// the runtime's public interface.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));
#endif

namespace
{
    void countMalloc (const volatile void*, std::size_t) { noteAllocation(); }
    void countFree (const volatile void* p)              { noteFree (p); }

    // Installed once, before the first scope counts; the hooks are never
    // removed (the runtime offers no way to), and cost one thread-local test
    // per call outside a scope.
    void startCounting() noexcept
    {
        static const int installed = __sanitizer_install_malloc_and_free_hooks (countMalloc, countFree);
        (void) installed;
    }
}

//==============================================================================
#else   // operator new and delete only

#if defined (_WIN32)
 #include <malloc.h>
#endif

namespace
{
    void startCounting() noexcept {}

    void* allocate (std::size_t size)
    {
        noteAllocation();

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::size_t alignment)
    {
        noteAllocation();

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

    void release (void* p) noexcept
    {
        noteFree (p);
        std::free (p);
    }

    void releaseAligned (void* p) noexcept
    {
        noteFree (p);

       #if defined (_WIN32)
        _aligned_free (p);
       #else
        std::free (p);
       #endif
    }
}

void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)               { return allocateAligned (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a)             { return allocateAligned (size, (std::size_t) a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { try { return allocateAligned (size, (std::size_t) a); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, (std::size_t) a); } catch (...) { return nullptr; } }

void operator delete (void* p) noexcept                                 { release (p); }
void operator delete[] (void* p) noexcept                               { release (p); }
void operator delete (void* p, std::size_t) noexcept                    { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept          { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept        { release (p); }
void operator delete (void* p, std::align_val_t) noexcept               { releaseAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept             { releaseAligned (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept  { releaseAligned (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { releaseAligned (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { releaseAligned (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { releaseAligned (p); }

#endif

//==============================================================================
namespace HeapCounter
{
    bool isAvailable() noexcept         { return true; }
    bool countsMallocCalls() noexcept   { return CABSIM_HEAP_COUNTING != CABSIM_COUNT_OPERATOR_NEW; }

    ScopedCount::ScopedCount() noexcept
    {
        startCounting();
        startAllocations = allocations;
        startFrees = frees;
        ++openScopes;
    }

    ScopedCount::~ScopedCount() noexcept                { --openScopes; }
    std::size_t ScopedCount::count() const noexcept     { return allocations - startAllocations; }
    std::size_t ScopedCount::freeCount() const noexcept { return frees - startFrees; }
}
