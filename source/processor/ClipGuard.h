#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/SampleChecks.h"

/** The clip guard's test, apart from the processor so that it can be checked
    on hand-made blocks.

    Real-time safe: reads the samples once, no allocation, no lock.
*/
namespace ClipGuard
{
    /** True when any sample of any channel has a magnitude above 1.0, or is
        NaN or infinite. Exactly 1.0 passes. A buffer marked as cleared holds
        only zeros and passes. */
    inline bool exceedsFullScale (const juce::AudioBuffer<float>& buffer) noexcept
    {
        if (buffer.hasBeenCleared())
            return false;

        const auto numSamples = buffer.getNumSamples();

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            if (! SampleChecks::allWithinFullScale (buffer.getReadPointer (channel), numSamples))
                return true;

        return false;
    }
}
