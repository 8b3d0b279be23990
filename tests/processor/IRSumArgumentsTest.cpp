// The processor hands its parameters to the engine: each value must reach its
// own argument. Two microphones with different IRs and cases that tell every
// argument apart (one microphone off, one soloed, an uneven balance, eco mode,
// a block longer than the prepared one), so that a swapped or constant
// argument changes the IR sum that is built.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/ParameterTable.h"
#include "processor/ProcessorFixtures.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

using namespace ProcessorFixtures;
namespace P = ParameterTable;

namespace
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> parameters;
        int preparedBlockSize = 256;
        int blockSize = 256;
    };

    const std::vector<Case>& cases()
    {
        static const std::vector<Case> all {
            { "defaults (balance -0.5)", {} },
            { "microphone 1 off", { { P::mic1_is_activated, 0.0f } } },
            { "microphone 2 off", { { P::mic2_is_activated, 0.0f } } },
            { "microphone 1 soloed", { { P::solo1_is_selected, 1.0f } } },
            { "microphone 2 soloed", { { P::solo2_is_selected, 1.0f } } },
            { "microphone 2 soloed, microphone 1 off", { { P::solo2_is_selected, 1.0f }, { P::mic1_is_activated, 0.0f } } },
            { "balance 0.8", { { P::balance, 0.8f } } },
            { "eco mode", { { P::eco_mode, 1.0f } } },
            { "eco mode, balance 1", { { P::eco_mode, 1.0f }, { P::balance, 1.0f } } },
            { "a block four times the prepared size", {}, 256, 4096 },
            { "eco mode, a block shorter than the prepared one", { { P::eco_mode, 1.0f } }, 4096, 64 },
        };

        return all;
    }

    /** The mix by hand: a microphone counts when it is on; a solo of a
        microphone that is on silences the other (microphone 1's first);
        balance b gives microphone 1 |b - 1| / 2 and microphone 2 |b + 1| / 2;
        the make-up gain is 6. */
    std::vector<double> mixByHand (Speaker_QuillamoreCabsAudioProcessor& processor,
                                   const std::vector<float>& mic1, const std::vector<float>& mic2)
    {
        const auto value = [&] (int index) { return processor.getParameter (index); };
        const bool on1 = value (P::mic1_is_activated) == 1.0f, on2 = value (P::mic2_is_activated) == 1.0f;
        const auto b = (double) value (P::balance);

        double g1 = on1 ? std::abs (b - 1.0) / 2.0 : 0.0;
        double g2 = on2 ? std::abs (b + 1.0) / 2.0 : 0.0;

        if (on1 && value (P::solo1_is_selected) != 0.0f)
            g2 = 0.0;
        else if (on2 && value (P::solo2_is_selected) != 0.0f)
            g1 = 0.0;

        const auto h1 = normalised (mic1), h2 = normalised (mic2);
        std::vector<double> sum (std::max (h1.size(), h2.size()), 0.0);

        for (size_t i = 0; i < h1.size(); ++i) sum[i] += 6.0 * g1 * h1[i];
        for (size_t i = 0; i < h2.size(); ++i) sum[i] += 6.0 * g2 * h2[i];

        return sum;
    }
}

TEST (ProcessorIRSum, EachParameterReachesItsOwnArgument)
{
    const auto mic1 = decayingNoise (700, 11);
    const auto mic2 = decayingNoise (1900, 12);
    TemporaryLibrary library;
    library.writeDefaultIRs (mic1, mic2);

    for (auto& c : cases())
    {
        SCOPED_TRACE (c.what);

        Speaker_QuillamoreCabsAudioProcessor processor;
        for (auto [index, value] : c.parameters)
            processor.setParameter (index, value);

        prepare (processor, library, 48000.0, c.preparedBlockSize);

        juce::AudioBuffer<float> block (2, c.blockSize);
        block.clear();
        process (processor, block);

        const auto& irSum = processor.getEngine().getIRSum();
        ASSERT_EQ (irSum.getNumChannels(), 1);

        // The length: what the engine gives for the block that was served
        // and the processor's eco mode, from the same microphone IRs.
        ConvolutionEngine reference;
        reference.setMicIRForTesting (0, processor.getEngine().getMicIR (0));
        reference.setMicIRForTesting (1, processor.getEngine().getMicIR (1));
        reference.createIRSum (processor.getParameter (P::mic1_is_activated), processor.getParameter (P::mic2_is_activated),
                               processor.getParameter (P::solo1_is_selected), processor.getParameter (P::solo2_is_selected),
                               processor.getParameter (P::balance), c.blockSize, processor.getParameter (P::eco_mode));
        ASSERT_EQ (irSum.getNumSamples(), reference.getIRSum().getNumSamples());

        // The samples: the mix by hand, except in eco mode, which cuts and
        // fades it (the engine's own tests check that): there the reference.
        const bool eco = processor.getParameter (P::eco_mode) == 1.0f;
        const auto expected = mixByHand (processor, mic1, mic2);
        double worst = 0.0;

        for (int i = 0; i < irSum.getNumSamples(); ++i)
        {
            const auto want = eco ? (double) reference.getIRSum().getSample (0, i)
                                  : (i < (int) expected.size() ? expected[(size_t) i] : 0.0);
            worst = std::max (worst, std::abs ((double) irSum.getSample (0, i) - want));
        }

        EXPECT_LT (worst, 1e-5);
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
