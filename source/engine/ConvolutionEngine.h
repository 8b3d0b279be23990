#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/RealFft.h"

/** Holds the two loaded microphone IRs, builds the IR sum from them and
    convolves audio blocks with it by frequency-domain overlap-add (one
    transform block per audio block, no added latency).

    Threads: every operation runs on the audio thread inside processBlock,
    except setIRFolder, which prepareToPlay calls. The engine has no locks and
    no atomics; it must not be used from two threads at once.

    Memory: operations that serve a request (setIRFolder, loadMicIR,
    createIRSum) allocate. convolve allocates only in the first block after the
    IR sum's length or the output channel count changed; every other block runs
    without touching the heap.
*/
class ConvolutionEngine
{
public:
    /** Number of choice values loadMicIR takes: the seven model flags, the 22
        speaker flags and positions, and the two power-amp flags. */
    static constexpr int numChoiceValues = 31;
    using MicChoices = std::array<float, numChoiceValues>;

    ConvolutionEngine();
    ~ConvolutionEngine();

    //==============================================================================
    // Block convolver

    /** Convolves the block in place with the IR sum and carries the overlap
        tail into the following blocks.

        numInputChannels and numOutputChannels are the processor's total
        channel counts; the block holds at least the larger of the two. Output
        channels 0 .. numOutputChannels-1 receive the convolved signal (routed
        as mono/stereo in and out), every other channel is cleared. Before the
        first IR sum (N = 0) the block comes out silent.

        A block longer than the one the IR sum was built for is convolved in
        pieces of at most that length, so it is still exact.

        Returns false when the result would not be finite (a NaN or an infinity
        in the input, or an overflow): the block is then cleared and the tail is
        cleared too, so that the fault does not carry into later blocks.
    */
    bool convolve (juce::AudioBuffer<float>& block, int numInputChannels, int numOutputChannels);

    /** Replaces the spectrum of each channel of the IR sum copy it is given. */
    void computeIRSpectra (const juce::AudioBuffer<float>& irSumCopy);

    //==============================================================================
    // IR sum builder

    /** Mixes the two microphone IRs by activation, solo and balance, sizes the
        result to the transform length N for blocks of blockSize samples
        (shortened and faded in eco mode), applies the make-up gain of 6,
        transforms it and writes "new IRsum was created" to the log. */
    void createIRSum (float mic1Active, float mic2Active, float solo1, float solo2,
                      float balance, int blockSize, float ecoMode);

    //==============================================================================
    // IR library (implemented in source/irlibrary)

    /** Picks the rate folder for the device's sample rate and logs it. */
    void setIRFolder (double sampleRate);

    /** Composes the IR file path for one microphone's choices, loads it and
        stores it in that microphone's slot (micNumber 1 or 2). */
    void loadMicIR (int micNumber, const MicChoices& choices);

    /** Reads one IR file and normalises it so that the absolute values of its
        first channel add up to 1; a file that cannot be read gives the silent
        placeholder (1 channel of 2 zero samples) and a log line. */
    juce::AudioBuffer<float> loadIRFile (const juce::String& path) const;

    /** Test seam: the directory that holds "IRs_QuillamoreCabs/". The product
        never calls this; it uses the directory of the running executable. */
    void setLibraryBaseDirectoryForTesting (const juce::File& directory);

    //==============================================================================
    // Read access for tests and benchmarks.

    const juce::AudioBuffer<float>& getIRSum() const noexcept           { return irSum; }
    const juce::AudioBuffer<float>& getMicIR (int slot) const noexcept  { return micIRs[(size_t) slot]; }
    const juce::AudioBuffer<float>& getOverlapTail() const noexcept     { return overlapTail; }
    const juce::String& getIRFolder() const noexcept                    { return irFolder; }
    int getFftSize() const noexcept                                      { return fftSize; }
    bool hasFftSetup() const noexcept                                    { return fftSetup != nullptr; }

    /** Test seam: puts an IR into a microphone slot (0 or 1) without reading a
        file, as loadMicIR would after loading and normalising it. Other slot
        numbers are ignored. */
    void setMicIRForTesting (int slot, juce::AudioBuffer<float> ir);

    /** Largest transform length the IR sum is given; a longer mix is cut. */
    static constexpr int maxIRSumLength = 1 << 24;

    /** Block sizes above this are sized for as if they were this long (and are
        convolved in pieces of it). */
    static constexpr int maxBlockSize = 1 << 20;

private:
    // Convolver state
    std::vector<RealFft::AlignedArray> irSpectra;
    juce::AudioBuffer<float> overlapTail;     // at most two channels: only those are ever routed
    RealFft::SetupPtr fftSetup;
    int fftSize = 0;
    int irSpectraSize = 0;                     // N of the arrays in irSpectra

    // Work arrays of convolve, kept between blocks so that a block allocates
    // nothing; all hold workSize floats.
    RealFft::AlignedArray timeBuffer, product, inverseOutput;
    std::array<RealFft::AlignedArray, 2> inputSpectra;
    std::array<RealFft::AlignedArray, 2> accumulator;
    int workSize = 0;

    // IR state
    juce::AudioBuffer<float> irSum;
    int irSumBlockSize = 0;                   // the block size irSum was sized for
    std::array<juce::AudioBuffer<float>, 2> micIRs;

    // Library state
    juce::String irFolder;
    juce::File libraryBaseDirectory;   // empty: the executable's directory

    //==============================================================================
    bool prepareWorkArrays (int size);
    bool convolvePiece (juce::AudioBuffer<float>& block, int start, int length,
                        int numIn, int numIRChannels, int numOut);
    void mixMicIRs (float mic1Active, float mic2Active, float solo1, float solo2, float balance);
    void fitIRSumLength (int oldLength, int blockSize, float ecoMode);

    JUCE_DECLARE_NON_COPYABLE (ConvolutionEngine)
};
