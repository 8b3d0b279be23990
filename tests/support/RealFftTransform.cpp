#include "support/RealFftTransform.h"

#include <fftw3.h>

#include <initializer_list>

/*  The transform is FFTW's single-precision real-to-real pair: R2HC forward and
    HC2R backward, out of place, planned once per size and executed with
    fftwf_execute_r2r on the caller's arrays. (A backward plan that keeps its
    input copies it through a buffer that FFTW may allocate on every call, so
    the convolver uses a second backward plan that may destroy its input.)
    The internal order is therefore FFTW's halfcomplex layout:

        index 0          DC (real)
        index k          Re (bin k),     1 <= k < N/2
        index N/2        Nyquist (real)
        index N - k      Im (bin k),     1 <= k < N/2

    FFTW computes X[k] = sum x[t] e^(-2 pi i k t / N) forward and the
    unnormalised inverse backward, which is the scaling the convolver expects.
*/

struct RealFftSetup
{
    int size = 0;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan backwardPlan = nullptr;            // keeps its input
    fftwf_plan backwardConsumingPlan = nullptr;   // may overwrite its input, never allocates
};

namespace
{
    bool isAcceptedSize (int size) noexcept
    {
        if (size < 32 || size % 32 != 0)
            return false;

        auto n = size / 4;

        for (auto radix : { 2, 3, 5 })
            while (n % radix == 0)
                n /= radix;

        return n == 1;
    }
}

namespace RealFft
{
    RealFftSetup* createSetup (int size)
    {
        if (! isAcceptedSize (size))
            return nullptr;

        makePlannerThreadSafe();

        // The planner only looks at these arrays (FFTW_ESTIMATE never writes
        // them), but it records their alignment; ours are 64-byte aligned like
        // every array the plans are later executed on.
        AlignedArray in (allocateAligned ((size_t) size));
        AlignedArray out (allocateAligned ((size_t) size));

        if (in == nullptr || out == nullptr)
            return nullptr;

        auto* setup = new RealFftSetup();
        setup->size = size;
        setup->forwardPlan  = fftwf_plan_r2r_1d (size, in.get(), out.get(), FFTW_R2HC, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        setup->backwardPlan = fftwf_plan_r2r_1d (size, in.get(), out.get(), FFTW_HC2R, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        setup->backwardConsumingPlan = fftwf_plan_r2r_1d (size, in.get(), out.get(), FFTW_HC2R, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

        if (setup->forwardPlan == nullptr || setup->backwardPlan == nullptr || setup->backwardConsumingPlan == nullptr)
        {
            destroySetup (setup);
            return nullptr;
        }

        return setup;
    }

    void destroySetup (RealFftSetup* setup) noexcept
    {
        if (setup == nullptr)
            return;

        if (setup->forwardPlan != nullptr)
            fftwf_destroy_plan (setup->forwardPlan);

        if (setup->backwardPlan != nullptr)
            fftwf_destroy_plan (setup->backwardPlan);

        if (setup->backwardConsumingPlan != nullptr)
            fftwf_destroy_plan (setup->backwardConsumingPlan);

        delete setup;
    }

    int getSize (const RealFftSetup& setup) noexcept
    {
        return setup.size;
    }

    void transform (const RealFftSetup& setup, const float* input, float* output, Direction direction) noexcept
    {
        auto plan = direction == Direction::forward ? setup.forwardPlan : setup.backwardPlan;

        // The plans preserve their input, so casting away const is safe.
        fftwf_execute_r2r (plan, const_cast<float*> (input), output);
    }

    void backwardConsumingInput (const RealFftSetup& setup, float* spectrum, float* output) noexcept
    {
        fftwf_execute_r2r (setup.backwardConsumingPlan, spectrum, output);
    }

    void multiplyAccumulate (const RealFftSetup& setup, const float* a, const float* b, float* ab, float scale) noexcept
    {
        const auto n = setup.size;
        const auto half = n / 2;

        // DC and Nyquist are real values of their own.
        ab[0]    += a[0] * b[0] * scale;
        ab[half] += a[half] * b[half] * scale;

        // Bin k has its real part at k and its imaginary part at n - k. Reading
        // the imaginary parts through a reversed index keeps both streams
        // contiguous, which the compiler turns into vector code.
        const float* __restrict aRe = a + 1;
        const float* __restrict bRe = b + 1;
        float* __restrict abRe = ab + 1;
        const float* __restrict aImEnd = a + n - 1;
        const float* __restrict bImEnd = b + n - 1;
        float* __restrict abImEnd = ab + n - 1;

        for (int k = 0; k < half - 1; ++k)
        {
            const auto ar = aRe[k], ai = aImEnd[-k];
            const auto br = bRe[k], bi = bImEnd[-k];
            abRe[k]     += (ar * br - ai * bi) * scale;
            abImEnd[-k] += (ai * br + ar * bi) * scale;
        }
    }
}
