/*  Compares the convolvers' real FFT (FftPlan) and spectral kernel
    (SimdKernels::multiplyAdd) with the framework's own real-only FFT
    (juce::dsp::FFT) on the two operations a convolved block needs:

    - a forward and a backward transform of N real samples;
    - a complex multiply-accumulate of two spectra into a third.

    Run: build/bin/fft_bench (add --benchmark_min_time=0.2 for a quick run).
*/

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/FftPlan.h"
#include "engine/RealFft.h"
#include "engine/SimdKernels.h"

#include <complex>
#include <random>
#include <vector>

namespace
{
    // The generator restarts from the same seed on each call, so runs are repeatable and two
    // arrays of equal length receive identical values.
    void fillRandom (float* data, int count)
    {
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

        for (int k = 0; k < count; ++k)
            data[k] = dist (rng);
    }

    // Finds the smallest order whose power of two reaches size: 256 gives 8, 65536 gives 16. A
    // size of 300 would give 9, a 512-point transform, which is larger than the buffers its caller
    // allocates, so sizes must be powers of two.
    int orderOf (int size)
    {
        int order = 0;

        while ((1 << order) < size)
            ++order;

        return order;
    }

    //==============================================================================
    /** A forward then a backward FftPlan of N points (the backward transform
        overwrites its input, as in the convolvers). */
    void fftPlanForwardBackward (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        const auto* plan = FftPlan::forSize (n);
        // The result goes to its own array, so time keeps its values and each iteration transforms
        // the same input. The arrays are allocated before the loop and stay out of the timing.
        auto time = RealFft::makeAlignedArray ((size_t) n), spectrum = RealFft::makeAlignedArray ((size_t) FftPlan::spectrumFloats (n)),
             back = RealFft::makeAlignedArray ((size_t) n);
        fillRandom (time.get(), n);

        for (auto _ : state)
        {
            // The forward transform must run in each iteration, since it refills the spectrum that
            // the backward transform has just overwritten.
            plan->forward (time.get(), spectrum.get());
            plan->backward (spectrum.get(), back.get());
            // These two calls make the compiler treat the result as used and memory as changed;
            // otherwise it could drop work whose output nobody reads.
            benchmark::DoNotOptimize (back.get());
            benchmark::ClobberMemory();
        }

        // Counts N samples per iteration, so one item covers a sample's forward and backward
        // transform together.
        state.SetItemsProcessed (state.iterations() * n);
    }

    void juceFftForwardBackward (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        juce::dsp::FFT fft (orderOf (n));
        // The in-place real transform needs room for 2 * N floats, 512 for N = 256, although only
        // N of them are input.
        std::vector<float> source ((size_t) n), data (2 * (size_t) n);
        fillRandom (source.data(), n);

        for (auto _ : state)
        {
            // This copy is inside the timed loop, so the figure includes moving N floats as well
            // as the two transforms.
            std::copy (source.begin(), source.end(), data.begin());   // the transform works in place
            // The flag asks for the non-negative frequencies only; for real input the others are
            // their mirror image.
            fft.performRealOnlyForwardTransform (data.data(), true);
            fft.performRealOnlyInverseTransform (data.data());
            benchmark::DoNotOptimize (data.data());
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * n);
    }

    //==============================================================================
    void simdMultiplyAdd (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        const auto floats = FftPlan::spectrumFloats (n);
        auto a = RealFft::makeAlignedArray ((size_t) floats), b = RealFft::makeAlignedArray ((size_t) floats),
             ab = RealFft::makeAlignedArray ((size_t) floats);
        fillRandom (a.get(), floats);
        fillRandom (b.get(), floats);
        fillRandom (ab.get(), floats);

        // The sum in ab is not reset between iterations. Since a and b stay fixed, each pass adds
        // the same product again instead of feeding the result back into a factor.
        for (auto _ : state)
        {
            SimdKernels::multiplyAdd (ab.get(), a.get(), b.get(), floats);
            benchmark::DoNotOptimize (ab.get());
            benchmark::ClobberMemory();
        }

        // Counted in samples N and not in floats, so that the rate compares directly with
        // juceMultiplyAccumulate, whose spectrum is laid out differently.
        state.SetItemsProcessed (state.iterations() * n);
    }

    /** The same operation on the framework's layout: N/2 + 1 interleaved
        complex bins. */
    void juceMultiplyAccumulate (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        const auto bins = (size_t) n / 2 + 1;
        std::vector<std::complex<float>> a (bins), b (bins), ab (bins);
        // std::complex<float> is guaranteed to be laid out as real part then imaginary part, so
        // the bins can be filled and read as plain floats: N = 256 has 129 bins, or 258 floats.
        fillRandom (reinterpret_cast<float*> (a.data()), (int) bins * 2);
        fillRandom (reinterpret_cast<float*> (b.data()), (int) bins * 2);
        fillRandom (reinterpret_cast<float*> (ab.data()), (int) bins * 2);

        for (auto _ : state)
        {
            const auto* pa = reinterpret_cast<const float*> (a.data());
            const auto* pb = reinterpret_cast<const float*> (b.data());
            auto* pab = reinterpret_cast<float*> (ab.data());

            for (size_t k = 0; k < bins; ++k)
            {
                // With a = 1 + 2i and b = 3 + 4i, the real part grows by 3 - 8 = -5 and the
                // imaginary part by 6 + 4 = 10.
                const auto ar = pa[2 * k], ai = pa[2 * k + 1], br = pb[2 * k], bi = pb[2 * k + 1];
                pab[2 * k]     += ar * br - ai * bi;
                pab[2 * k + 1] += ai * br + ar * bi;
            }

            benchmark::DoNotOptimize (ab.data());
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * n);
    }
}

// Sizes double from 256 to 65536, nine in all, and remain powers of two as orderOf needs. The four
// benchmarks share the range so that their results pair up size by size.
BENCHMARK (fftPlanForwardBackward)->RangeMultiplier (2)->Range (256, 65536);
BENCHMARK (juceFftForwardBackward)->RangeMultiplier (2)->Range (256, 65536);
BENCHMARK (simdMultiplyAdd)->RangeMultiplier (2)->Range (256, 65536);
BENCHMARK (juceMultiplyAccumulate)->RangeMultiplier (2)->Range (256, 65536);

BENCHMARK_MAIN();
