#include <gtest/gtest.h>

#include "engine/RealFft.h"
#include "engine/SimdKernels.h"
#include "support/Signals.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

using namespace TestSupport;

namespace
{
    /** The kernels' results the plain way, accumulated in double. */
    std::vector<double> naiveFir (const std::vector<float>& x, const std::vector<float>& reversedTaps, int n)
    {
        std::vector<double> y ((size_t) n, 0.0);

        for (int i = 0; i < n; ++i)
            for (size_t j = 0; j < reversedTaps.size(); ++j)
                y[(size_t) i] += (double) reversedTaps[j] * (double) x[(size_t) i + j];

        return y;
    }

    /** The same floats, bit for bit. */
    bool sameBits (const float* a, const float* b, int count)
    {
        return count <= 0 || std::memcmp (a, b, sizeof (float) * (size_t) count) == 0;
    }

    /** Each output's sum of |term|: what float rounding is proportional to. */
    std::vector<double> firMagnitudes (const std::vector<float>& x, const std::vector<float>& reversedTaps, int n)
    {
        std::vector<double> m ((size_t) n, 0.0);

        for (int i = 0; i < n; ++i)
            for (size_t j = 0; j < reversedTaps.size(); ++j)
                m[(size_t) i] += std::abs ((double) reversedTaps[j] * (double) x[(size_t) i + j]);

        return m;
    }
}

TEST (SimdKernels, EveryFormOfEveryKernelMatchesThePlainLoop)
{
    const auto forms = SimdKernels::formsOnThisMachine();
    ASSERT_FALSE (forms.empty());
    EXPECT_STREQ (forms.front().name, "portable");

    for (const auto& form : forms)
        std::printf ("kernel form on this machine: %s\n", form.name);

    std::mt19937 rng (7);
    const auto epsilon = (double) std::numeric_limits<float>::epsilon();

    // firFilter: outputs in runs of 32, then of 8, then one by one, and the
    // taps of a run of 8 in fours then one by one: lengths and tap counts
    // on both sides of each step reach every loop and every remainder.
    const int lengths[] = { 0, 1, 7, 8, 9, 31, 32, 33, 39, 40, 41, 63, 64, 65, 71, 72, 95, 96, 97, 1024 };
    const int tapCounts[] = { 0, 1, 2, 3, 4, 5, 7, 8, 9, 127, 128, 129 };

    for (auto n : lengths)
    {
        for (auto numTaps : tapCounts)
        {
            // Exactly as many samples as the kernel may read, and exactly n
            // outputs, so that a sanitiser sees any access beyond them.
            const auto x = randomSignal (rng, (size_t) (n + std::max (numTaps - 1, 0)));
            const auto taps = randomSignal (rng, (size_t) numTaps);
            const auto expected = naiveFir (x, taps, n);
            const auto magnitudes = firMagnitudes (x, taps, n);
            std::vector<float> dispatched ((size_t) n, 99.0f);
            SimdKernels::firFilter (x.data(), taps.data(), numTaps, dispatched.data(), n);

            for (const auto& form : forms)
            {
                std::vector<float> y ((size_t) n, 99.0f);   // every output must be written
                form.firFilter (x.data(), taps.data(), numTaps, y.data(), n);

                // A sum of numTaps float products is within numTaps roundings
                // of its terms' magnitude; a missed, repeated or wrong tap is
                // off by a whole term.
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR (y[(size_t) i], expected[(size_t) i], numTaps * epsilon * magnitudes[(size_t) i])
                        << form.name << ": n=" << n << " taps=" << numTaps << " i=" << i;
            }

            // The product's call runs the last form, bit for bit.
            std::vector<float> chosen ((size_t) n, 99.0f);
            forms.back().firFilter (x.data(), taps.data(), numTaps, chosen.data(), n);
            EXPECT_TRUE (sameBits (chosen.data(), dispatched.data(), n))
                << forms.back().name << ": n=" << n << " taps=" << numTaps;
        }
    }

    // multiplyAdd: spectra of 8 to 1032 complex bins (numFloats a multiple
    // of 16, as the convolvers pad them), added to what y held.
    for (auto numFloats : { 16, 32, 48, 64, 80, 272, 2064 })
    {
        const auto a = randomSignal (rng, (size_t) numFloats), b = randomSignal (rng, (size_t) numFloats),
                   start = randomSignal (rng, (size_t) numFloats);
        std::vector<double> expected ((size_t) numFloats);

        for (int k = 0; k < numFloats; k += 2)
        {
            const std::complex<double> product = std::complex<double> (a[(size_t) k], a[(size_t) k + 1])
                                                  * std::complex<double> (b[(size_t) k], b[(size_t) k + 1]);
            expected[(size_t) k] = start[(size_t) k] + product.real();
            expected[(size_t) k + 1] = start[(size_t) k + 1] + product.imag();
        }

        auto pa = RealFft::makeAlignedArray ((size_t) numFloats), pb = RealFft::makeAlignedArray ((size_t) numFloats),
             y = RealFft::makeAlignedArray ((size_t) numFloats), dispatched = RealFft::makeAlignedArray ((size_t) numFloats);
        std::copy (a.begin(), a.end(), pa.get());
        std::copy (b.begin(), b.end(), pb.get());
        std::copy (start.begin(), start.end(), dispatched.get());
        SimdKernels::multiplyAdd (dispatched.get(), pa.get(), pb.get(), numFloats);

        for (const auto& form : forms)
        {
            std::copy (start.begin(), start.end(), y.get());
            form.multiplyAdd (y.get(), pa.get(), pb.get(), numFloats);

            // |a|, |b|, |y| <= 1: each result is within a few roundings of 3.
            for (int k = 0; k < numFloats; ++k)
                ASSERT_NEAR (y[(size_t) k], expected[(size_t) k], 1e-6) << form.name << ": numFloats=" << numFloats << " k=" << k;
        }

        EXPECT_TRUE (sameBits (y.get(), dispatched.get(), numFloats))
            << forms.back().name << ": numFloats=" << numFloats;
    }
}
