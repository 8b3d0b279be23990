#pragma once

#include <cmath>

/** The Kaiser-windowed sinc that interpolates between samples wherever the
    engine needs a value at a fraction of a sample: microphone 2's fractional
    delay and the alignment's sub-sample peak. Each user picks its reach and
    window shape: a longer reach keeps the kernel flat closer to the Nyquist
    frequency, a larger beta makes its stop band deeper and its passband
    ripple smaller. */
namespace WindowedSinc
{
    /** The zeroth-order modified Bessel function, by its power series. */
    inline double besselI0 (double x) noexcept
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 50; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;

            if (term < sum * 1e-17)
                break;
        }

        return sum;
    }

    /** The kernel at t samples from its centre: 1 at 0, 0 at the other whole
        numbers and from `reach` samples on. */
    inline double at (double t, int reach, double kaiserBeta) noexcept
    {
        constexpr double pi = 3.14159265358979323846;

        if (! (std::abs (t) < (double) reach))
            return 0.0;

        const auto x = t / (double) reach;
        const auto window = besselI0 (kaiserBeta * std::sqrt (1.0 - x * x)) / besselI0 (kaiserBeta);
        const auto sinc = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
        return sinc * window;
    }
}
