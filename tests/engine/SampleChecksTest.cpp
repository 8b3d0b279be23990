#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/SampleChecks.h"

// The scans judge every sample wherever it sits: in the four-wide part of a
// block or in its rest, at every block length, against the plain reading of
// each rule (std::isfinite, |x| <= 1e30, |x| <= 1).
TEST (SampleChecks, EverySampleAtEveryPlaceIsJudgedAsThePlainRuleJudgesIt)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[] { std::nanf (""), -std::nanf (""), inf, -inf, 1.0e31f, -1.0e31f, 1.0000001f, -1.5f,
                        std::nextafter (1.0e30f, inf), 1.0e30f, 1.0f, -1.0f, 0.0f, -0.0f,
                        std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max() };

    for (int length : { 0, 1, 3, 4, 15, 16, 17, 31, 32, 33, 64, 100 })
    {
        for (int at = 0; at < length; at += (length > 20 ? 7 : 1))
        {
            for (auto value : bad)
            {
                std::vector<float> block ((size_t) length, 0.25f);
                block[(size_t) at] = value;
                SCOPED_TRACE (testing::Message() << "length " << length << ", sample " << at << " = " << value);

                EXPECT_EQ (SampleChecks::allFinite (block.data(), length), (bool) std::isfinite (value));
                EXPECT_EQ (SampleChecks::allUsable (block.data(), length), std::abs (value) <= 1.0e30f);
                EXPECT_EQ (SampleChecks::allWithinFullScale (block.data(), length), std::abs (value) <= 1.0f);
            }
        }

        const std::vector<float> clean ((size_t) length, -0.999f);
        EXPECT_TRUE (SampleChecks::allWithinFullScale (clean.data(), length)) << length;
    }
}

// A meter's peak: the largest magnitude wherever it sits, NaNs left out and
// infinities counted, against a plain maximum over std::abs.
TEST (SampleChecks, TheLargestMagnitudeIsThePlainMaximumWithNaNsLeftOut)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf ("");

    for (int length : { 0, 1, 3, 4, 15, 16, 17, 31, 32, 33, 64, 100 })
    {
        for (int at = 0; at < length; at += (length > 20 ? 5 : 1))
        {
            for (auto value : { -0.75f, 0.75f, 2.0f, -inf, inf, nan, -nan, -0.0f })
            {
                std::vector<float> block ((size_t) length);
                for (int i = 0; i < length; ++i)
                    block[(size_t) i] = (i % 3 == 0 ? -0.5f : 0.5f) * (float) (i + 1) / (float) (length + 1);

                block[(size_t) at] = value;
                // A NaN beside the peak as well, in the other part of the block.
                if (length > 1)
                    block[(size_t) (length - 1 - at)] = at == length - 1 - at ? value : nan;

                float expected = 0.0f;
                for (auto x : block)
                    if (! std::isnan (x))
                        expected = std::max (expected, std::abs (x));

                SCOPED_TRACE (testing::Message() << "length " << length << ", sample " << at << " = " << value);
                EXPECT_EQ (SampleChecks::largestMagnitude (block.data(), length), expected);
            }
        }
    }
}
