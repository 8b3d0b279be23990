#include <gtest/gtest.h>

#include "engine/FftPlan.h"
#include "engine/RealFft.h"
#include "support/Dft.h"
#include "support/Signals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>

using namespace TestSupport;

namespace
{
    constexpr int smallestSize = 4, largestSize = 1 << 25;

    /** One plan with aligned arrays of its size: samples in, bins out (size/2
        + 1 complex numbers, real and imaginary parts interleaved), and back. */
    struct PlanRunner
    {
        explicit PlanRunner (int size)
            : n (size), plan (FftPlan::forSize (size)),
              samples (RealFft::makeAlignedArray ((size_t) size)), spectrum (RealFft::makeAlignedArray ((size_t) size + 2)) {}

        /** The spectrum of x, left in `spectrum`; checks that x is left as it was. */
        void forward (const std::vector<float>& x)
        {
            std::copy (x.begin(), x.end(), samples.get());
            std::fill_n (spectrum.get(), n + 2, std::numeric_limits<float>::quiet_NaN());   // every bin must be written
            plan->forward (samples.get(), spectrum.get());
            EXPECT_TRUE (std::equal (x.begin(), x.end(), samples.get())) << "the forward transform wrote its input, n=" << n;
        }

        /** The samples of `spectrum` (which is scratch afterwards), left in `samples`. */
        void backward()     { plan->backward (spectrum.get(), samples.get()); }

        std::complex<double> bin (int k) const   { return { spectrum[(size_t) (2 * k)], spectrum[(size_t) (2 * k + 1)] }; }

        void setBins (std::initializer_list<std::pair<int, std::complex<float>>> bins)
        {
            std::fill_n (spectrum.get(), n + 2, 0.0f);

            for (const auto& [k, value] : bins)
            {
                spectrum[(size_t) (2 * k)] = value.real();
                spectrum[(size_t) (2 * k + 1)] = value.imag();
            }
        }

        int n;
        const FftPlan* plan;
        RealFft::AlignedArray samples, spectrum;
    };

    int log2Of (int size)
    {
        int e = 0;

        while ((1 << e) < size)
            ++e;

        return e;
    }
}

TEST (FftPlan, PlansEveryPowerOfTwoFrom4To2To25AndNothingElse)
{
    for (auto size = smallestSize; size <= largestSize; size *= 2)
    {
        const auto* plan = FftPlan::forSize (size);
        ASSERT_NE (plan, nullptr) << size;
        EXPECT_EQ (FftPlan::forSize (size), plan) << "a plan, once made, stays: the convolvers keep its address, size " << size;
    }

    for (auto size : { INT_MIN, -4, 0, 1, 2, 3, 5, 6, 12, 96, 1000, 4095, 4097, largestSize - 1, largestSize + 1,
                       3 << 23, largestSize * 2, 1 << 30, INT_MAX })
        EXPECT_EQ (FftPlan::forSize (size), nullptr) << size;
}

TEST (FftPlan, ForwardIsTheDftAndBackwardGivesSizeTimesTheInputAtEverySize)
{
    // Every size the plans accept, against the DFT in double precision: up to
    // 1024 points every bin, above that the bins at both ends and around the
    // quarter and three random ones (an O(N) sum each).
    for (auto size = smallestSize; size <= largestSize; size *= 2)
    {
        SCOPED_TRACE ("size " + std::to_string (size));
        std::mt19937 rng ((unsigned) size);
        const auto x = randomSignal (rng, (size_t) size);
        PlanRunner fft (size);
        ASSERT_NE (fft.plan, nullptr);
        ASSERT_NE (fft.samples, nullptr);
        ASSERT_NE (fft.spectrum, nullptr);

        fft.forward (x);

        std::vector<int> bins;

        if (size <= 1024)
        {
            for (int k = 0; k <= size / 2; ++k)
                bins.push_back (k);
        }
        else
        {
            bins = { 0, 1, size / 4, size / 2 - 1, size / 2 };
            std::uniform_int_distribution<int> anyBin (2, size / 2 - 2);

            for (int r = 0; r < 3; ++r)
                bins.push_back (anyBin (rng));
        }

        const auto dft = size <= 1024 ? naiveDft (x) : std::vector<std::complex<double>>();

        // Rounding of a float transform grows with sqrt (N) log2 (N) for
        // samples in [-1, 1] (bins themselves are near sqrt (N / 3)); the
        // worst seen is 5 to 30 times below these tolerances.
        const auto binTolerance = 2e-7 * std::sqrt ((double) size) * log2Of (size);

        for (auto k : bins)
        {
            const auto expected = size <= 1024 ? dft[(size_t) k] : dftBin (x, (size_t) k);
            EXPECT_LE (std::abs (fft.bin (k) - expected), binTolerance) << "bin " << k << ": " << fft.bin (k) << ", expected " << expected;
        }

        // DC and Nyquist are real.
        EXPECT_EQ (fft.bin (0).imag(), 0.0);
        EXPECT_EQ (fft.bin (size / 2).imag(), 0.0);

        // No normalisation either way: forward then backward gives N x.
        fft.backward();
        const auto sampleTolerance = 2e-7 * size * log2Of (size);
        double worstSample = 0.0;

        for (int t = 0; t < size; ++t)
            worstSample = std::max (worstSample, std::abs ((double) fft.samples[(size_t) t] - (double) size * x[(size_t) t]));

        EXPECT_LE (worstSample, sampleTolerance);
    }
}

TEST (FftPlan, BinsSitInOrderWithDcFirstAndNyquistLast)
{
    // Hand-worked spectra: a constant is all DC and (-1)^t all Nyquist, at
    // floats 0 and N of the spectrum; back from single bins.
    for (auto size : { 4, 16, 1024 })
    {
        SCOPED_TRACE ("size " + std::to_string (size));
        PlanRunner fft (size);
        const auto alternating = [] (int t) { return t % 2 == 0 ? 1.0 : -1.0; };

        fft.forward (std::vector<float> ((size_t) size, 0.5f));
        EXPECT_EQ (fft.bin (0), std::complex<double> (0.5 * size, 0.0));

        for (int k = 1; k <= size / 2; ++k)
            EXPECT_NEAR (std::abs (fft.bin (k)), 0.0, 1e-6) << k;

        std::vector<float> nyquist ((size_t) size);

        for (int t = 0; t < size; ++t)
            nyquist[(size_t) t] = (float) alternating (t);

        fft.forward (nyquist);
        EXPECT_EQ (fft.bin (size / 2), std::complex<double> (size, 0.0));

        for (int k = 0; k < size / 2; ++k)
            EXPECT_NEAR (std::abs (fft.bin (k)), 0.0, 1e-6) << k;

        // Backward, with no 1/N: x[t] = X[0] + X[N/2] (-1)^t + the sum over
        // the other bins k < N/2 of 2 Re (X[k] e^(2 pi i k t / N)), each bin
        // standing for itself and its mirror N - k.
        struct Case { int bin; std::complex<float> value; std::function<double (int)> expected; };
        const Case cases[] = {
            { 0, { 3.0f, 0.0f }, [] (int) { return 3.0; } },
            { size / 2, { -2.0f, 0.0f }, [&] (int t) { return -2.0 * alternating (t); } },
            { 1, { 1.0f, 0.0f }, [size] (int t) { return 2.0 * std::cos (2.0 * pi * t / size); } },
            { 1, { 0.0f, 1.0f }, [size] (int t) { return -2.0 * std::sin (2.0 * pi * t / size); } },
        };

        for (const auto& c : cases)
        {
            fft.setBins ({ { c.bin, c.value } });
            fft.backward();

            for (int t = 0; t < size; ++t)
                EXPECT_NEAR (fft.samples[(size_t) t], c.expected (t), 1e-5) << "bin " << c.bin << ", t=" << t;
        }
    }
}

TEST (RealFft, AlignedArraysAre64ByteAlignedAndNullSafe)
{
    for (size_t count : std::initializer_list<size_t> { 0, 1, 3, 17, 1000, 65536 })
    {
        auto* p = RealFft::allocateAligned (count);
        ASSERT_NE (p, nullptr) << count;
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 64, 0u) << count;
        std::fill (p, p + count, 1.0f);
        RealFft::freeAligned (p);
    }

    EXPECT_EQ (RealFft::allocateAligned (SIZE_MAX / 2), nullptr);
    RealFft::freeAligned (nullptr);
}
