#include <gtest/gtest.h>

#include "engine/ConvolutionEngine.h"
#include "engine/IRSumBuilder.h"
#include "support/ReferenceEngine.h"
#include "support/Signals.h"
#include "support/StdoutCapture.h"

#include <random>

using namespace TestSupport;

namespace
{
    /** The engine with its microphone IRs, and the reference given the IR
        sum that the builder makes of the same IRs. */
    struct Pair
    {
        ConvolutionEngine engine;
        ReferenceEngine reference;
        juce::AudioBuffer<float> micIRs[2];

        void setMicIR (int slot, const std::vector<float>& ir)
        {
            engine.setMicIRForTesting (slot, toBuffer (ir));
            micIRs[slot] = toBuffer (ir);
        }

        void createIRSum (float m1, float m2, float s1, float s2, float balance, int blockSize, float eco)
        {
            StdoutCapture quiet;
            engine.createIRSum (m1, m2, s1, s2, balance, blockSize, eco);
            reference.setIRSum (IRSumBuilder::build (micIRs[0], micIRs[1], { m1, m2, s1, s2, balance }, blockSize, eco),
                                blockSize);
        }
    };

    int randomBlockSize (std::mt19937& rng)
    {
        // Mostly the sizes hosts use, sometimes anything from 1 to 4096.
        const int common[] = { 1, 2, 7, 16, 32, 64, 128, 256, 512, 1024 };
        if (std::uniform_int_distribution<int> (0, 3) (rng) != 0)
            return common[std::uniform_int_distribution<int> (0, 9) (rng)];

        return std::uniform_int_distribution<int> (1, 4096) (rng);
    }

    /** Runs one random session on both engines: block sizes from 1 to 4096,
        IR-sum rebuilds with random mixes (eco on or off), microphone IRs
        replaced now and then, and random input. Returns the largest error
        relative to the reference output's peak. */
    double runSession (unsigned seed, int numIn, int numOut, bool allowEco)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        Pair pair;

        auto newMicIR = [&] (int slot)
        {
            const int lengths[] = { 2, 300, 2000, 7680, 12000 };
            pair.setMicIR (slot, randomIR (rng, (size_t) lengths[std::uniform_int_distribution<int> (0, 4) (rng)]));
        };

        auto rebuild = [&] (int blockSize)
        {
            const auto eco = allowEco && unit (rng) < 0.4f ? 1.0f : 0.0f;
            const auto balance = std::round ((unit (rng) * 2.0f - 1.0f) * 10.0f) / 10.0f;
            pair.createIRSum (unit (rng) < 0.85f ? 1.0f : 0.0f, unit (rng) < 0.85f ? 1.0f : 0.0f,
                              unit (rng) < 0.2f ? 1.0f : 0.0f, unit (rng) < 0.2f ? 1.0f : 0.0f,
                              balance, blockSize, eco);
        };

        newMicIR (0);
        newMicIR (1);

        const auto numChannels = std::max (numIn, numOut);
        double peak = 0.0, worst = 0.0;

        for (int b = 0; b < 160; ++b)
        {
            const auto length = randomBlockSize (rng);

            if (b == 0 || unit (rng) < 0.15f)
            {
                if (unit (rng) < 0.5f)
                    newMicIR (unit (rng) < 0.5f ? 0 : 1);

                rebuild (length);
            }

            juce::AudioBuffer<float> ours (numChannels, length), theirs (numChannels, length);

            for (int c = 0; c < numChannels; ++c)
            {
                // Now and then a silent stretch, so that tails play out.
                const auto amplitude = unit (rng) < 0.2f ? 0.0f : 0.5f;
                const auto signal = randomSignal (rng, (size_t) length, amplitude);
                ours.copyFrom (c, 0, signal.data(), length);
                theirs.copyFrom (c, 0, signal.data(), length);
            }

            EXPECT_EQ (pair.engine.convolve (ours, numIn, numOut), pair.reference.convolve (theirs, numIn, numOut));

            for (int c = 0; c < numChannels; ++c)
            {
                for (int k = 0; k < length; ++k)
                {
                    peak = std::max (peak, (double) std::abs (theirs.getSample (c, k)));
                    worst = std::max (worst, (double) std::abs (ours.getSample (c, k) - theirs.getSample (c, k)));
                }
            }
        }

        return peak > 0.0 ? worst / peak : worst;
    }
}

TEST (EngineVersusReference, RandomSessionsGiveTheOverlapAddNumbers)
{
    // Random block sizes (1 to 4096, longer than the size the IR sum was
    // built for too), rebuilds with new microphone IRs, mixes and lengths
    // (shorter IR sums clear the tail, equal or longer ones let it play out),
    // eco on and off, for every routing of one IR sum.
    struct Routing { int numIn, numOut; };

    for (auto routing : { Routing { 1, 1 }, Routing { 1, 2 }, Routing { 2, 1 }, Routing { 2, 2 } })
        for (unsigned seed = 1; seed <= 6; ++seed)
            EXPECT_LT (runSession (seed * 7919u, routing.numIn, routing.numOut, true), 1e-5)
                << "in " << routing.numIn << ", out " << routing.numOut << ", seed " << seed;
}

TEST (EngineVersusReference, RebuildInAOneSampleBlockThenLongBlocks)
{
    // A rebuild served in a 1-sample block sizes the IR sum for blocks of 1;
    // the long blocks after it must still be exact.
    Pair pair;
    std::mt19937 rng (31);
    pair.setMicIR (0, randomIR (rng, 7680));
    pair.setMicIR (1, randomIR (rng, 7680));
    pair.createIRSum (1.0f, 1.0f, 0.0f, 0.0f, -0.5f, 1, 0.0f);

    double peak = 0.0, worst = 0.0;

    for (int length : { 1, 512, 512, 4096, 3, 512 })
    {
        const auto signal = randomSignal (rng, (size_t) length, 0.5f);
        auto ours = toBuffer (signal, 2), theirs = toBuffer (signal, 2);
        pair.engine.convolve (ours, 2, 2);
        pair.reference.convolve (theirs, 2, 2);

        for (int c = 0; c < 2; ++c)
        {
            for (int k = 0; k < length; ++k)
            {
                peak = std::max (peak, (double) std::abs (theirs.getSample (c, k)));
                worst = std::max (worst, (double) std::abs (ours.getSample (c, k) - theirs.getSample (c, k)));
            }
        }
    }

    EXPECT_LT (worst / peak, 1e-5);
}
