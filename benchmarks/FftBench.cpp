/*  Compares the convolver's real FFT with the framework's own real-only FFT
    (juce::dsp::FFT) on the two operations a convolved block needs:

    - a forward and a backward transform of N real samples;
    - a scaled complex multiply-accumulate of two spectra into a third.

    Run: build/bin/fft_bench (add --benchmark_min_time=0.2 for a quick run).
*/

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/RealFft.h"

#include <complex>
#include <random>
#include <vector>

namespace
{
    void fillRandom (float* data, int count)
    {
        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

        for (int k = 0; k < count; ++k)
            data[k] = dist (rng);
    }

    int orderOf (int size)
    {
        int order = 0;

        while ((1 << order) < size)
            ++order;

        return order;
    }

    //==============================================================================
    /** A forward then a backward RealFft of N points; the backward transform
        may overwrite its input (the convolver's way) or must keep it. */
    template <bool consumingInput>
    void realFftForwardBackward (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        RealFft::SetupPtr setup (RealFft::createSetup (n));
        auto time = RealFft::makeAlignedArray ((size_t) n), spectrum = RealFft::makeAlignedArray ((size_t) n),
             back = RealFft::makeAlignedArray ((size_t) n);
        fillRandom (time.get(), n);

        for (auto _ : state)
        {
            RealFft::transform (*setup, time.get(), spectrum.get(), RealFft::Direction::forward);

            if constexpr (consumingInput)
                RealFft::backwardConsumingInput (*setup, spectrum.get(), back.get());
            else
                RealFft::transform (*setup, spectrum.get(), back.get(), RealFft::Direction::backward);

            benchmark::DoNotOptimize (back.get());
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * n);
    }

    void realFftForwardBackwardConsuming (benchmark::State& state)   { realFftForwardBackward<true> (state); }
    void realFftForwardBackwardKeepingInput (benchmark::State& state) { realFftForwardBackward<false> (state); }

    void juceFftForwardBackward (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        juce::dsp::FFT fft (orderOf (n));
        std::vector<float> source ((size_t) n), data (2 * (size_t) n);
        fillRandom (source.data(), n);

        for (auto _ : state)
        {
            std::copy (source.begin(), source.end(), data.begin());   // the transform works in place
            fft.performRealOnlyForwardTransform (data.data(), true);
            fft.performRealOnlyInverseTransform (data.data());
            benchmark::DoNotOptimize (data.data());
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * n);
    }

    //==============================================================================
    void realFftMultiplyAccumulate (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        RealFft::SetupPtr setup (RealFft::createSetup (n));
        auto a = RealFft::makeAlignedArray ((size_t) n), b = RealFft::makeAlignedArray ((size_t) n),
             ab = RealFft::makeAlignedArray ((size_t) n);
        fillRandom (a.get(), n);
        fillRandom (b.get(), n);
        fillRandom (ab.get(), n);

        for (auto _ : state)
        {
            RealFft::multiplyAccumulate (*setup, a.get(), b.get(), ab.get(), 1.0e-6f);
            benchmark::DoNotOptimize (ab.get());
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * n);
    }

    /** The same operation on the framework's layout: N/2 + 1 interleaved
        complex bins. */
    void juceMultiplyAccumulate (benchmark::State& state)
    {
        const auto n = (int) state.range (0);
        const auto bins = (size_t) n / 2 + 1;
        std::vector<std::complex<float>> a (bins), b (bins), ab (bins);
        fillRandom (reinterpret_cast<float*> (a.data()), (int) bins * 2);
        fillRandom (reinterpret_cast<float*> (b.data()), (int) bins * 2);
        fillRandom (reinterpret_cast<float*> (ab.data()), (int) bins * 2);
        const auto scale = 1.0e-6f;

        for (auto _ : state)
        {
            const auto* pa = reinterpret_cast<const float*> (a.data());
            const auto* pb = reinterpret_cast<const float*> (b.data());
            auto* pab = reinterpret_cast<float*> (ab.data());

            for (size_t k = 0; k < bins; ++k)
            {
                const auto ar = pa[2 * k], ai = pa[2 * k + 1], br = pb[2 * k], bi = pb[2 * k + 1];
                pab[2 * k]     += (ar * br - ai * bi) * scale;
                pab[2 * k + 1] += (ai * br + ar * bi) * scale;
            }

            benchmark::DoNotOptimize (ab.data());
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed (state.iterations() * n);
    }
}

BENCHMARK (realFftForwardBackwardConsuming)->RangeMultiplier (2)->Range (256, 65536);
BENCHMARK (realFftForwardBackwardKeepingInput)->RangeMultiplier (2)->Range (256, 65536);
BENCHMARK (juceFftForwardBackward)->RangeMultiplier (2)->Range (256, 65536);
BENCHMARK (realFftMultiplyAccumulate)->RangeMultiplier (2)->Range (256, 65536);
BENCHMARK (juceMultiplyAccumulate)->RangeMultiplier (2)->Range (256, 65536);

BENCHMARK_MAIN();
