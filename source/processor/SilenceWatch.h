#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/DiagnosticLog.h"
#include "engine/SampleChecks.h"

/** Says why the processor's output was exactly silent while sound came in,
    so that a silence heard can be told apart from one the mix asks for.

    Fed one line of facts per block (feed), it counts the blocks played while
    a microphone holds the silent placeholder of an IR that could not be
    loaded, and the blocks whose output was all zeros while the input was
    not, each under its cause: the IR sum itself is silent (the mix switches
    every microphone off, or a placeholder is all it holds, which is named
    apart), a change is
    being faded in (its priming plays the old IR sum, silent or not), or
    none of these ("no cause known": a fault). A block the clip guard
    silenced is not counted here; the guard names its own.

    Each run of such blocks that lasts at least 1 ms is named in one line of
    the diagnostic log when it ends, with every cause seen in it:
        "Output silent for N blocks (M samples) with sound in: CAUSES"
    and each run of blocks played with a placeholder likewise:
        "Placeholder IR played for N blocks (M samples)".

    Audio thread: feed takes no lock and allocates nothing. The counts may be
    read from any thread.
*/
class SilenceWatch
{
public:
    enum Cause
    {
        placeholderIR,    // the IR sum is all zeros, a microphone holding the placeholder
        silentIRSum,      // the IR sum is all zeros: the mix switches every microphone off
        changeFading,     // a change is primed or faded in
        unknownCause,     // output silent with sound in, and nothing says why
        numCauses
    };

    /** What the processor knows of one block, after its clip guard. */
    struct Block
    {
        int numSamples = 0;
        bool inputSilent = false;     // every input sample exactly zero
        bool outputSilent = false;    // every output sample exactly zero
        bool silencedByGuard = false;
        bool beforeFirstIRSum = false;
        bool irSumSilent = false;
        bool fading = false;
        bool placeholder = false;     // a microphone plays the placeholder
    };

    /** True when the first numChannels channels hold only zeros (of either
        sign). */
    static bool isSilent (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
    {
        if (buffer.hasBeenCleared())
            return true;

        numChannels = juce::jlimit (0, buffer.getNumChannels(), numChannels);

        for (int channel = 0; channel < numChannels; ++channel)
            if (! SampleChecks::allBelow (buffer.getReadPointer (channel), buffer.getNumSamples(), 1u))
                return false;

        return true;
    }

    /** Audio thread: counts the block and names a run that has just ended. */
    void feed (const Block& block, double sampleRate) noexcept
    {
        const auto minRun = juce::jmax (1, (int) (sampleRate / 1000.0));
        const auto counted = block.outputSilent && ! block.inputSilent && ! block.silencedByGuard
                              && ! block.beforeFirstIRSum;

        if (counted)
        {
            const auto cause = block.irSumSilent ? (block.placeholder ? placeholderIR : silentIRSum)
                             : block.fading ? changeFading : unknownCause;
            silentBlocks[(size_t) cause].fetch_add (1, std::memory_order_relaxed);
            silentRun.add (block.numSamples, 1 << cause);
        }
        else
        {
            if (silentRun.samples >= minRun)
                logSilentRun();

            silentRun = {};
        }

        if (block.placeholder)
        {
            placeholderBlocks.fetch_add (1, std::memory_order_relaxed);
            placeholderRun.add (block.numSamples, 0);
        }
        else
        {
            if (placeholderRun.blocks > 0)
                DiagnosticLog::write (DiagnosticLog::Entry() << "Placeholder IR played for " << placeholderRun.blocks
                                                             << " blocks (" << placeholderRun.loggedSamples() << " samples)\n");

            placeholderRun = {};
        }
    }

    /** Silent output blocks with sound in, of one cause, since the processor
        was made. Any thread. */
    std::int64_t getNumSilentBlocks (Cause cause) const noexcept
    {
        return silentBlocks[(size_t) cause].load (std::memory_order_relaxed);
    }

    /** Blocks played while a microphone held the placeholder. Any thread. */
    std::int64_t getNumPlaceholderBlocks() const noexcept
    {
        return placeholderBlocks.load (std::memory_order_relaxed);
    }

private:
    struct Run
    {
        int blocks = 0;
        std::int64_t samples = 0;
        int causes = 0;

        void add (int numSamples, int cause) noexcept
        {
            ++blocks;
            samples += numSamples;
            causes |= cause;
        }

        int loggedSamples() const noexcept   { return (int) juce::jmin (samples, (std::int64_t) 0x7fffffff); }
    };

    void logSilentRun() noexcept
    {
        static constexpr const char* names[numCauses] = { "the IR sum is silent, a microphone plays the placeholder",
                                                          "the IR sum is silent", "a change fading in", "no cause known" };
        DiagnosticLog::Entry entry;
        entry << "Output silent for " << silentRun.blocks << " blocks (" << silentRun.loggedSamples()
              << " samples) with sound in: ";
        const char* separator = "";

        for (int c = 0; c < numCauses; ++c)
        {
            if ((silentRun.causes & (1 << c)) != 0)
            {
                entry << separator << names[c];
                separator = ", ";
            }
        }

        DiagnosticLog::write (entry << "\n");
    }

    Run silentRun, placeholderRun;   // audio thread only
    std::array<std::atomic<std::int64_t>, numCauses> silentBlocks {};
    std::atomic<std::int64_t> placeholderBlocks { 0 };
};
