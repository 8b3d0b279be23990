#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

#include "engine/RealFft.h"
#include "engine/SampleRing.h"

class FftPlan;

/** Eco mode's convolver: one or two channels with one IR of N samples (a
    power of two), one transform of N per piece of input.

    The input is cut into pieces of at most pieceLength samples, counted from
    the start of each process call. A piece is zero-padded to N, multiplied
    with the IR's spectrum and transformed back: the result is the piece's
    circular convolution with the IR, which wraps around onto the piece's own
    start once the piece and the IR together are longer than N (the sound of
    eco mode, whose IR sums are cut that short). Its first samples are the
    piece's output; the rest is held and added to the output of the pieces
    that follow (overlap-add), until takeTail or reset.

    The same shape as PartitionedConvolver (process, takeTail, reset), so the
    engine hands over between the two alike in both directions.

    Used by one thread at a time. Only prepare allocates (and plans the
    transform when it is new); process, reset and takeTail take no lock and
    make no system call.
*/
class WrappingConvolver
{
public:
    static constexpr int maxChannels = 2;

    WrappingConvolver() = default;

    /** Takes the spectrum of an IR of irLength samples (a power of two from
        4 on), sized for pieces of pieceLength samples (1 .. irLength), and
        forgets all input. Allocates, and plans the transform if it is not
        planned yet. Returns false when memory or the transform is missing;
        the convolver is then unprepared. */
    bool prepare (const float* ir, int irLength, int pieceLength);

    /** Convolves numSamples samples of channels 0 .. numChannels-1 (1 or 2).
        input and output may be the same arrays. Returns false when a result
        is not finite; the output and what is held are then unusable (reset). */
    bool process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;

    /** Forgets all input: from here on the output holds only what follows. */
    void reset() noexcept;

    /** Exchanges everything with another convolver (no allocation, no
        free): one prepared on another thread takes this one's place. */
    void swap (WrappingConvolver& other) noexcept;

    /** Adds to dest[c][0 .. getTailLength()) what the input given so far
        would still produce if only silence followed, for channels
        0 .. numChannels-1, then resets. */
    void takeTail (float* const* dest, int numChannels) noexcept;

    /** The longest tail takeTail can give: N (0 before prepare). */
    int getTailLength() const noexcept      { return prepared ? size : 0; }

    /** The transform length N (0 before prepare). */
    int getSize() const noexcept            { return prepared ? size : 0; }

    /** The longest piece process convolves at once. */
    int getPieceLength() const noexcept     { return prepared ? pieceLength : 0; }

    bool isPrepared() const noexcept        { return prepared; }

private:
    const FftPlan* plan = nullptr;           // the transforms of N
    int size = 0, pieceLength = 0, workSize = 0;
    bool prepared = false;
    std::int64_t now = 0;                    // samples since the last reset
    RealFft::AlignedArray irSpectrum;        // the IR's spectrum, scaled by 1/N
    RealFft::AlignedArray time, spectra[maxChannels], product;
    SampleRing held[maxChannels];            // per channel: output still to come

    bool allocate (int n);

    JUCE_DECLARE_NON_COPYABLE (WrappingConvolver)
};
