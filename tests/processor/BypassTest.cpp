// The bypass as a crossfade, in the processor linked directly: what a block
// bypassed (processBlockBypassed) and the blocks around it play, judged by a
// mix computed here from the processor's output when it is never bypassed
// and from the input itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/ParameterTable.h"
#include "processor/ProcessorFixtures.h"
#include "support/HeapCounter.h"
#include "support/StdoutCapture.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

using namespace ProcessorFixtures;

namespace
{
    constexpr int numChannels = 2;

    /** Noise on both channels (different on each) of the given peak. */
    juce::AudioBuffer<float> noise (int length, float amplitude, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        juce::AudioBuffer<float> signal (numChannels, length);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
                signal.setSample (c, i, dist (rng));

        return signal;
    }

    /** One run: the block sizes (cycled), the samples at which the bypass
        switches (on, off, on ...; a switch takes effect from the first
        block that starts at or after it), and an optional change of the
        balance (with its rebuild request) at a block. */
    struct Case
    {
        const char* name;
        double rate;
        int announcedBlockSize;
        std::vector<int> blockSizes;
        std::vector<int> switches;
        float amplitude = 0.1f;
        int balanceChangeAt = -1;
        int numInputs = 2;   // one: a mono input, whose dry signal goes to both outputs
    };

    bool bypassedAt (const Case& c, int sample)
    {
        int count = 0;

        for (auto s : c.switches)
            count += s <= sample ? 1 : 0;

        return count % 2 == 1;
    }

    /** What the processor plays, block by block, with the case's bypass
        (or never bypassed), and "has_clipped" after each block. */
    struct Played
    {
        juce::AudioBuffer<float> output;
        std::vector<std::pair<int, float>> clipFlags;   // block start, "has_clipped" after it
        std::size_t allocations = 0;                    // in the blocks that take no request
    };

    Played play (const Case& c, const TemporaryLibrary& library, const juce::AudioBuffer<float>& signal, bool withBypass)
    {
        Speaker_QuillamoreCabsAudioProcessor processor;
        prepare (processor, library, c.rate, c.announcedBlockSize, c.numInputs);
        TestSupport::StdoutCapture quiet;
        juce::MidiBuffer midi;
        Played played { juce::AudioBuffer<float> (numChannels, signal.getNumSamples()), {} };
        size_t next = 0;

        for (int start = 0; start < signal.getNumSamples();)
        {
            const auto n = std::min (c.blockSizes[next++ % c.blockSizes.size()], signal.getNumSamples() - start);

            const auto takesARequest = start == 0 || (c.balanceChangeAt >= 0 && start <= c.balanceChangeAt
                                                      && c.balanceChangeAt < start + std::max (n, 1));

            if (start > 0 && takesARequest)
            {
                processor.setParameterNotifyingHost (ParameterTable::balance, 0.6f);
                processor.setParameterNotifyingHost (ParameterTable::create_new_IRsum, 1.0f);
            }

            juce::AudioBuffer<float> block (numChannels, n);

            for (int ch = 0; ch < numChannels; ++ch)
                block.copyFrom (ch, 0, signal, ch, start, n);

            {
                HeapCounter::ScopedCount count;

                if (withBypass && bypassedAt (c, start))
                    processor.processBlockBypassed (block, midi);
                else
                    processor.processBlock (block, midi);

                played.allocations += takesARequest ? 0u : count.count();
            }

            for (int ch = 0; ch < numChannels; ++ch)
                played.output.copyFrom (ch, start, block, ch, 0, n);

            played.clipFlags.push_back ({ start, processor.getParameter (ParameterTable::has_clipped) });
            start += n;
        }

        return played;
    }

    /** The processed signal's gain at each sample: a raised cosine over
        20 ms, moving one step per sample towards where the block wants it
        (all processed, or all dry), from where the first block wants it. */
    std::vector<double> processedGains (const Case& c, int length)
    {
        const auto fadeLength = (int) std::lround (0.02 * c.rate);
        std::vector<double> gains ((size_t) length);
        int place = bypassedAt (c, 0) ? fadeLength : 0;   // 0: all processed
        size_t next = 0;

        for (int start = 0; start < length;)
        {
            const auto n = std::min (c.blockSizes[next++ % c.blockSizes.size()], length - start);
            const auto towardsDry = bypassedAt (c, start);

            for (int i = start; i < start + n; ++i)
            {
                place = towardsDry ? std::min (fadeLength, place + 1) : std::max (0, place - 1);
                gains[(size_t) i] = 0.5 + 0.5 * std::cos (3.14159265358979323846 * place / fadeLength);
            }

            start += n;
        }

        return gains;
    }
}

// Each case plays the same input twice: never bypassed (the processed
// signal), and with the case's bypass. Each sample must be the processed
// and the dry signal mixed by the fade's gains; once a fade to dry is over,
// the input exactly. No block without a request allocates, bypassed or
// fading. The clip guard's verdict is the same wherever the processed
// signal is heard, and nothing is silenced where it is not.
TEST (ProcessorBypass, CrossfadesBetweenTheProcessedAndTheDrySignal)
{
    TemporaryLibrary library;
    library.writeDefaultIRs (decayingNoise (3000, 1), decayingNoise (2000, 2));

    const Case cases[] {
        { "on, then off", 48000.0, 256, { 256 }, { 4800, 14400 } },
        { "turned back within its fade", 48000.0, 64, { 64 }, { 4800, 5100, 12000 } },
        { "blocks of every size", 44100.0, 256, { 1, 17, 256, 100, 0, 255 }, { 3000, 3010, 9000, 15000 } },
        { "bypassed from the first block", 96000.0, 512, { 512 }, { 0, 9600 } },
        { "blocks longer than the host announced", 48000.0, 256, { 4096 }, { 4000, 12000 } },
        { "a change of the sound while bypassed", 48000.0, 256, { 256 }, { 2560, 12800 }, 0.1f, 5120 },
        { "the processed signal above full scale", 48000.0, 256, { 256 }, { 4800, 14400 }, 4.0f },
        { "a mono input", 48000.0, 256, { 256 }, { 4800, 14400 }, 0.1f, -1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto signal = noise ((int) (0.5 * c.rate), c.amplitude, 7);
        const auto processed = play (c, library, signal, false);
        const auto heard = play (c, library, signal, true);
        const auto gains = processedGains (c, signal.getNumSamples());

        double worst = 0.0;
        int dryNotExact = 0, dryOnlySamples = 0;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int i = 0; i < signal.getNumSamples(); ++i)
            {
                const auto g = gains[(size_t) i];
                const auto dry = signal.getSample (c.numInputs == 1 ? 0 : ch, i);
                const auto expected = g * processed.output.getSample (ch, i) + (1.0 - g) * dry;
                const auto got = heard.output.getSample (ch, i);
                worst = std::max (worst, std::abs (got - expected));

                if (g == 0.0)
                {
                    ++dryOnlySamples;
                    dryNotExact += std::memcmp (&got, &dry, sizeof (float)) != 0 ? 1 : 0;
                }
            }
        }

        EXPECT_LE (worst, 1.0e-6);
        EXPECT_EQ (heard.allocations, 0u) << "a block without a request allocates nothing, bypassed or fading";
        EXPECT_GT (dryOnlySamples, 0) << "the case must reach the dry signal";
        EXPECT_EQ (dryNotExact, 0) << "the dry signal passes exactly once the fade is over";

        // A block's clip flag: the never-bypassed run's while the processed
        // signal is heard at all, 0 once only the dry one is.
        int silencedBlocks = 0;

        for (size_t b = 0; b < heard.clipFlags.size(); ++b)
        {
            const auto start = heard.clipFlags[b].first;
            const auto end = b + 1 < heard.clipFlags.size() ? heard.clipFlags[b + 1].first : signal.getNumSamples();
            const auto dryBefore = start == 0 ? bypassedAt (c, 0) : gains[(size_t) start - 1] == 0.0;
            const auto dryOnly = dryBefore && bypassedAt (c, start);
            silencedBlocks += processed.clipFlags[b].second != 0.0f ? 1 : 0;

            if (start == end)
                continue;

            EXPECT_EQ (heard.clipFlags[b].second, dryOnly ? 0.0f : processed.clipFlags[b].second) << "block at " << start;
        }

        if (c.amplitude > 1.0f)
        {
            EXPECT_GT (silencedBlocks, 0) << "the processed signal must go over full scale";
        }
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
