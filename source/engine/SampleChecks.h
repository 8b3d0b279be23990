#pragma once

#include <cstdint>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

/** Checks of sample values by their bit patterns rather than by
    std::isfinite, so that they hold whatever floating-point flags the code
    is built with. */
namespace SampleChecks
{
    /** Whether every magnitude is below the one whose bit pattern is given.

        A magnitude's bit pattern is below 2^31, so the patterns are compared
        as signed 32-bit numbers, which the baseline x86-64 instruction set
        compares four at a time (an unsigned maximum it can only take one by
        one): about 0.1 ns a sample instead of 0.45. No early exit, so the
        cost is the same for every block. */
    inline bool allBelow (const float* values, int numValues, std::uint32_t limitBits) noexcept
    {
        const auto limit = (std::int32_t) limitBits;
        int k = 0;

       #if defined (__SSE2__) || defined (_M_X64)
        const auto magnitude = _mm_set1_epi32 (0x7fffffff);
        const auto largestAllowed = _mm_set1_epi32 (limit - 1);
        auto anyAtOrAbove = _mm_setzero_si128();

        for (; k + 16 <= numValues; k += 16)
        {
            for (int j = 0; j < 16; j += 4)
            {
                const auto bits = _mm_and_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (values + k + j)), magnitude);
                anyAtOrAbove = _mm_or_si128 (anyAtOrAbove, _mm_cmpgt_epi32 (bits, largestAllowed));
            }
        }

        if (_mm_movemask_epi8 (anyAtOrAbove) != 0)
            return false;
       #endif

        std::int32_t rest = 0;

        for (; k < numValues; ++k)
        {
            std::int32_t bits;
            std::memcpy (&bits, values + k, sizeof (bits));
            rest |= (std::int32_t) ((bits & 0x7fffffff) >= limit);
        }

        return rest == 0;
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

    /** Whether every magnitude is at most 1.0 (full scale), none NaN or
        infinite: 1.0f is 0x3f800000, and everything above it, the
        infinities and NaNs included, has a larger pattern. */
    inline bool allWithinFullScale (const float* values, int numValues) noexcept
    {
        return allBelow (values, numValues, 0x3f800001u);
    }

    /** The largest magnitude among the values, NaNs left out (an infinity
        counts): what a peak meter shows. Four running maxima of four lanes
        each, as a serial maximum waits on the one before it at every
        sample; the maximum of floats is exact, so the result is the same in
        any order. */
    inline float largestMagnitude (const float* values, int numValues) noexcept
    {
        float largest = 0.0f;
        int k = 0;

       #if defined (__SSE2__) || defined (_M_X64)
        const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 m[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };

        // A NaN in the first operand of maxps yields the second: the running maximum.
        for (; k + 16 <= numValues; k += 16)
            for (int j = 0; j < 4; ++j)
                m[j] = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (values + k + 4 * j), magnitude), m[j]);

        const auto all = _mm_max_ps (_mm_max_ps (m[0], m[1]), _mm_max_ps (m[2], m[3]));
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, all);

        for (auto lane : lanes)
            largest = lane > largest ? lane : largest;
       #endif

        for (; k < numValues; ++k)
        {
            const auto v = values[k] < 0.0f ? -values[k] : values[k];
            largest = v > largest ? v : largest;   // NaN compares false: left out
        }

        return largest;
    }
}
