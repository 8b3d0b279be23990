#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

/** Checks of sample values by their bit patterns rather than by
    std::isfinite, so that they hold whatever floating-point flags the code
    is built with. */
namespace SampleChecks
{
    /** Whether every magnitude is below the one whose bit pattern is given. */
    inline bool allBelow (const float* values, int numValues, std::uint32_t limitBits) noexcept
    {
        std::uint32_t largest = 0;

        for (int k = 0; k < numValues; ++k)
        {
            std::uint32_t bits;
            std::memcpy (&bits, values + k, sizeof (bits));
            largest = std::max (largest, bits & 0x7fffffffu);
        }

        return largest < limitBits;
    }

    inline bool allFinite (const float* values, int numValues) noexcept
    {
        return allBelow (values, numValues, 0x7f800000u);   // the infinities and NaNs lie above
    }

    /** An input sample beyond 1e30 is a fault like a NaN: no audio comes near
        it, and the convolution of it could overflow in the transforms, where
        it would surface only blocks later. (1e30f is 0x7149f2ca.) */
    inline bool allUsable (const float* values, int numValues) noexcept
    {
        return allBelow (values, numValues, 0x7149f2cbu);
    }
}
