#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The tone controls that are built into the IR sum: an output level, a
    low cut and a high cut on the mixed IR, and microphone 2's polarity and
    the delay of either microphone against the other before the mix. Applying them when the IR sum
    is built costs a plain block nothing.

    Every setting has an "off" value that leaves the IR untouched, bit for
    bit: a level of 0 dB, a low cut at or below 20 Hz, a high cut at or above
    20 kHz, polarity 0 and delays of 0 ms.

    Values come as the parameters store them (raw floats from any writer):
    a NaN reads as the off value and anything else is clamped to the
    control's range. Runs where the IR sum is built; allocates.
*/
namespace IRSumTone
{
    struct Settings
    {
        float outputLevelDb = 0.0f;     // -24 to +12 dB
        float lowCutHz = 20.0f;         // 20 (off) to 300 Hz
        float highCutHz = 20000.0f;     // 2000 to 20000 Hz (off)
        float mic2Inverted = 0.0f;      // 1: microphone 2's IR with its sign flipped
        float mic2DelayMs = 0.0f;       // 0 to 2 ms
        float mic1DelayMs = 0.0f;       // 0 to 2 ms: microphone 1 waits for a microphone 2 that leads
        double sampleRate = 48000.0;    // the device's rate (0 or less reads as 48000)
    };

    constexpr float lowCutOff = 20.0f, highCutOff = 20000.0f;

    /** The linear gain of a level in dB: 10^(dB/20). */
    double levelToGain (float outputLevelDb) noexcept;

    /** Microphone 2's delay in samples at the settings' rate. */
    double mic2DelaySamples (const Settings&) noexcept;

    /** Microphone 1's delay in samples at the settings' rate. */
    double mic1DelaySamples (const Settings&) noexcept;

    /** Delays channel 0 of an IR by a number of samples: a whole number
        shifts it exactly; a fraction interpolates it with a windowed sinc
        (band-limited, flat to about 0.45 of the rate). The IR grows by the
        delay and the interpolator's reach; the interpolator's taps before
        the IR's first sample are dropped. */
    void delay (juce::AudioBuffer<float>& ir, double delaySamples);

    /** Second-order Butterworth high-pass (low cut) and low-pass (high cut)
        on channel 0, as bilinear-transformed IIR filters (minimum phase).
        The IR is first extended until the filters' ringing has decayed below
        a millionth, so that cutting it off is inaudible. */
    void applyCuts (juce::AudioBuffer<float>& ir, const Settings&);

    /** True when the settings leave the IR sum as it was. */
    bool isNeutral (const Settings&) noexcept;

    bool mic2Inverted (const Settings&) noexcept;
    bool lowCutActive (const Settings&) noexcept;
    bool highCutActive (const Settings&) noexcept;
}
