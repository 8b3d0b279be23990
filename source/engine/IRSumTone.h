#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "common/ToneControls.h"

/** The tone controls that are built into the IR sum: an output level, a
    low cut and a high cut on the mixed IR, and microphone 2's polarity and
    the delay of either microphone against the other before the mix. Applying them when the IR sum
    is built costs a plain block nothing.

    Every setting has an "off" value, its row's default, that leaves the IR
    untouched, bit for bit: a level of 0 dB, each cut at its off end or
    beyond (ToneControls), polarity 0 and delays of 0 ms.

    Values come as the parameters store them (raw floats from any writer):
    a NaN reads as the off value and anything else is clamped to the
    control's range (ToneControls). Runs where the IR sum is built; allocates.
*/
namespace IRSumTone
{
    struct Settings
    {
        // The rows' defaults; the ranges are ToneControls'.
        float outputLevelDb = ToneControls::defaultOf (ParameterTable::output_level);
        float lowCutHz = ToneControls::defaultOf (ParameterTable::low_cut);
        float highCutHz = ToneControls::defaultOf (ParameterTable::high_cut);
        float mic2Inverted = ToneControls::defaultOf (ParameterTable::mic2_polarity_inverted);  // 1: microphone 2's IR with its sign flipped
        float mic2DelayMs = ToneControls::defaultOf (ParameterTable::mic2_delay_ms);
        float mic1DelayMs = ToneControls::defaultOf (ParameterTable::mic1_delay_ms);  // microphone 1 waits for a microphone 2 that leads
        double sampleRate = 48000.0;    // the device's rate (0 or less reads as 48000)
    };

    constexpr float lowCutOff = ToneControls::offValue (ParameterTable::low_cut),
                    highCutOff = ToneControls::offValue (ParameterTable::high_cut);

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
