/*
 * Computes two inner loops, a direct FIR filter and a complex multiply-accumulate, each as a plain
 * loop and, with GCC or Clang on x86-64, with AVX2 and FMA intrinsics. A flag set during static
 * initialisation records whether the processor has both instruction sets, and the two public
 * functions branch on it at every call. That flag is the one piece of shared state; the loops work
 * purely on the caller's arrays.
 */
#include "engine/SimdKernels.h"

#if (defined (__x86_64__) || defined (_M_X64)) && (defined (__GNUC__) || defined (__clang__))
 #define CABSIM_X86_DISPATCH 1
 #include <immintrin.h>
#else
 // Other compilers lack the target attribute and the __builtin_cpu functions used below, so they
 // build the portable forms alone.
 #define CABSIM_X86_DISPATCH 0
#endif

namespace
{
    //==============================================================================
    // Portable forms: plain loops the compiler vectorises with the baseline
    // instruction set.
    void firFilterPortable (const float* x, const float* taps, int numTaps, float* y, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            y[i] = 0.0f;

        // Taps run in the outer loop so that each pass updates independent outputs, which
        // vectorises without reordering a float sum. With taps {1, 2} and x {3, 4, 5}, y is {3, 4}
        // after the first pass and {11, 14} after the second. y must not overlap x, as it is
        // written while x is still being read.
        for (int j = 0; j < numTaps; ++j)
        {
            const auto h = taps[j];
            const auto* xj = x + j;

            for (int i = 0; i < n; ++i)
                y[i] += h * xj[i];
        }
    }

    // __restrict promises that y overlaps neither a nor b. numFloats must be even, as each step
    // handles one re/im pair.
    void multiplyAddPortable (float* __restrict y, const float* __restrict a, const float* __restrict b,
                              int numFloats) noexcept
    {
        for (int i = 0; i < numFloats; i += 2)
        {
            const auto ar = a[i], ai = a[i + 1], br = b[i], bi = b[i + 1];
            y[i]     += ar * br - ai * bi;
            y[i + 1] += ar * bi + ai * br;
        }
    }

   #if CABSIM_X86_DISPATCH
    //==============================================================================
    // AVX2 + FMA forms.
    __attribute__ ((target ("avx2,fma")))
    void firFilterAvx2 (const float* x, const float* taps, int numTaps, float* y, int n) noexcept
    {
        int i = 0;

        // 32 outputs at a time: four independent sums keep the FMA units busy.
        for (; i + 32 <= n; i += 32)
        {
            auto s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();

            for (int j = 0; j < numTaps; ++j)
            {
                const auto h = _mm256_broadcast_ss (taps + j);
                // The furthest read is x[n + numTaps - 2], the same as in the scalar loop, so the
                // wide loads need no extra padding after x.
                const auto* xj = x + i + j;
                s0 = _mm256_fmadd_ps (h, _mm256_loadu_ps (xj),      s0);
                s1 = _mm256_fmadd_ps (h, _mm256_loadu_ps (xj + 8),  s1);
                s2 = _mm256_fmadd_ps (h, _mm256_loadu_ps (xj + 16), s2);
                s3 = _mm256_fmadd_ps (h, _mm256_loadu_ps (xj + 24), s3);
            }

            _mm256_storeu_ps (y + i,      s0);
            _mm256_storeu_ps (y + i + 8,  s1);
            _mm256_storeu_ps (y + i + 16, s2);
            _mm256_storeu_ps (y + i + 24, s3);
        }

        // 8 outputs at a time, the taps split in four interleaved sums.
        for (; i + 8 <= n; i += 8)
        {
            // A single sum would make every FMA wait for the one before it. Splitting by tap
            // changes the order of additions, so the last bits can differ from the other loops.
            auto s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
            int j = 0;

            for (; j + 4 <= numTaps; j += 4)
            {
                const auto* xj = x + i + j;
                s0 = _mm256_fmadd_ps (_mm256_broadcast_ss (taps + j),     _mm256_loadu_ps (xj),     s0);
                s1 = _mm256_fmadd_ps (_mm256_broadcast_ss (taps + j + 1), _mm256_loadu_ps (xj + 1), s1);
                s2 = _mm256_fmadd_ps (_mm256_broadcast_ss (taps + j + 2), _mm256_loadu_ps (xj + 2), s2);
                s3 = _mm256_fmadd_ps (_mm256_broadcast_ss (taps + j + 3), _mm256_loadu_ps (xj + 3), s3);
            }

            // The 1 to 3 taps left over when numTaps is no multiple of 4: with 7 taps, 4 to 6 land
            // here.
            for (; j < numTaps; ++j)
                s0 = _mm256_fmadd_ps (_mm256_broadcast_ss (taps + j), _mm256_loadu_ps (x + i + j), s0);

            _mm256_storeu_ps (y + i, _mm256_add_ps (_mm256_add_ps (s0, s1), _mm256_add_ps (s2, s3)));
        }

        // The last n % 8 outputs: n = 45 gives 32 from the first loop, 8 from the second and 5
        // here.
        for (; i < n; ++i)
        {
            auto sum = 0.0f;

            for (int j = 0; j < numTaps; ++j)
                sum += taps[j] * x[i + j];

            y[i] = sum;
        }
    }

    __attribute__ ((target ("avx2,fma")))
    void multiplyAddAvx2 (float* y, const float* a, const float* b, int numFloats) noexcept
    {
        // Four bins at a time: (ar + i ai)(br + i bi) from the real parts of b
        // repeated, and the imaginary parts of b against a with re and im swapped.
        for (int i = 0; i < numFloats; i += 8)
        {
            // Aligned loads and stores fault on an address that is not 32-byte aligned, and each
            // step touches 8 floats, so a length that is no multiple of 8 would run past the end.
            const auto av = _mm256_load_ps (a + i);
            const auto bv = _mm256_load_ps (b + i);
            const auto swapped = _mm256_permute_ps (av, 0xb1);
            const auto imaginaryTerms = _mm256_mul_ps (swapped, _mm256_movehdup_ps (bv));
            // Subtracts in the even (real) places and adds in the odd (imaginary) ones. For (1 +
            // 2i)(3 + 4i), imaginaryTerms is (8, 4) and av times the real part is (3, 6), giving
            // (-5, 10).
            const auto product = _mm256_fmaddsub_ps (av, _mm256_moveldup_ps (bv), imaginaryTerms);
            _mm256_store_ps (y + i, _mm256_add_ps (_mm256_load_ps (y + i), product));
        }
    }

    bool detectAvx2() noexcept
    {
        __builtin_cpu_init();
        // Both are tested because the kernels use both, and AVX2 support does not imply FMA.
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }

    // Decided while the program loads, so no audio block pays for it.
    const bool avx2Available = detectAvx2();

    // Reads false until the flag's initialiser has run, so a call from an earlier static
    // initialiser gets the portable form.
    bool hasAvx2() noexcept   { return avx2Available; }
   #endif
}

namespace SimdKernels
{
    void firFilter (const float* x, const float* reversedTaps, int numTaps, float* y, int n) noexcept
    {
       #if CABSIM_X86_DISPATCH
        if (hasAvx2())
            return firFilterAvx2 (x, reversedTaps, numTaps, y, n);
       #endif

        firFilterPortable (x, reversedTaps, numTaps, y, n);
    }

    void multiplyAdd (float* y, const float* a, const float* b, int numFloats) noexcept
    {
       #if CABSIM_X86_DISPATCH
        if (hasAvx2())
            return multiplyAddAvx2 (y, a, b, numFloats);
       #endif

        multiplyAddPortable (y, a, b, numFloats);
    }

    std::vector<Form> formsOnThisMachine()
    {
        std::vector<Form> forms { { "portable", firFilterPortable, multiplyAddPortable } };

       #if CABSIM_X86_DISPATCH
        if (hasAvx2())
            forms.push_back ({ "avx2+fma", firFilterAvx2, multiplyAddAvx2 });
       #endif

        return forms;
    }
}
