/*
 * Turns a magnitude curve into an impulse response by way of its logarithm's cepstrum. One
 * in-place FFT serves all three passes: log spectrum to cepstrum, folded cepstrum to complex log
 * spectrum, and spectrum to time. The passes share one buffer, so their order is fixed, and since
 * the FFT never scales, the caller divides by n.
 */
#include "MinimumPhase.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace irgen
{
namespace
{
    using Complex = std::complex<double>;

    /** Decimation-in-time radix-2 FFT of a power-of-two length, in place;
        sign -1 forward, +1 inverse (unscaled). */
    void transform (std::vector<Complex>& data, int sign)
    {
        const size_t n = data.size();

        // j counts in bit-reversed order beside i: for n = 8 it runs 0, 4, 2, 6, 1, 5, 3, 7.
        // Swapping only when i < j keeps a pair from being swapped back.
        for (size_t i = 0, j = 0; i < n; ++i)
        {
            if (i < j)
                std::swap (data[i], data[j]);

            size_t bit = n / 2;

            while (bit > 0 && (j & bit) != 0)
            {
                j &= ~bit;
                bit /= 2;
            }

            j |= bit;
        }

        const double pi = 3.14159265358979323846;

        for (size_t half = 1; half < n; half *= 2)
        {
            // twiddles from one table per stage, each computed directly (no drift)
            std::vector<Complex> w (half);

            for (size_t k = 0; k < half; ++k)
                w[k] = std::polar (1.0, sign * pi * (double) k / (double) half);

            for (size_t start = 0; start < n; start += 2 * half)
                for (size_t k = 0; k < half; ++k)
                {
                    const Complex odd = w[k] * data[start + half + k];
                    data[start + half + k] = data[start + k] - odd;
                    data[start + k] += odd;
                }
        }
    }
}

std::vector<double> minimumPhase (const std::function<double (double hz)>& magnitude, double sampleRate, int numSamples)
{
    size_t n = 1;

    // At 48000 Hz the first condition needs 64000 points, so n becomes 65536.
    while ((double) n < sampleRate / 0.75 || n < 4 * (size_t) std::max (numSamples, 1))
        n *= 2;

    std::vector<double> mag (n / 2 + 1);

    for (size_t k = 0; k <= n / 2; ++k)
        mag[k] = magnitude (sampleRate * (double) k / (double) n);

    // Keeps the logarithm finite where the magnitude is zero.
    const double floor = *std::max_element (mag.begin(), mag.end()) * 1.0e-10;
    std::vector<Complex> c (n);

    for (size_t k = 0; k <= n / 2; ++k)
    {
        c[k] = std::log (std::max (mag[k], floor));

        // Bins 0 and n/2 are their own mirror images.
        if (k > 0 && k < n / 2)
            c[n - k] = c[k];
    }

    transform (c, +1);      // the real cepstrum (times n)

    // fold: keep quefrency 0 and n/2, double the positive ones, drop the negative ones
    for (size_t i = 1; i < n / 2; ++i)
        c[i] *= 2.0;

    for (size_t i = n / 2 + 1; i < n; ++i)
        c[i] = 0.0;

    for (auto& v : c)
        v /= (double) n;

    transform (c, -1);

    for (auto& v : c)
        v = std::exp (v);

    transform (c, +1);

    std::vector<double> ir ((size_t) std::max (numSamples, 0));

    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = c[i].real() / (double) n;

    return ir;
}

} // namespace irgen
