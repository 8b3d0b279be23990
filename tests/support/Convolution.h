#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

/** The direct time-domain convolution every convolver test is judged by, and
    a comparison of a result with it. */
namespace TestSupport
{
    /** Full linear convolution of x and h in double precision, written the
        plain way: y[t] = sum over s of x[s] * h[t - s]. Its length is
        x.size() + h.size() - 1 (empty when either is empty). */
    template <typename X, typename H>
    std::vector<double> directConvolution (const std::vector<X>& x, const std::vector<H>& h)
    {
        if (x.empty() || h.empty())
            return {};

        std::vector<double> y (x.size() + h.size() - 1, 0.0);

        for (size_t s = 0; s < x.size(); ++s)
            if (x[s] != X (0))
                for (size_t k = 0; k < h.size(); ++k)
                    y[s + k] += (double) x[s] * (double) h[k];

        return y;
    }

    /** y[index], or 0 beyond its end (a convolution is zero there). */
    inline double valueAt (const std::vector<double>& y, size_t index)
    {
        return index < y.size() ? y[index] : 0.0;
    }

    /** Whether the first actual.size() samples of expected (zero beyond its
        end) match actual within relativeTolerance times the peak magnitude of
        that stretch of expected. On failure the message names the first
        sample out of tolerance, both values there, and the largest error.

            EXPECT_TRUE (signalsAgree (output, directConvolution (x, h), 1e-5)); */
    template <typename A>
    ::testing::AssertionResult signalsAgree (const std::vector<A>& actual, const std::vector<double>& expected,
                                             double relativeTolerance)
    {
        double peak = 0.0;

        for (size_t k = 0; k < actual.size(); ++k)
            peak = std::max (peak, std::abs (valueAt (expected, k)));

        const auto tolerance = relativeTolerance * peak;
        double worst = 0.0;
        size_t worstIndex = 0, firstBad = actual.size();

        for (size_t k = 0; k < actual.size(); ++k)
        {
            const auto error = std::abs ((double) actual[k] - valueAt (expected, k));

            // A NaN never compares greater, so it is caught by the negation.
            if (! (error <= tolerance) && firstBad == actual.size())
                firstBad = k;

            if (! (error <= worst))
            {
                worst = error;
                worstIndex = k;
            }
        }

        if (firstBad == actual.size())
            return ::testing::AssertionSuccess();

        std::ostringstream message;
        message.precision (9);
        message << "sample " << firstBad << " is " << (double) actual[firstBad] << ", expected "
                << valueAt (expected, firstBad) << " (tolerance " << tolerance << " = " << relativeTolerance
                << " x peak " << peak << "); largest error " << worst << " at sample " << worstIndex
                << " of " << actual.size();
        return ::testing::AssertionFailure() << message.str();
    }
}
