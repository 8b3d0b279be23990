#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

/** How loud a change clicks while a steady note plays: the output high-passed
    at 3 kHz (4th-order Butterworth, two biquads in double), which leaves a
    low note far below anything audible, and the peak of that in a window
    after the change in dB over its peak in the same window before it. 0 dB
    means no trace of the change above 3 kHz. Shared by click_bench and the
    plug-in host tests. */
namespace ClickFigure
{
    inline std::vector<double> highPassedAt3kHz (const std::vector<float>& x, double rate)
    {
        constexpr double pi = 3.14159265358979323846;
        std::vector<double> y (x.begin(), x.end());
        const auto w0 = 2.0 * pi * 3000.0 / rate;

        for (int k = 0; k < 2; ++k)
        {
            const auto q = 1.0 / (2.0 * std::cos (pi * (2.0 * k + 1.0) / 8.0));
            const auto alpha = std::sin (w0) / (2.0 * q), c = std::cos (w0), a0 = 1.0 + alpha;
            const auto b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

            for (auto& s : y)
            {
                const auto in = s;
                s = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1; x1 = in; y2 = y1; y1 = s;
            }
        }

        return y;
    }

    inline double peak (const std::vector<double>& y, size_t from, size_t to)
    {
        double m = 0.0;

        for (auto i = from; i < to && i < y.size(); ++i)
            m = std::max (m, std::abs (y[i]));

        return m;
    }

    /** dB of the high-passed peak in the `window` samples from `at` over the
        peak in the `window` samples before it; with settledFrom, over the
        louder of that and the peak in the `window` samples from settledFrom
        (the steady sound after the change), for a change between sounds of
        different levels whose louder side comes after it. */
    inline double decibelsOverSteady (const std::vector<double>& highPassed, size_t at, size_t window,
                                      size_t settledFrom = 0)
    {
        auto steady = peak (highPassed, at - std::min (at, window), at);

        if (settledFrom > 0)
            steady = std::max (steady, peak (highPassed, settledFrom, settledFrom + window));

        const auto after = peak (highPassed, at, at + window);
        return 20.0 * std::log10 (std::max (after, 1e-30) / std::max (steady, 1e-30));
    }
}
