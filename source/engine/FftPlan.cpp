/*
 * Builds FFTW plan pairs on demand and shares them across the process through a table indexed by
 * size exponent. A lookup turns the size into its exponent and reads an atomic pointer; only when
 * that is null does it take the mutex, plan on temporary arrays and publish the result. Transforms
 * then run the shared plan on the caller's own arrays.
 */
#include "engine/FftPlan.h"

#include "engine/RealFft.h"

#include <fftw3.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace
{
    constexpr int maxExponent = 25;

    /** Plans by size exponent. A plan, once published in `ready`, stays
        until the process ends, so looking one up needs no lock; only making
        one does. */
    struct PlanTable
    {
        std::mutex lock;
        std::array<std::unique_ptr<FftPlan>, maxExponent + 1> owned;
        std::array<std::atomic<const FftPlan*>, maxExponent + 1> ready {};
        // Remembers a failed planning attempt so that it is not repeated; later calls for that
        // size still lock, then get nullptr.
        std::array<bool, maxExponent + 1> failed {};
    };

    PlanTable planTable;

    // Gives -1 for a size the table cannot hold: 8 & 7 is 0, so 8 gives 3, while 12 & 11 is 8, so
    // 12 is refused.
    int exponentOf (int size) noexcept
    {
        if (size < 4 || (size & (size - 1)) != 0)
            return -1;

        int e = 0;

        while ((1 << e) < size)
            ++e;

        return e <= maxExponent ? e : -1;
    }

    std::unique_ptr<FftPlan> makePlans (int size)
    {
        // Plans are made on aligned arrays like every array they later run on.
        RealFft::AlignedArray samples (RealFft::allocateAligned ((size_t) size));
        // The size/2 + 1 complex bins take size + 2 floats.
        RealFft::AlignedArray spectrum (RealFft::allocateAligned ((size_t) size + 2));

        if (samples == nullptr || spectrum == nullptr)
            return nullptr;

        auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.get());
        auto forwardPlan = fftwf_plan_dft_r2c_1d (size, samples.get(), bins, FFTW_ESTIMATE);
        auto backwardPlan = fftwf_plan_dft_c2r_1d (size, bins, samples.get(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

        if (forwardPlan == nullptr || backwardPlan == nullptr)
        {
            // One plan may exist although the other failed, and nothing owns it yet.
            if (forwardPlan != nullptr)  fftwf_destroy_plan (forwardPlan);
            if (backwardPlan != nullptr) fftwf_destroy_plan (backwardPlan);
            return nullptr;
        }

        return std::make_unique<FftPlan> (forwardPlan, backwardPlan);
    }
}

const FftPlan* FftPlan::forSize (int size)
{
    const auto e = exponentOf (size);

    if (e < 0)
        return nullptr;

    auto& table = planTable;

    if (const auto* plan = table.ready[(size_t) e].load (std::memory_order_acquire))
        return plan;

    const std::lock_guard<std::mutex> guard (table.lock);

    // Checked again under the lock, as another thread may have planned this size since the load
    // above.
    if (table.owned[(size_t) e] == nullptr && ! table.failed[(size_t) e])
    {
        RealFft::makePlannerThreadSafe();
        table.owned[(size_t) e] = makePlans (size);
        table.failed[(size_t) e] = table.owned[(size_t) e] == nullptr;
        // The release store pairs with the acquire load, so a reader that sees the pointer also
        // sees the finished plan.
        table.ready[(size_t) e].store (table.owned[(size_t) e].get(), std::memory_order_release);
    }

    return table.owned[(size_t) e].get();
}

void FftPlan::prepareSizes (int smallest, int largest)
{
    // Doubling reaches only powers of two if smallest is one: 4 to 32 plans 4, 8, 16 and 32,
    // whereas starting at 12 plans nothing.
    for (auto size = smallest; size > 0 && size <= largest; size *= 2)
        forSize (size);
}

FftPlan::~FftPlan()
{
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (backwardPlan));
}

void FftPlan::forward (const float* input, float* spectrum) const noexcept
{
    // An r2c plan never writes its input.
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (input),
                           reinterpret_cast<fftwf_complex*> (spectrum));
}

void FftPlan::backward (float* spectrum, float* output) const noexcept
{
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (backwardPlan), reinterpret_cast<fftwf_complex*> (spectrum), output);
}
