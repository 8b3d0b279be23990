#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/RealFft.h"

/** Samples kept by absolute time (a sample count) in a ring of a power-of-two
    capacity. Two uses:
    - an input history, written twice (at t and t + capacity) so that any
      window of up to capacity samples reads as one contiguous array;
    - output still to come, to which later contributions are added and from
      which each block takes (and clears) its own samples.
    Only allocate and resize allocate. */
class SampleRing
{
public:
    enum class Layout { single, doubled };

    /** Room for at least minimumCapacity samples, all zero. */
    bool allocate (int minimumCapacity, Layout newLayout)
    {
        capacity = 1;

        while (capacity < minimumCapacity)
            capacity <<= 1;

        layout = newLayout;
        data.reset (RealFft::allocateAligned (numFloats()));

        if (data == nullptr)
        {
            capacity = 0;
            return false;
        }

        clear();
        return true;
    }

    /** Output to come: makes room for minimumCapacity samples from time
        `from` on, keeping what is stored there. */
    bool reserve (int minimumCapacity, std::int64_t from)
    {
        if (minimumCapacity <= capacity)
            return true;

        SampleRing larger;

        if (! larger.allocate (minimumCapacity, layout))
            return false;

        growInto (larger, from);
        return true;
    }

    /** Output to come: the same with a ring allocated elsewhere (at least
        as large as this one, all zero), so that the audio thread never
        allocates: what is stored from time `from` on moves into `larger`,
        and the two swap, `larger` left with the old storage for its owner
        to free. */
    void growInto (SampleRing& larger, std::int64_t from) noexcept
    {
        for (int i = 0; i < capacity; ++i)
            larger.data[(size_t) larger.indexOf (from + i)] = data[(size_t) indexOf (from + i)];

        std::swap (*this, larger);
    }

    void clear() noexcept
    {
        if (data != nullptr)
            std::fill_n (data.get(), numFloats(), 0.0f);
    }

    int getCapacity() const noexcept   { return capacity; }

    /** History: stores x[0 .. n) as the samples of times t .. t + n. */
    void write (std::int64_t time, const float* x, int n) noexcept
    {
        const auto start = indexOf (time);
        const auto first = std::min (n, capacity - start);
        std::memcpy (data.get() + start, x, sizeof (float) * (size_t) first);
        std::memcpy (data.get() + start + capacity, x, sizeof (float) * (size_t) first);
        std::memcpy (data.get(), x + first, sizeof (float) * (size_t) (n - first));
        std::memcpy (data.get() + capacity, x + first, sizeof (float) * (size_t) (n - first));
    }

    /** History: the samples from time t on, contiguous for up to capacity. */
    const float* from (std::int64_t time) const noexcept   { return data.get() + indexOf (time); }

    /** Output to come: adds x[0 .. n) to the samples of times t .. t + n
        (n at most the capacity; nothing before allocate). */
    void add (std::int64_t time, const float* x, int n) noexcept
    {
        if (capacity == 0)
            return;

        const auto start = indexOf (time);
        const auto first = std::min (n, capacity - start);
        juce::FloatVectorOperations::add (data.get() + start, x, first);
        juce::FloatVectorOperations::add (data.get(), x + first, n - first);
    }

    /** Output to come: adds the samples of times t .. t + n to out and clears
        them (n at most the capacity; nothing before allocate). */
    void take (std::int64_t time, float* out, int n) noexcept
    {
        if (capacity == 0)
            return;

        const auto start = indexOf (time);
        const auto first = std::min (n, capacity - start);
        juce::FloatVectorOperations::add (out, data.get() + start, first);
        std::fill_n (data.get() + start, first, 0.0f);
        juce::FloatVectorOperations::add (out + first, data.get(), n - first);
        std::fill_n (data.get(), n - first, 0.0f);
    }

private:
    RealFft::AlignedArray data;
    int capacity = 0;
    Layout layout = Layout::single;

    size_t numFloats() const noexcept   { return (size_t) capacity * (layout == Layout::doubled ? 2u : 1u); }
    int indexOf (std::int64_t time) const noexcept   { return (int) (time & (std::int64_t) (capacity - 1)); }
};
