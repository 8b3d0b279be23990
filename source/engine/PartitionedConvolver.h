#pragma once

#include <cstdint>
#include <vector>

#include "engine/RealFft.h"
#include "engine/SampleRing.h"

class FftPlan;

/** Zero-latency convolution of one or two channels with one IR, for blocks of
    any length (one sample to millions, changing from call to call).

    The IR is cut by time. Its first taps (the head) are applied directly in
    the time domain, so each output sample depends on the input up to that very
    sample. The rest is cut into partitions of 128, 1024, 8192 ... samples; a
    partition size starts only where the IR is already at least one partition
    long (Gardner's non-uniform scheme), so its FFT, run whenever that many new
    input samples have arrived, is done before its first output is due. A size
    takes the whole rest of the IR when that needs no more than 24 of its
    partitions, so a cabinet IR never runs a transform larger than 2048
    points within one block. Each
    such FFT is multiplied with all partitions of its size at once and the
    products are added to the spectra of the output blocks still to come (a
    delay line on the output side), so every input sample is convolved, in
    full, with the IR of its own time.

    When the host's blocks are long (256 samples or more, given as a hint),
    the direct head would cost more than it saves: the first partition size
    is then the largest power of two within a block, starts at the IR's first
    tap and is run at every block, its FFT taken over the block's input so
    far (uniformly partitioned convolution, as for blocks of that size). Any
    block length still works, shorter ones at more cost per sample.

    One thread at a time. prepare allocates; process, reset and takeTail never
    allocate, lock or make system calls.
*/
class PartitionedConvolver
{
public:
    static constexpr int maxChannels = 2;

    PartitionedConvolver();
    ~PartitionedConvolver();

    /** Takes a copy of an IR of irLength samples (trailing zeros cost
        nothing), sizes everything for it and for blocks of about
        blockSizeHint samples, and forgets all input. Allocates and
        may plan transforms, unless the IR has the partitions of the one
        before (then only its spectra are computed). Returns false when memory or a transform is
        missing; process then gives silence. */
    bool prepare (const float* ir, int irLength, int blockSizeHint = 0);

    /** Convolves numSamples samples of channels 0 .. numChannels-1 (1 or 2).
        input and output may be the same arrays. */
    void process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;

    /** Switches to another IR from the next sample on, while what the input
        given so far still produces with the old IR plays out, in channels
        0 .. numChannels-1. Only for an IR with the same partitions as the
        one in use (another microphone of the same library): returns false,
        changing nothing, for any other; then takeTail and prepare. Takes no
        new arrays. */
    bool replaceIR (const float* ir, int irLength, int numChannels, int blockSizeHint = 0);

    /** Forgets all input: from here on the output holds only what follows. */
    void reset() noexcept;

    /** Adds to dest[c][0 .. getTailLength()) what the input given so far
        would still produce if only silence followed, for channels
        0 .. numChannels-1, then resets. */
    void takeTail (float* const* dest, int numChannels) noexcept;

    /** The longest tail takeTail can give (0 before prepare). */
    int getTailLength() const noexcept      { return tailLength; }

    bool isPrepared() const noexcept        { return prepared; }

    /** The partition sizes in use, head first (the head's entry is its
        length); for tests and benchmarks. */
    std::vector<int> getPartitionSizes() const;

    /** Host blocks are handled in steps of at most this many samples. */
    static constexpr int maxStep = 1024;

private:
    struct Level;

    std::vector<Level> levels;
    std::vector<SampleRing> history;    // per channel: the input
    std::vector<SampleRing> pending;    // per channel: output already computed for times still to come
    RealFft::AlignedArray headTaps;      // the head, reversed
    RealFft::AlignedArray window, spectrum, blockSpectrum, blockOut;
    int headLength = 0;
    int tailLength = 0;
    std::int64_t now = 0;         // samples since the last reset
    bool prepared = false;

    static std::vector<Level> layoutFor (int irLength, int blockSizeHint, int& headLength);
    bool hasLayout (const std::vector<Level>& layout, int head) const noexcept;
    bool allocate();
    void loadIR (const float* ir, int irLength) noexcept;
    void forgetInput() noexcept;
    void processStep (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;
    void runBlock (Level& level, int numChannels) noexcept;
    void addBlockProducts (Level& level, int channel, std::int64_t blockIndex, bool silentFromNow) noexcept;
    void finishBlock (Level& level, int channel, std::int64_t blockIndex, std::int64_t from) noexcept;
    void runImmediate (Level& level, int numChannels, std::int64_t from, std::int64_t to,
                       float* const* output, int outputOffset) noexcept;
    void closeInput (int numChannels, bool finishBlocks) noexcept;

    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;
};
