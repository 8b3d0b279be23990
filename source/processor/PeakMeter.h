#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

#include "engine/SampleChecks.h"

/** The highest sample magnitude of the blocks since the reader last looked:
    what a level meter shows.

    The audio thread feeds every block (feed); the editor's timer takes the
    peak and starts the next period (take). Both are lock-free: the feed
    raises the stored peak with a compare-and-swap, so that a take between
    its read and its write can never be undone by an older, larger peak
    written over the reset. NaN samples are left out (the clip guard already
    says a block was not finite); an infinity counts as an infinite peak.
*/
class PeakMeter
{
public:
    /** Audio thread: the first numChannels channels of the block; returns
        the block's own peak. No allocation, no lock. */
    float feed (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
    {
        if (buffer.hasBeenCleared())
            return 0.0f;

        float blockPeak = 0.0f;
        numChannels = juce::jlimit (0, buffer.getNumChannels(), numChannels);

        for (int channel = 0; channel < numChannels; ++channel)
            blockPeak = std::max (blockPeak, SampleChecks::largestMagnitude (buffer.getReadPointer (channel),
                                                                             buffer.getNumSamples()));

        auto stored = peak.load (std::memory_order_relaxed);

        while (blockPeak > stored && ! peak.compare_exchange_weak (stored, blockPeak, std::memory_order_relaxed))
        {
        }

        return blockPeak;
    }

    /** Any thread: the peak since the last take (0 when nothing was fed),
        and a fresh period from now on. */
    float take() noexcept   { return peak.exchange (0.0f, std::memory_order_relaxed); }

private:
    std::atomic<float> peak { 0.0f };
    static_assert (std::atomic<float>::is_always_lock_free);
};
