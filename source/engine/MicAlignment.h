#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The analysis behind the editor's "Align": the delay and polarity at which
    microphone 2's IR lines up best with microphone 1's, so that blending two
    IRs from different sources does not comb-filter.

    "Best" is the largest magnitude of the two IRs' cross-correlation over
    lags within the search bound, either polarity; its sign gives the
    polarity. The peak is found to a small fraction of a sample: the
    correlation of two band-limited IRs is itself band-limited, so it is
    interpolated with a windowed sinc (WindowedSinc.h) and its maximum
    searched between the samples.

    What the caller must know:
    - Pass the microphones' IRs as loaded, before any delay or polarity of
      the IR sum: the result replaces those settings, it does not add to them.
    - Delaying microphone 2 by mic2DelayMs, or microphone 1 by mic1DelayMs,
      and flipping microphone 2's sign when mic2Inverted, lines the two up
      (IRSumTone's delay has exactly this meaning). When microphone 2's IR
      comes earlier it cannot be advanced, so microphone 1 waits instead:
      at most one of the two delays is non-zero.
    - Levels do not matter: the correlation is normalised by both IRs'
      energies.
    - Allocates and may plan an FFT: call it on the message thread, never on
      the audio thread.
*/
namespace MicAlignment
{
    struct Result
    {
        double mic1DelayMs = 0.0;   // at most one of the two delays is non-zero, both >= 0
        double mic2DelayMs = 0.0;
        bool mic2Inverted = false;
        double correlation = 0.0;   // normalised |correlation| at the best lag, 0..1 (0 when either IR is silent)
    };

    /** Channel 0 of each IR is used, both at sampleRate; maxDelayMs bounds
        the search (either way; a negative bound reads as 0, which finds the
        polarity alone). Gives the neutral result (no delay, not inverted,
        correlation 0) for an empty or silent IR, a sample that is NaN,
        infinite or beyond 1e30, a rate that is not a positive finite number,
        a NaN bound, and IRs too long for one FFT (past 2^25 samples with the
        search's reach) or for the memory. */
    Result find (const juce::AudioBuffer<float>& ir1, const juce::AudioBuffer<float>& ir2,
                 double sampleRate, double maxDelayMs = 2.0);
}
