#include "engine/RealFft.h"

#include <fftw3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace RealFft
{
    void makePlannerThreadSafe()
    {
        static std::once_flag once;
        std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
    }

    float* allocateAligned (std::size_t numFloats) noexcept
    {
        constexpr std::size_t alignment = 64;

        if (numFloats > (SIZE_MAX - alignment) / sizeof (float))
            return nullptr;

        auto* raw = std::malloc (numFloats * sizeof (float) + alignment);

        if (raw == nullptr)
            return nullptr;

        // malloc gives at least pointer alignment, so the step to the next
        // multiple of 64 (1 to 64 bytes) always leaves room for the raw
        // address just before the aligned start.
        auto rawAddress = reinterpret_cast<std::uintptr_t> (raw);
        auto alignedAddress = (rawAddress + alignment) & ~(std::uintptr_t) (alignment - 1);
        auto* aligned = reinterpret_cast<void*> (alignedAddress);
        std::memcpy (static_cast<char*> (aligned) - sizeof (void*), &raw, sizeof (void*));
        return static_cast<float*> (aligned);
    }

    void freeAligned (float* array) noexcept
    {
        if (array == nullptr)
            return;

        void* raw = nullptr;
        std::memcpy (&raw, reinterpret_cast<char*> (array) - sizeof (void*), sizeof (void*));
        std::free (raw);
    }
}
