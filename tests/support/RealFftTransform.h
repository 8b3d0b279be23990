#pragma once

#include "engine/RealFft.h"

/** Opaque transform setup for one size N; made by RealFft::createSetup. */
struct RealFftSetup;

/** The test oracle's FFT (ReferenceEngine's): single-precision FFT of real
    signals with the one spectral operation an overlap-add convolver needs.

    The product runs FftPlan (engine/FftPlan.h) instead: the same FFTW
    library, but r2c/c2r plans of powers of two with the spectrum as
    interleaved complex bins. This one runs FFTW's r2r halfcomplex plans, for
    sizes with factors 2, 3 and 5, so the oracle shares no transform code
    with the product; only the aligned arrays (engine/RealFft.h) are common.

    Contract (what the oracle relies on):
    - forward, multiplyAccumulate and backward agree on one spectrum layout of
      N floats (the internal order); DC and Nyquist are two real values that
      multiplyAccumulate multiplies separately, never as one complex number;
    - neither direction normalises: forward then backward returns N times the
      input, so a convolver passes scale 1/N to multiplyAccumulate;
    - transform and multiplyAccumulate only read the setup, so one setup may
      serve several threads at once, each with its own arrays; the forward
      transform and backwardConsumingInput need no scratch of N floats and
      never allocate.

    All arrays handed to transform and multiplyAccumulate must come from
    allocateAligned (64-byte aligned).
*/
namespace RealFft
{
    enum class Direction { forward, backward };

    /** Makes a setup for `size` real samples. Returns nullptr unless size is a
        positive multiple of 32 whose quarter has no prime factor other than
        2, 3 and 5. Allocates. */
    RealFftSetup* createSetup (int size);

    /** Releases a setup made by createSetup. Accepts nullptr. */
    void destroySetup (RealFftSetup* setup) noexcept;

    /** The size the setup was made for. */
    int getSize (const RealFftSetup& setup) noexcept;

    /** Transforms N floats from input into output (distinct arrays). Forward:
        N real samples in, a spectrum in the internal order out. Backward: a
        spectrum in, N real samples out. The input is left unchanged. Forward
        never allocates; backward may (see backwardConsumingInput). */
    void transform (const RealFftSetup& setup, const float* input, float* output, Direction direction) noexcept;

    /** Backward transform that may overwrite the spectrum it reads (which is
        scratch afterwards); otherwise the same as transform (..., backward).

        Keeping the input intact makes the backward transform go through an
        internal buffer that the FFT library may take from the heap on every
        call, while this one never allocates. spectrum and output are
        distinct arrays of N floats. */
    void backwardConsumingInput (const RealFftSetup& setup, float* spectrum, float* output) noexcept;

    /** ab += a * b * scale, bin by bin, for spectra in the internal order.
        ab must be distinct from a and b. */
    void multiplyAccumulate (const RealFftSetup& setup, const float* a, const float* b, float* ab, float scale) noexcept;

    struct SetupDeleter { void operator() (RealFftSetup* s) const noexcept { destroySetup (s); } };

    /** Owning handle, so that no setup can leak or be freed twice. */
    using SetupPtr = std::unique_ptr<RealFftSetup, SetupDeleter>;
}
