#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "engine/ChannelRouting.h"
#include "engine/Crossfade.h"
#include "engine/FadingConvolver.h"
#include "engine/IRSumBuilder.h"
#include "engine/IRSumTone.h"
#include "engine/PartitionedConvolver.h"
#include "engine/RealFft.h"
#include "engine/SampleRing.h"
#include "engine/WrappingConvolver.h"

class MicIRLibrary;                     // irlibrary/MicIRLibrary.h
namespace IRSelection { struct MicChoices; }   // irlibrary/IRSelection.h
namespace IRFileLoader { struct RateConversion; }   // irlibrary/IRFileLoader.h

/** Holds the two loaded microphone IRs, builds the IR sum from them and
    convolves audio blocks with it, with no added latency for any block size.

    The parts, one job each:
    - IRSumBuilder builds the IR sum (mix, tone, sizing, eco fit, make-up
      gain) from the two microphone IRs;
    - PartitionedConvolver applies it: for IR channel 0 inside a
      FadingConvolver, which crossfades from one IR sum to the next (only a
      mono IR sum fades); in eco mode the IR sum is cut so short that each
      block's convolution wraps around onto the block's own start, and
      WrappingConvolver keeps that sound with one FFT of the IR sum's length
      N per block (overlap-add), which is cheap at eco's short N;
    - ChannelRouting says which channels a block reads and writes;
    - MicIRLibrary (irlibrary/) holds the library's rate folder and the files
      read ahead, from which loadMicIR fills a microphone slot.
    The engine itself keeps the microphone IRs and the IR sum, routes each
    block, hands over between the convolvers (what one still holds moves to
    the tail before the other takes over) and decides whether a change
    fades (FadeDecision). What earlier blocks still add to the output (the
    tail) plays out when a new IR sum of equal or greater length takes over,
    and is dropped when a shorter one does.

    Threads: every operation runs on the audio thread inside processBlock,
    except setIRFolder, which prepareToPlay calls, and prepareChange. The
    engine has no locks and no atomics; it must not be used from two threads
    at once, but for this split of a change: prepareChange, on another thread,
    does a change's costly work (the microphone IRs, the IR sum, its
    transforms) into a Change of its own, reading only the library and the
    microphone slots, which the audio thread leaves alone until it has the
    Change back; installChange then puts the Change in place on the audio
    thread without allocating (see Change). The caller orders the two (the
    processor's ChangeWorker hands the Change over through atomics).

    Memory: operations that serve a request (setIRFolder, loadMicIR,
    createIRSum, computeIRSpectra, prepareChange) allocate. convolve and
    installChange never allocate, free, lock or make a system call.
*/
class ConvolutionEngine
{
public:
    /** One microphone's choice values, as loadMicIR takes them. */
    using MicChoices = IRSelection::MicChoices;

    ConvolutionEngine();
    ~ConvolutionEngine();

    //==============================================================================
    // Block convolver

    /** Convolves the block in place with the IR sum and carries what it
        still adds into the following blocks.

        numInputChannels and numOutputChannels are the processor's total
        channel counts; the block holds at least the larger of the two. Output
        channels 0 .. numOutputChannels-1 receive the convolved signal (routed
        as mono/stereo in and out), every other channel is cleared. Before the
        first IR sum (N = 0) the block comes out silent. Any block length is
        exact and costs the same per sample.

        Returns false when the result would not be finite (a NaN or an infinity
        in the input, or an overflow): the block is then cleared and the tail is
        cleared too, so that the fault does not carry into later blocks.
    */
    bool convolve (juce::AudioBuffer<float>& block, int numInputChannels, int numOutputChannels);

    /** Makes the channels of the IR sum copy it is given (at most two) the IR
        that convolve applies from its next block on; what earlier blocks still
        add keeps playing. Allocates. */
    void computeIRSpectra (const juce::AudioBuffer<float>& irSumCopy);

    //==============================================================================
    // IR sum builder

    /** Builds the IR sum from the two microphone IRs (IRSumBuilder::build:
        the mix by activation, solo and balance, the tone settings, the size
        N for blocks of blockSize samples, shortened and faded in eco mode,
        the make-up gain of 6), switches to the eco convolver or back, gives
        the IR sum to the convolver and writes "new IRsum was created" to the
        log.

        Clears the overlap tail when N is shorter than the previous IR sum.
        Allocates; runs on the audio thread only when a rebuild is requested. */
    void createIRSum (float mic1Active, float mic2Active, float solo1, float solo2,
                      float balance, int blockSize, float ecoMode,
                      const IRSumTone::Settings& tone = {});

    /** How long the last IR sum rings: its samples up to the last one that
        is not zero in any channel (the zeros a block size pads it with never
        sound), and the rate it was built for; 0 samples before the first.
        Any thread: a host asks for its tail on a thread of its own while the
        audio thread may be building a new IR sum. */
    struct RingLength
    {
        int samples = 0;
        double sampleRate = 0.0;
    };

    RingLength getIRSumRingLength() const noexcept;

    //==============================================================================
    // A change prepared off the audio thread

    /** What the engine holds that a Change must fit: read on the audio
        thread when the change is asked for (getSizes). */
    struct Sizes
    {
        int drainedSize = 0, tailCapacity = 0, convolverOutSize = 0;
        int fadeLength = 0;              // the fade curve's length; 0: none made yet
        int largestRecentBlock = 0;      // the longest block since the last IR sum
    };

    /** What a change asks for: a value, filled on the audio thread without
        allocating. */
    struct ChangeRequest
    {
        std::array<bool, 2> loadsMic {};   // the Change brings these microphones' IRs
        IRSumBuilder::Mix mix;
        int blockSize = 0;
        float ecoMode = 0.0f;
        IRSumTone::Settings tone;
        Sizes sizes;
    };

    /** A change made ready: what createIRSum (after loadMicIR or useMicIR)
        would make, built and transformed, with every array the engine must
        grow for it. installChange swaps it all in, so that afterwards the
        Change holds what the engine no longer uses, to be freed by its
        owner off the audio thread. */
    struct Change
    {
        ChangeRequest request;
        std::array<juce::AudioBuffer<float>, 2> micIRs;     // of the microphones loaded, put there first
        juce::AudioBuffer<float> irSum;
        std::array<PartitionedConvolver, 2> partitioned;    // the IR sum's channels
        std::array<WrappingConvolver, 2> eco;               // in eco mode, instead
        bool convolversReady = false;                       // every convolver and array needed was made
        Crossfade::Curve fadeCurve;                         // a fade curve for a new rate; none made: the one in use fits
        RealFft::AlignedArray drained[2];                   // larger drain arrays; null: large enough
        int drainedSize = 0;
        SampleRing tail[2];                                 // a larger tail; empty: large enough
        RealFft::AlignedArray convolverOut[2][2];           // eco pieces longer than the outputs; null: long enough
        int convolverOutSize = 0;
        int ringSamples = 0;                                // how long the IR sum rings (getIRSumRingLength)
    };

    /** Audio thread: the sizes a change asked for now must fit. */
    Sizes getSizes() const noexcept;

    /** Any thread, while the audio thread neither installs nor loads:
        builds the IR sum from the Change's microphone IRs (for those it
        loads) and the engine's slots (for the others), lays out and
        transforms its convolvers, allocates what must grow, and writes "new
        IRsum was created" to the log, as createIRSum does. Allocates. */
    void prepareChange (Change& change);

    /** loadMicIR into a buffer of the caller's instead of a slot: on the
        thread that prepares a change, while the audio thread loads nothing. */
    void loadLibraryIR (const MicChoices& choices, juce::AudioBuffer<float>& destination);

    /** Audio thread: makes a prepared change the engine's, as createIRSum
        makes a new IR sum (the crossfade, the eco convolver, the tail), the
        microphones it loaded included. Never allocates or frees: afterwards
        the Change holds what was replaced.

        The crossfade's second set is the Change's convolver. Instead of
        being given the last 20 ms of input at once (which costs one block
        the convolution of 20 ms), it is given the next 20 ms as they come,
        faded in the same way, while the old set alone is heard; then the
        fade starts. isFading is true from here to the fade's end. */
    void installChange (Change& change) noexcept;

    //==============================================================================
    // IR library: forwarded to the engine's MicIRLibrary (implemented in
    // source/irlibrary/EngineIRLibrary.cpp)

    /** Picks the rate folder for the device's sample rate, logs it, and reads
        and normalises all of the folder's IR files ahead (not on the audio
        thread). A rate without a folder of its own (88200, 192000, 22050 Hz
        ...) reads the 44100 files converted to its rate before they are
        normalised. */
    void setIRFolder (double sampleRate);

    /** Composes the IR file path for one microphone's choices, loads it (the
        copy read ahead, unless the file changed on disk since) and stores it
        in that microphone's slot (micNumber 1 or 2). */
    void loadMicIR (int micNumber, const MicChoices& choices);

    /** Puts an IR that was read and normalised elsewhere (a microphone's own
        IR file, prepared for the device's rate) into that microphone's slot
        (micNumber 1 or 2), as loadMicIR puts a library file there. Copies;
        allocates only when the slot must grow. */
    void useMicIR (int micNumber, const juce::AudioBuffer<float>& ir);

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
    const juce::String& getIRFolder() const noexcept;
    /** The rate folder's rate to the device's, as setIRFolder chose it. */
    const IRFileLoader::RateConversion& getIRRateConversion() const noexcept;

    /** What the following blocks would still receive from past input if
        only silence followed, per output channel (at most two; none before
        the first convolve). For tests: allocates, and leaves the engine as it
        was. */
    juce::AudioBuffer<float> getOverlapTail();

    /** True once an IR sum has been given to the convolver. */
    bool appliesIRSum() const noexcept                                   { return numIRChannels > 0; }

    /** The partition sizes the convolver uses (head first), or the
        transform length N in eco mode; empty before the first IR sum. */
    std::vector<int> getPartitionSizes() const;

    /** Test seam: puts an IR into a microphone slot (0 or 1) without reading a
        file, as loadMicIR would after loading and normalising it. Other slot
        numbers are ignored. */
    void setMicIRForTesting (int slot, juce::AudioBuffer<float> ir);

    /** Changes without clicks: when on, a new IR sum that replaces one in
        use while audio runs is faded in over 20 ms (a raised-cosine,
        equal-gain crossfade from the old IR sum's output to the new one's:
        the two gains add up to 1 at every sample), and the new IR sum is
        first given the last 20 ms of input, faded in over its first half,
        so that it starts from no edge, as if it had been playing all along. Off (the default), a new
        IR sum takes over at once and the old one's tail plays out. Eco mode,
        on either side of a change, never fades, nor does the first IR sum
        after setIRFolder (a device that starts again starts a new stream).
        The processor turns it on. */
    void setChangeFade (bool shouldFade) noexcept                        { changeFade = shouldFade; }

    /** True while a crossfade runs. For tests. */
    bool isFading() const noexcept                                       { return firstChannel.isFading(); }

    /** Largest transform length the IR sum is given; a longer mix is cut. */
    static constexpr int maxIRSumLength = IRSumBuilder::maxIRSumLength;

    /** Block sizes above this are sized for as if they were this long. */
    static constexpr int maxBlockSize = IRSumBuilder::maxBlockSize;

private:
    /** Whether a new IR sum crossfades from the one in use or takes over at
        once, as a value of what the engine knows when it adopts the new one.
        The old IR sum's tail plays out (instead of being cleared for a
        shorter new one) when playsOldOut holds; the fade runs when fades
        does. Eco mode never fades: its convolver wraps each block around. */
    struct FadeDecision
    {
        bool fadesOn = false;          // setChangeFade (true)
        bool sameStream = false;       // an IR sum was built since setIRFolder
        bool audioRuns = false;        // inputs are routed and some audio has played
        bool oldIsMonoFull = false;    // the IR sum in use: one channel, not eco, its convolver prepared
        bool newIsFull = false;        // the new IR sum is not eco
        bool newIsMono = false;        // the new IR sum: one channel, not empty
        bool curveMade = false;        // the fade's curve could be allocated
        bool convolverReady = false;   // the new IR sum's convolver was, or can be, made

        bool playsOldOut() const noexcept   { return fadesOn && sameStream && audioRuns && oldIsMonoFull && newIsFull; }
        bool fades() const noexcept         { return playsOldOut() && newIsMono && curveMade && convolverReady; }
    };

    // Convolver state
    FadingConvolver firstChannel;                     // IR channel 0, the only one of a mono IR sum: the one that fades
    PartitionedConvolver secondChannel;               // IR channel 1 of a two-channel IR sum
    std::array<WrappingConvolver, 2> ecoConvolvers;   // eco mode: one per IR-sum channel
    bool wrapsAround = false;                         // eco: the ecoConvolvers apply the IR sum

    bool changeFade = false;
    bool sameStream = false;                          // false after setIRFolder: a new stream starts
    bool fadeNext = false;                            // the IR sum just adopted fades in (FadeDecision::fades)
    SampleRing overlapTail[2];                        // what earlier blocks still add, per output channel
    std::int64_t tailTime = 0;                        // samples the tail has given out
    int numIRChannels = 0;                            // channels of the IR the convolver applies
    int largestRecentBlock = 0;                       // the longest block since the last IR sum

    ChannelRouting routing;

    // Work arrays, kept so that a block allocates nothing.
    RealFft::AlignedArray convolverOut[2][2];         // [IR channel][input]: convolverOutSize samples each
    int convolverOutSize = 0;                         // maxStep, or an eco piece when longer
    RealFft::AlignedArray summedInput;                // maxStep samples
    RealFft::AlignedArray drained[2];
    int drainedSize = 0;

    // IR state
    juce::AudioBuffer<float> irSum;
    int irSumBlockSize = 0;                   // the block size irSum was sized for
    // The last IR sum's ring length, written after each build: the rate
    // first, so that a reader that sees the new length sees its rate too.
    std::atomic<int> irSumRingSamples { 0 };
    std::atomic<double> irSumRingRate { 0.0 };
    std::array<juce::AudioBuffer<float>, 2> micIRs;

    // Library state, in irlibrary/ (EngineIRLibrary.cpp makes and deletes it)
    struct LibraryDeleter { void operator() (MicIRLibrary*) const noexcept; };
    std::unique_ptr<MicIRLibrary, LibraryDeleter> library;
    static MicIRLibrary* createLibrary();

    //==============================================================================
    /** Calls fn with the partitioned convolver of IR channel i (0 or 1). */
    template <typename Fn>
    auto withPartitioned (int i, Fn&& fn)     { return i == 0 ? fn (firstChannel) : fn (secondChannel); }

    void changeRouting (ChannelRouting newRouting) noexcept;
    void startNewStream() noexcept;
    int numConvolverInputs() const noexcept;
    void drainConvolversIntoTail() noexcept;
    void clearTail() noexcept;
    FadeDecision decideFade (const juce::AudioBuffer<float>& newSum, float ecoMode, bool convolverReady) const noexcept;
    static double buildRate (double sampleRate) noexcept;
    static int ringingLength (const juce::AudioBuffer<float>& sum) noexcept;
    void publishRingLength (int samples, double sampleRate) noexcept;
    void adoptIRSum (juce::AudioBuffer<float>& newSum, int blockSize, float ecoMode, bool convolverReady) noexcept;
    void installConvolvers (Change& change) noexcept;
    void takeTailRoom (Change& change) noexcept;
    void convolverInputs (const juce::AudioBuffer<float>& block, int start, int length, const float* (&in)[2]) noexcept;
    void recordInput (const juce::AudioBuffer<float>& block, int numSamples) noexcept;
    void convolvePartitioned (juce::AudioBuffer<float>& block, int numSamples) noexcept;
    bool convolveWrapping (juce::AudioBuffer<float>& block, int numSamples) noexcept;
    void addToBlock (juce::AudioBuffer<float>& block, int start, int length, int numInputs) noexcept;
    bool prepareEcoConvolvers (const juce::AudioBuffer<float>& irSumCopy, int numChannels);
    bool reserveTail (int length);
    bool ensureTailRoom (int irLength, int numPrepared);

    JUCE_DECLARE_NON_COPYABLE (ConvolutionEngine)
};
