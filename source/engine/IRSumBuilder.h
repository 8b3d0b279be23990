#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

#include "engine/IRSumTone.h"

/** Builds the IR sum from the two microphone IRs: the mix (activation, solo,
    balance), the tone settings, the sizing to the transform length N for the
    host's blocks (shortened and faded in eco mode) and the make-up gain of 6.

    A pure function of its arguments: no state, no file, no log. The engine
    (ConvolutionEngine::createIRSum) hands the result to its convolvers; the
    tests' reference engine takes the same result. Allocates.
*/
namespace IRSumBuilder
{
    /** The mix flags as the parameters store them. A microphone is on only
        when its flag is exactly 1; a NaN balance counts as 0 and an infinite
        one as -1 or +1. */
    struct Mix
    {
        float mic1Active = 0.0f, mic2Active = 0.0f;
        float solo1 = 0.0f, solo2 = 0.0f;
        float balance = 0.0f;     // -1: microphone 1 alone, +1: microphone 2 alone
    };

    /** Which microphones the mix takes in: on, and not left out by the
        other's solo (when both are on and soloed, microphone 1's solo
        wins). The balance plays no part: a microphone at a balance of the
        other's end is taken in at no gain. */
    std::array<bool, 2> micsTaken (const Mix& mix) noexcept;

    /** The IR sum (one channel of N samples) for blocks of blockSize samples
        (taken as 1 .. maxBlockSize). N is a power of two of at least 32 and
        at least blockSize, at most maxIRSumLength (a longer mix is cut).

        Microphone 2's polarity and delay apply before the mix, the low and
        high cut on the mix before it is sized (so that eco mode weighs the
        filtered IR), and the output level with the make-up gain. The
        default tone settings leave the IR sum as it was without them. */
    juce::AudioBuffer<float> build (const juce::AudioBuffer<float>& micIR1, const juce::AudioBuffer<float>& micIR2,
                                    const Mix& mix, int blockSize, float ecoMode,
                                    const IRSumTone::Settings& tone = {});

    /** Whether an eco-mode flag turns eco mode on (exactly 1). */
    constexpr bool isEco (float ecoMode) noexcept   { return ecoMode == 1.0f; }

    /** Largest transform length the IR sum is given; a longer mix is cut. */
    constexpr int maxIRSumLength = 1 << 24;

    /** Block sizes above this are sized for as if they were this long. */
    constexpr int maxBlockSize = 1 << 20;
}
