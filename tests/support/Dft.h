#pragma once

#include <algorithm>
#include <complex>
#include <vector>

/** The discrete Fourier transform written the plain way, in double
    precision: the oracle every FFT test is judged by. */
namespace TestSupport
{
    constexpr double pi = 3.14159265358979323846;

    /** X[f] = sum x[t] e^(-2 pi i f t / N) for every bin f < N. O(N^2). */
    inline std::vector<std::complex<double>> naiveDft (const std::vector<float>& x)
    {
        const auto n = x.size();
        std::vector<std::complex<double>> spectrum (n);

        for (size_t f = 0; f < n; ++f)
            for (size_t t = 0; t < n; ++t)
                spectrum[f] += (double) x[t] * std::polar (1.0, -2.0 * pi * (double) ((f * t) % n) / (double) n);

        return spectrum;
    }

    /** X[f] for one bin, O(N): the phase is taken exactly every 1024 samples
        and advanced by one complex multiplication per sample in between
        (a relative error near 1e-13), so that bins of signals of millions
        of samples take milliseconds. */
    inline std::complex<double> dftBin (const std::vector<float>& x, size_t f)
    {
        const auto n = x.size();
        const auto phaseOf = [n, f] (size_t t) { return std::polar (1.0, -2.0 * pi * (double) ((f * t) % n) / (double) n); };
        const auto step = phaseOf (1);
        std::complex<double> sum;

        for (size_t start = 0; start < n; start += 1024)
        {
            auto phase = phaseOf (start);

            for (size_t t = start; t < std::min (n, start + 1024); ++t, phase *= step)
                sum += (double) x[t] * phase;
        }

        return sum;
    }
}
