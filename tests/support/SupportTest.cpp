/*
 * Tests two helpers that other tests measure with. Every allocation here goes through the shared
 * lastBlock, first in a table of allocation functions, then in small helpers called inside
 * HeapCounter scopes, where counts of allocations and frees must match exactly. The last test
 * feeds signalsAgree a table of results around a fixed expected signal.
 */
#include <gtest/gtest.h>

#include "support/Convolution.h"
#include "support/HeapCounter.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <thread>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
    // Stored through a volatile pointer, so that the compiler cannot drop an
    // allocation whose result is never used.
    void* volatile lastBlock = nullptr;

    void bareMallocAndFree()
    {
        lastBlock = std::malloc (48);
        std::free (lastBlock);
    }

    void newAndDelete()
    {
        // The cast back to int is needed because deleting through a void pointer is undefined.
        lastBlock = new int (1);
        delete static_cast<int*> (lastBlock);
    }
}

TEST (HeapCounter, SeesEveryAllocationFunctionOnItsThread)
{
    struct Row { const char* name; bool mallocLevel; std::function<void*()> allocate; std::function<void (void*)> release; };

    auto freeIt = [] (void* p) { std::free (p); };

    // Each row pairs an allocation with the release that matches it. The table is built before any
    // counter opens, so whatever building it allocates stays out of the counts.
    const Row rows[] = {
        { "malloc",         true,  [] { return std::malloc (48); }, freeIt },
        { "calloc",         true,  [] { return std::calloc (6, 8); }, freeIt },
        { "realloc",        true,  [] { return std::realloc (nullptr, 48); }, freeIt },
       #if ! defined (_WIN32)
        { "aligned_alloc",  true,  [] { return std::aligned_alloc (64, 128); }, freeIt },
        { "posix_memalign", true,  [] { void* p = nullptr; return posix_memalign (&p, 64, 48) == 0 ? p : nullptr; }, freeIt },
       #endif
       #if defined (__GLIBC__)
        { "memalign",       true,  [] { return memalign (64, 48); }, freeIt },
       #endif
        { "new",            false, [] { return (void*) new int (3); }, [] (void* p) { delete static_cast<int*> (p); } },
        { "new[]",          false, [] { return (void*) new char[48]; }, [] (void* p) { delete[] static_cast<char*> (p); } },
    };

    for (const auto& row : rows)
    {
        if (row.mallocLevel && ! HeapCounter::countsMallocCalls())
            continue;

        // A new scope for each row starts the counts afresh. The checks also run inside it, so the
        // second count of 1 relies on a passing check allocating nothing on this thread.
        HeapCounter::ScopedCount counter;
        lastBlock = row.allocate();
        ASSERT_NE (lastBlock, nullptr) << row.name;
        EXPECT_EQ (counter.count(), 1u) << row.name;
        EXPECT_EQ (counter.freeCount(), 0u) << row.name;

        row.release (lastBlock);
        EXPECT_EQ (counter.count(), 1u) << row.name;
        EXPECT_EQ (counter.freeCount(), 1u) << row.name;
    }
}

TEST (HeapCounter, ABareMallocInTheScopeIsSeen)
{
    if (! HeapCounter::countsMallocCalls())
        GTEST_SKIP() << "this build counts operator new only";

    HeapCounter::ScopedCount counter;
    bareMallocAndFree();
    EXPECT_EQ (counter.count(), 1u);
    EXPECT_EQ (counter.freeCount(), 1u);
}

TEST (HeapCounter, CountsOnlyItsOwnThreadWhileAScopeLives)
{
    // The other thread is started before the scope (starting it allocates) and
    // allocates while the scope is open.
    std::atomic<int> stage { 0 };
    // Stage 0 means wait, 1 means the scope is open, 2 means the other thread has finished
    // allocating. This hand-over also keeps the two threads from using lastBlock, which is not
    // atomic, at the same time.
    std::thread other ([&stage]
    {
        while (stage.load() != 1)
            std::this_thread::yield();

        newAndDelete();
        bareMallocAndFree();
        stage.store (2);
    });

    {
        HeapCounter::ScopedCount outer;
        stage.store (1);

        while (stage.load() != 2)
            std::this_thread::yield();

        EXPECT_EQ (outer.count(), 0u) << "another thread's allocations";

        {
            HeapCounter::ScopedCount inner;
            newAndDelete();
            EXPECT_EQ (inner.count(), 1u);
        }

        newAndDelete();   // the outer scope still counts after the inner one ended
        // One allocation was made inside the inner scope and one after it, so nesting must not
        // hide the first from the outer count.
        EXPECT_EQ (outer.count(), 2u);
        EXPECT_EQ (outer.freeCount(), 2u);
    }

    other.join();
}

TEST (SignalsAgree, ToleranceIsRelativeToThePeakAndTheFirstBadSampleIsNamed)
{
    // The peak magnitude is 100, so a tolerance of 1e-5 allows an error of 0.001 at every sample.
    // In the fifth row sample 3 is off by 0.002 and sample 4 by 0.1, and the earlier one must be
    // named.
    const std::vector<double> expected = { 0.0, 100.0, -50.0, 1.0, 0.5 };

    struct Row { std::vector<float> actual; bool agree; const char* firstBad; };

    const Row rows[] = {
        { { 0.0f, 100.0f, -50.0f, 1.0f, 0.5f }, true, nullptr },
        { { 0.0f, 100.0f, -50.0f, 1.0f }, true, nullptr },                 // a shorter result is compared as far as it goes
        { { 0.0f, 100.0f, -50.0f, 1.0f, 0.5f, 0.0f }, true, nullptr },     // beyond the end the convolution is zero
        { { 0.0009f, 100.0f, -50.0f, 1.0009f, 0.5f }, true, nullptr },     // 0.0009 < 1e-5 x peak 100
        { { 0.0f, 100.0f, -50.0f, 1.002f, 0.6f }, false, "sample 3 " },
        { { 0.0f, 100.0f, -50.0f, 1.0f, 0.5f, 0.01f }, false, "sample 5 " },
        { { 0.0f, 100.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.5f }, false, "sample 2 " },
    };

    for (const auto& row : rows)
    {
        const auto result = TestSupport::signalsAgree (row.actual, expected, 1e-5);
        EXPECT_EQ ((bool) result, row.agree) << result.message();

        if (row.firstBad != nullptr)
        {
            // Searching backwards from position 0 can only match at the start, so this tests a
            // prefix. The space ending each prefix keeps "sample 3 " from matching sample 30.
            EXPECT_EQ (std::string (result.message()).rfind (row.firstBad, 0), 0u) << result.message();
        }
    }
}
