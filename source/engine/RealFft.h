#pragma once

#include <cstddef>
#include <memory>

/** What every user of FFTW in the program shares: the 64-byte aligned arrays
    that every transform runs on, and the switch that makes FFTW's planner
    thread-safe.

    The product's transforms are FftPlan's (engine/FftPlan.h). The real FFT
    of this name with its own spectrum layout, which the test oracle runs,
    lives with the oracle (tests/support/RealFftTransform.h) and adds its
    transforms to this namespace.
*/
namespace RealFft
{
    /** FFTW's planner keeps global state; making it thread-safe once lets
        plans be made and destroyed on any thread. Every maker of FFTW plans in
        the program calls this first. */
    void makePlannerThreadSafe();

    /** An array of numFloats floats aligned to 64 bytes, or nullptr when the
        allocation fails. Release it with freeAligned. */
    float* allocateAligned (std::size_t numFloats) noexcept;

    /** Releases an array from allocateAligned. Accepts nullptr. */
    void freeAligned (float* array) noexcept;

    struct AlignedDeleter { void operator() (float* p) const noexcept { freeAligned (p); } };

    /** Owning handle, so that no array can leak or be freed twice. */
    using AlignedArray = std::unique_ptr<float[], AlignedDeleter>;

    inline AlignedArray makeAlignedArray (std::size_t numFloats) noexcept { return AlignedArray (allocateAligned (numFloats)); }
}
