#pragma once

#include <cstdint>
#include <vector>

#include "engine/RealFft.h"
#include "engine/SampleRing.h"

class FftPlan;

/** How PartitionedConvolver cuts an IR: a pure value of the IR's length
    (without trailing zeros, which the convolver drops first) and the hint of
    the host's block size.

    The first headLength taps (the head) are applied directly in the time
    domain. The rest is cut into levels of partitions, each level of one size
    K whose transforms have 2K points: 128, 1024, 8192 samples. The first
    size starts at the head's end; each later one only where the IR is
    already two of its partitions long (Gardner's non-uniform scheme, with a
    partition's time to spare), so its work for K new input samples can be
    spread over the next K samples and still be done before their first
    output is due; a size takes the whole rest of the IR when that needs no
    more than 32 of its partitions.

    When the host's blocks are long (a hint of 128 samples or more), the
    direct head would cost more than it saves: the first level's size is then
    the largest power of two within a block (at most 4096), it starts at the
    IR's first tap with no head and is run at every block (immediate), its
    FFT taken over the block's input so far; the sizes after it grow by 8,
    up to 32768.

    The largest transform is twice the largest size. A size after the first starts only where more
    than 32 partitions of the one before would be needed, so the largest
    transform is at most transformBound (irLength, blockSizeHint): the larger
    of twice the first size and two thirds of the IR, and never above 65536
    points. With the shipped library (0.16 s IRs: 7056, 7680 and 15360
    samples at 44.1, 48 and 96 kHz) it is, by block size: 2048 points below
    256 samples; for 256 to 511, 512 at 44.1 and 48 kHz and 4096 at 96 kHz;
    1024 for 512 to 1023; 2048 for 1024 to 2047; 4096 for 2048 to 4095;
    8192 from 4096 on. The tone controls lengthen the IR sum (to at most
    14103, 15314 and 30628 samples), which takes blocks of 256 to 511 to
    4096 points at every rate, and blocks of 512 to 1023 to 8192 points at
    96 kHz.

    isValid() checks what the convolver relies on: the levels follow one
    another from the head's end with no gap and cover the IR (the last
    partition starts within it); an immediate level is the first, starts at
    tap 0 and has no head before it; every other level starts at least its
    own size into the IR; the largest transform is within transformBound.
*/
struct PartitionLayout
{
    struct Level
    {
        int size = 0;              // K, samples per partition; its transforms have 2K points
        int offset = 0;            // the IR tap where its first partition starts
        int numParts = 0;          // P
        bool immediate = false;    // run at every block, from the IR's first tap

        bool operator== (const Level& other) const noexcept
        {
            return size == other.size && offset == other.offset && numParts == other.numParts
                    && immediate == other.immediate;
        }

        bool operator!= (const Level& other) const noexcept   { return ! operator== (other); }
    };

    int irLength = 0;              // the IR the layout is for
    int blockSizeHint = 0;
    int headLength = 0;            // taps applied directly (0 when the first level is immediate)
    std::vector<Level> levels;     // by offset

    /** The layout the convolver uses for an IR of irLength samples (0 or
        less: no head, no levels) and blocks of about blockSizeHint. */
    static PartitionLayout forIR (int irLength, int blockSizeHint);

    /** Points of the largest transform: twice the largest level's size (0
        without levels). */
    int largestTransform() const noexcept;

    /** The bound on largestTransform stated above. */
    static int transformBound (int irLength, int blockSizeHint) noexcept;

    /** The invariants stated above. */
    bool isValid() const noexcept;

    /** The same head and levels: an IR of this layout can take the other's
        place in the same arrays (another microphone of the library). */
    bool hasSamePartitions (const PartitionLayout& other) const noexcept
    {
        return headLength == other.headLength && levels == other.levels;
    }
};

/** Zero-latency convolution of one or two channels with one IR, for blocks of
    any length (one sample to millions, changing from call to call).

    The IR is cut by time (PartitionLayout above). Its head is applied
    directly in the time domain, so each output sample depends on the input
    up to that very sample; each later level's FFT is multiplied with all
    partitions of its size at once and the products are added to the spectra
    of the output blocks still to come (a delay line on the output side), so
    every input sample is convolved, in full, with the IR of its own time.

    A level that starts two or more of its partitions into the IR does that
    work in phases spread evenly over the K samples after its block is
    complete (per channel: the input's transform, the products in groups of
    8 partitions, the output's transform), so that at short host blocks no
    block carries a whole level's transforms: the cost stays about even from
    block to block. The output is the same.

    A level run at every block (for long host blocks, given as a hint) takes
    its FFT over the block's input so far (uniformly partitioned convolution,
    as for blocks of that size). Any block length still works, shorter ones
    at more cost per sample.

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

    /** Exchanges everything with another convolver (no allocation, no
        free): one prepared on another thread takes this one's place. */
    void swap (PartitionedConvolver& other) noexcept;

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

    /** The layout of the IR in use (empty before prepare). */
    const PartitionLayout& getLayout() const noexcept   { return layout; }

    /** Host blocks are handled in steps of at most this many samples: as
        long as the largest size run at every block, so that a block of that
        size runs its transforms once. */
    static constexpr int maxStep = 4096;

private:
    struct Level;

    PartitionLayout layout;
    std::vector<Level> levels;          // layout.levels with their spectra
    std::vector<SampleRing> history;    // per channel: the input
    std::vector<SampleRing> pending;    // per channel: output already computed for times still to come
    RealFft::AlignedArray headTaps;      // the head, reversed
    RealFft::AlignedArray window, spectrum, blockSpectrum, blockOut;
    int headLength = 0;
    int tailLength = 0;
    std::int64_t now = 0;         // samples since the last reset
    bool prepared = false;

    bool hasLayout (const PartitionLayout& other) const noexcept;
    bool allocate();
    void loadIR (const float* ir, int irLength) noexcept;
    void forgetInput() noexcept;
    void processStep (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;
    void runBlock (Level& level, int numChannels) noexcept;
    void transformBlock (Level& level, int channel, std::int64_t blockIndex, bool silentFromNow,
                         float* blockSpectrumOut) noexcept;
    void addProducts (Level& level, int channel, std::int64_t blockIndex, const float* inputSpectrum,
                      int firstPart, int endPart) noexcept;
    void addBlockProducts (Level& level, int channel, std::int64_t blockIndex, bool silentFromNow) noexcept;
    void runPhases (Level& level, std::int64_t until) noexcept;
    void finishBlock (Level& level, int channel, std::int64_t blockIndex, std::int64_t from) noexcept;
    void runImmediate (Level& level, int numChannels, std::int64_t from, std::int64_t to,
                       float* const* output, int outputOffset) noexcept;
    void closeInput (int numChannels, bool finishBlocks) noexcept;

    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;
};
