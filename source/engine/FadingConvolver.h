#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/Crossfade.h"
#include "engine/PartitionedConvolver.h"
#include "engine/RealFft.h"
#include "engine/SampleRing.h"

/** A PartitionedConvolver of one IR that can crossfade to another: two
    partitioned convolvers (the one in use and, during a fade, the one
    fading out), the input they were given (the history, by the caller's
    sample time) and the Crossfade between them.

    process and takeTail have PartitionedConvolver's shape and act on the
    convolver in use, with the fade mixed in while one runs. fadeTo starts a
    fade to a new IR: the convolver that takes it must first be given input
    of its own, or it would start from silence, an edge heard as a click. Two
    ways:
    - fadeTo (ir, ...) primes it at once with the last 20 ms of the history,
      faded in over its first half, so that it starts as if it had been
      playing all along (costs the block that builds the convolution of
      20 ms of input); the fade starts with the next sample;
    - fadeTo (prepared) takes a convolver prepared on another thread and
      primes it with the next 20 ms of live input, faded in the same way,
      while the old convolver alone is heard; then the fade starts.

    One thread at a time. The constructor, prepare, prepareSpare, fadeTo (ir,
    ...) and setFadeLength allocate (prepare and fadeTo only when the IR's
    partitions differ from the one before); process, record, takeTail,
    reset, swap, fadeTo (prepared) and stopFade never allocate, lock or make
    system calls.
*/
class FadingConvolver
{
public:
    FadingConvolver();

    //==============================================================================
    // The convolver in use, as PartitionedConvolver

    /** PartitionedConvolver::prepare on the convolver in use. */
    bool prepare (const float* ir, int irLength, int blockSizeHint)  { return current().prepare (ir, irLength, blockSizeHint); }

    /** PartitionedConvolver::replaceIR on the convolver in use. */
    bool replaceIR (const float* ir, int irLength, int numChannels, int blockSizeHint)
    {
        return current().replaceIR (ir, irLength, numChannels, blockSizeHint);
    }

    /** Convolves numSamples (at most PartitionedConvolver::maxStep) samples
        of channels 0 .. numChannels-1, input and output apart, with the fade
        mixed in while one runs. The input must have been recorded first. */
    void process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;

    /** PartitionedConvolver::takeTail on the convolver in use. */
    void takeTail (float* const* dest, int numChannels) noexcept  { current().takeTail (dest, numChannels); }

    int getTailLength() const noexcept                   { return sets[(size_t) active].getTailLength(); }
    bool isPrepared() const noexcept                     { return sets[(size_t) active].isPrepared(); }
    std::vector<int> getPartitionSizes() const           { return sets[(size_t) active].getPartitionSizes(); }

    /** Exchanges the convolver in use with one prepared elsewhere. */
    void swap (PartitionedConvolver& other) noexcept     { current().swap (other); }

    /** Forgets all input in both convolvers and stops a fade. */
    void reset() noexcept;

    /** Lays the other convolver out for the IR in use too and forgets its
        input, so that a later fade to an IR of the same partitions
        allocates nothing. */
    void prepareSpare (const float* ir, int irLength, int blockSizeHint);

    //==============================================================================
    // The input history

    /** Keeps input[0 .. numChannels) as the samples of times time ..
        time + numSamples (numSamples at most PartitionedConvolver::maxStep),
        for priming. */
    void record (std::int64_t time, const float* const* input, int numChannels, int numSamples) noexcept;

    /** Forgets the history (another channel layout's input): it reads as
        silence from here on. */
    void clearHistory() noexcept;

    //==============================================================================
    // Fades

    /** Fades from here on are numSamples long (the engine's are
        Crossfade::lengthFor its rate), and so is the input a new IR is
        primed with. Allocates when the length changes. */
    void setFadeLength (int numSamples)                  { fade.useCurveOfLength (numSamples); }

    /** A curve made on another thread takes the place of the one in use
        (when it was made); `curve` keeps the old one. */
    void swapFadeCurve (Crossfade::Curve& curve) noexcept { fade.swapCurve (curve); }

    /** The length of the fade's curve; 0: none made, no fade can run. */
    int getFadeLength() const noexcept                   { return fade.getCurveLength(); }

    /** Starts a fade to an IR: the other convolver is prepared for it,
        primed with the history's last fade length of input before `now`
        (the caller's time of the next sample; less when less has been
        given) in channels 0 .. numChannels-1, and takes over as the one in
        use, fading in from the next sample. Returns false, changing
        nothing, when it cannot be prepared. */
    bool fadeTo (const float* ir, int irLength, int blockSizeHint, int numChannels, std::int64_t now);

    /** Starts a fade to a convolver prepared elsewhere, which takes the
        other's place and is primed with the next fade length of live input
        first. `prepared` is left with what it replaced. */
    void fadeTo (PartitionedConvolver& prepared) noexcept;

    /** Undoes fadeTo (ir ...) before its first sample: the convolver that
        was in use is again, with all it was given. */
    void cancelFade() noexcept;

    /** Ends a fade at once: the new IR alone from here on. */
    void stopFade() noexcept;

    /** True from fadeTo to the fade's last sample. */
    bool isFading() const noexcept                       { return fade.isRunning(); }

private:
    std::array<PartitionedConvolver, 2> sets;   // the one in use and, during a fade, the one fading out
    int active = 0;
    Crossfade fade;
    SampleRing history[2];                      // what the convolvers were given, per channel
    RealFft::AlignedArray fadingOut[2];         // the old convolver's output, maxStep samples each
    RealFft::AlignedArray primedInput[2];       // the input faded in, maxStep samples each

    PartitionedConvolver& current() noexcept    { return sets[(size_t) active]; }
    PartitionedConvolver& fadingOutOne() noexcept { return sets[(size_t) (1 - active)]; }
    void primeLive (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;
    void primeFromHistory (std::int64_t now, int numChannels) noexcept;

    JUCE_DECLARE_NON_COPYABLE (FadingConvolver)
};
