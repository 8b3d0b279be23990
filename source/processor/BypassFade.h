#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** The plug-in's bypass as a crossfade: over 20 ms from the processed signal
    to the dry one, or back. The dry signal is the block's input, not delayed
    (the processor adds no latency).

    The fade's place is a count of samples from all processed (0) to all dry
    (the fade's length). Each sample of a block moves it one step towards
    where the block wants to be, so a bypass switched back before its fade
    has ended turns round where it stands. At each place the processed part
    has the gain 0.5 + 0.5 cos (pi place / length) and the dry part the rest:
    a raised-cosine, equal-gain crossfade, as the engine's crossfade of a
    change.

    The dry signal is routed as the convolution is: a mono input goes to
    every output, otherwise output channel c takes input channel c (outputs
    without an input of their own take silence).

    A plain value for the audio thread: no allocation, no lock.
*/
class BypassFade
{
public:
    static constexpr double fadeSeconds = 0.02;

    /** A new stream at the rate: its first block sounds as it asks at once
        (bypassed: dry from its first sample), with no fade from before. */
    void prepare (double sampleRate) noexcept
    {
        const auto rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? juce::jlimit (1000.0, 1.0e6, sampleRate) : 48000.0;
        length = juce::jmax (1, juce::roundToInt (fadeSeconds * rate));
        position = juce::jlimit (0, length, position);
        fresh = true;
    }

    /** Before a block: whether it is bypassed. */
    void beginBlock (bool bypassed) noexcept
    {
        wantsDry = bypassed;

        if (fresh)
            position = bypassed ? length : 0;

        fresh = false;
    }

    /** Only the processed signal is heard in the block (no dry copy needed). */
    bool isProcessedOnly() const noexcept    { return ! wantsDry && position == 0; }

    /** Only the dry signal is heard (the processed one is not). */
    bool isDryOnly() const noexcept          { return wantsDry && position == length; }

    /** Mixes the processed block (output channels 0 .. numOutputs-1 of
        `block`, numSamples from its start) with the dry input (numDry
        channels of `dry`, from its start) and moves the fade on by the
        block's samples. Dry only, the dry samples are copied as they are. */
    void mix (juce::AudioBuffer<float>& block, int numOutputs, const juce::AudioBuffer<float>& dry, int numDry,
              int numSamples) noexcept
    {
        numOutputs = juce::jlimit (0, block.getNumChannels(), numOutputs);
        numDry = juce::jlimit (0, dry.getNumChannels(), numDry);

        if (isDryOnly())
        {
            for (int c = 0; c < numOutputs; ++c)
            {
                if (const auto source = dryChannelFor (c, numDry); source >= 0)
                    block.copyFrom (c, 0, dry, source, 0, numSamples);
                else
                    block.clear (c, 0, numSamples);
            }

            return;
        }

        const auto startPosition = position;

        for (int c = 0; c < numOutputs; ++c)
        {
            auto* out = block.getWritePointer (c);
            const auto source = dryChannelFor (c, numDry);
            const auto* in = source >= 0 ? dry.getReadPointer (source) : nullptr;
            position = startPosition;

            for (int i = 0; i < numSamples; ++i)
            {
                step();
                const auto wet = processedGain();
                out[i] = (float) (wet * out[i] + (1.0 - wet) * (in != nullptr ? in[i] : 0.0f));
            }
        }

        position = wantsDry ? juce::jmin (length, startPosition + numSamples)
                            : juce::jmax (0, startPosition - numSamples);
    }

    int getLength() const noexcept   { return length; }

private:
    void step() noexcept
    {
        position = wantsDry ? juce::jmin (length, position + 1) : juce::jmax (0, position - 1);
    }

    double processedGain() const noexcept
    {
        return 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * position / length);
    }

    static int dryChannelFor (int outputChannel, int numDry) noexcept
    {
        if (numDry == 1)
            return 0;

        return outputChannel < numDry ? outputChannel : -1;
    }

    int length = 960;
    int position = 0;
    bool wantsDry = false;
    bool fresh = true;
};
