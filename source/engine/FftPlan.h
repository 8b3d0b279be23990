#pragma once

/** FFTW's real transforms of one power-of-two size, with the spectrum as
    size/2 + 1 complex bins, real and imaginary parts interleaved: the layout
    the convolvers multiply in.

    Plans are made once per size and process (FFTW_ESTIMATE: measuring would
    take seconds) and kept until the process ends, so a size costs its
    planning only the first time any engine asks for it. forSize takes no
    lock for a size already planned; otherwise it locks and plans, so sizes
    are planned ahead (prepareSizes) off the audio thread. forward and
    backward take no lock and never allocate.

    Neither direction normalises: forward then backward gives size times the
    input. Every array handed over must be 64-byte aligned (RealFft's
    allocateAligned), as the plans were made for such arrays.
*/
class FftPlan
{
public:
    /** The transforms for `size` (a power of two from 4 to 2^25), or nullptr
        when the size is outside that range or planning failed. */
    static const FftPlan* forSize (int size);

    /** Plans every power of two from smallest to largest that is not planned
        yet. */
    static void prepareSizes (int smallest, int largest);

    /** Floats of one spectrum of a size-point transform (size/2 + 1 complex
        bins), padded to a multiple of 16 so that the vector kernels need no
        remainder loop. Arrays for forward's output are allocated this long. */
    static constexpr int spectrumFloats (int size) noexcept   { return (2 * (size / 2 + 1) + 15) & ~15; }

    /** size real samples in, size/2 + 1 complex bins out. */
    void forward (const float* input, float* spectrum) const noexcept;

    /** size/2 + 1 complex bins in (overwritten: they are scratch afterwards),
        size real samples out. */
    void backward (float* spectrum, float* output) const noexcept;

    FftPlan (void* forwardTransform, void* backwardTransform) noexcept
        : forwardPlan (forwardTransform), backwardPlan (backwardTransform) {}

    ~FftPlan();
    FftPlan (const FftPlan&) = delete;
    FftPlan& operator= (const FftPlan&) = delete;

private:
    void* forwardPlan;
    void* backwardPlan;
};
