#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

#include "support/RealFftTransform.h"

/** The overlap-add convolver the product shipped before its partitioned one,
    kept unchanged as the oracle the product's engine is compared with: the
    same piece rule for long blocks and tail rules, with the same transform,
    so it gives the same numbers it always gave.

    One transform of N (the IR sum's length) per block: a block of up to the
    build block size B is zero-padded to N, multiplied by the IR sum's spectrum
    and transformed back; the last N - length samples carry into later blocks.

    It takes an IR sum already built (IRSumBuilder::build, whose mixing and
    sizing the hand-worked IRSum tables check); it has no IR library, mixes
    nothing and writes no log. */
class ReferenceEngine
{
public:
    ReferenceEngine();
    ~ReferenceEngine();

    /** Convolves the block in place with the IR sum and carries the overlap
        tail into the following blocks. Output channels 0 .. numOutputChannels-1
        receive the convolved signal (routed as mono/stereo in and out), every
        other channel is cleared; before the first IR sum the block comes out
        silent. Blocks longer than the build block size are convolved in pieces
        of it. Returns false, with the block and the tail cleared, when the
        result would not be finite. */
    bool convolve (juce::AudioBuffer<float>& block, int numInputChannels, int numOutputChannels);

    /** Takes an IR sum of N samples built for blocks of blockSize samples
        and transforms it. Clears the tail when N is shorter than before. */
    void setIRSum (const juce::AudioBuffer<float>& builtIRSum, int blockSize);

    const juce::AudioBuffer<float>& getIRSum() const noexcept        { return irSum; }
    const juce::AudioBuffer<float>& getOverlapTail() const noexcept  { return overlapTail; }

    /** Block sizes above this are convolved in pieces of it. */
    static constexpr int maxBlockSize = 1 << 20;

private:
    // Convolver state
    std::vector<RealFft::AlignedArray> irSpectra;
    juce::AudioBuffer<float> overlapTail;     // at most two channels: only those are ever routed
    RealFft::SetupPtr fftSetup;
    int fftSize = 0;
    int irSpectraSize = 0;                     // N of the arrays in irSpectra

    // Work arrays of convolve, kept between blocks; all hold workSize floats.
    RealFft::AlignedArray timeBuffer, product, inverseOutput;
    std::array<RealFft::AlignedArray, 2> inputSpectra;
    std::array<RealFft::AlignedArray, 2> accumulator;
    int workSize = 0;

    // IR state
    juce::AudioBuffer<float> irSum;
    int irSumBlockSize = 0;                   // the block size irSum was sized for

    //==============================================================================
    void computeIRSpectra (const juce::AudioBuffer<float>& irSumCopy);
    bool prepareWorkArrays (int size);
    bool convolvePiece (juce::AudioBuffer<float>& block, int start, int length,
                        int numIn, int numIRChannels, int numOut);

    JUCE_DECLARE_NON_COPYABLE (ReferenceEngine)
};
