#pragma once

#include <juce_core/juce_core.h>

/** Which input channels a block's convolution reads and which output
    channels it writes, for the processor's channel counts and the IR sum's
    channels: one or two of each are routed (mono/stereo in and out), any
    other count is not (the block then carries only the tail). Only two
    output channels are ever routed; a third would only ever hold zeros, so
    the tail never has more than two.

    A plain value: the engine compares the routing of each block with the
    last one's and changes over when they differ. */
struct ChannelRouting
{
    int numIn = 0, numOut = 0;   // 0: not routed
    int numTail = 0;             // output channels that carry the tail

    /** The routing of a block of numChannels channels for the processor's
        total channel counts, with an IR sum of numIRChannels channels. */
    static ChannelRouting forBlock (int numChannels, int numInputChannels, int numOutputChannels,
                                    int numIRChannels) noexcept
    {
        ChannelRouting routing;
        const auto numIn  = juce::jlimit (0, numChannels, numInputChannels);
        const auto numOut = juce::jlimit (0, numChannels, numOutputChannels);
        routing.numTail = juce::jmin (numOut, 2);

        if (isRoutedCount (numIn) && isRoutedCount (numIRChannels) && isRoutedCount (numOut))
        {
            routing.numIn = numIn;
            routing.numOut = numOut;
        }

        return routing;
    }

    /** Inputs a convolver is given: with one output every product goes to
        it, so two inputs are summed first (sumsInputs) and convolved once. */
    int numConvolved() const noexcept   { return numOut == 1 ? 1 : numIn; }
    bool sumsInputs() const noexcept    { return numOut == 1 && numIn == 2; }

    /** Where the product of input channel inputChannel and IR channel
        irChannel goes: bit c set, it is added into output channel c. For a
        routed block only. */
    int destinationMask (int numIRChannels, int irChannel, int inputChannel) const noexcept
    {
        switch (routingTable[numIn - 1][numIRChannels - 1][numOut - 1])
        {
            case Route::channel0:      return 1;
            case Route::bothChannels:  return 3;
            case Route::irChannel:     return 1 << irChannel;
            case Route::inputChannel:  return 1 << inputChannel;
            case Route::crossed:       return 1 << ((irChannel + inputChannel) % 2);
        }

        return 0;
    }

    bool operator!= (const ChannelRouting& other) const noexcept
    {
        return numIn != other.numIn || numOut != other.numOut || numTail != other.numTail;
    }

private:
    enum class Route { channel0, bothChannels, irChannel, inputChannel, crossed };

    //                                                [numIn - 1][numIRChannels - 1][numOut - 1]
    static constexpr Route routingTable[2][2][2] =
    {
        { { Route::channel0, Route::bothChannels }, { Route::channel0, Route::irChannel } },
        { { Route::channel0, Route::inputChannel }, { Route::channel0, Route::crossed   } }
    };

    static constexpr bool isRoutedCount (int count) noexcept   { return count == 1 || count == 2; }
};
