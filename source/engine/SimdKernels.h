#pragma once

#include <vector>

/** The convolver's inner loops, in a portable form and, on x86-64 processors
    that have them, with AVX2 and FMA instructions (chosen once, at run time,
    so the program still runs on any x86-64 processor). */
namespace SimdKernels
{
    /** y[i] = sum over j < numTaps of reversedTaps[j] * x[i + j], i < n: a
        direct FIR filter whose input x starts numTaps - 1 samples before the
        first output. */
    void firFilter (const float* x, const float* reversedTaps, int numTaps, float* y, int n) noexcept;

    /** y += a * b, bin by bin, for spectra of complex numbers with real and
        imaginary parts interleaved; numFloats (twice the number of bins) a
        multiple of 16, all arrays 64-byte aligned. */
    void multiplyAdd (float* y, const float* a, const float* b, int numFloats) noexcept;

    /** One form of both kernels, with the contracts above. The product calls
        only the two functions above, which pick a form once per process;
        this seam lets a test run every form on any machine. */
    struct Form
    {
        const char* name;
        void (*firFilter) (const float* x, const float* reversedTaps, int numTaps, float* y, int n) noexcept;
        void (*multiplyAdd) (float* y, const float* a, const float* b, int numFloats) noexcept;
    };

    /** The forms this processor can run: "portable" first, then "avx2+fma"
        where it is built (x86-64, GCC or Clang) and the processor has those
        instructions. The last one is the form the functions above run. */
    std::vector<Form> formsOnThisMachine();
}
