#include <gtest/gtest.h>

#include "engine/ConvolutionEngine.h"
#include "support/Convolution.h"
#include "support/HeapCounter.h"
#include "support/Signals.h"
#include "support/StdoutCapture.h"

#include <limits>

using namespace TestSupport;

namespace
{
    constexpr float makeUpGain = 6.0f;

    /** An engine whose IR sum is 6 x ir (microphone 1 alone at balance -1, so
        its gain is 1), sized for blocks of blockSize. */
    struct Convolver
    {
        void build (const std::vector<float>& ir, int blockSize, float ecoMode = 0.0f)
        {
            StdoutCapture quiet;   // keeps the IR-sum log lines out of the test output
            engine.setMicIRForTesting (0, toBuffer (ir));
            engine.createIRSum (1.0f, 0.0f, 0.0f, 0.0f, -1.0f, blockSize, ecoMode);
        }

        /** Convolves x (mono in, mono out) in consecutive blocks of the given
            sizes (cycled) and returns the concatenated output. */
        std::vector<float> run (const std::vector<float>& x, const std::vector<int>& blockSizes)
        {
            std::vector<float> y;
            size_t position = 0;

            for (size_t b = 0; position < x.size(); ++b)
            {
                const auto length = std::min ((size_t) blockSizes[b % blockSizes.size()], x.size() - position);
                juce::AudioBuffer<float> block (1, (int) length);

                for (size_t k = 0; k < length; ++k)
                    block.setSample (0, (int) k, x[position + k]);

                EXPECT_TRUE (engine.convolve (block, 1, 1));

                for (size_t k = 0; k < length; ++k)
                    y.push_back (block.getSample (0, (int) k));

                position += length;
            }

            return y;
        }

        ConvolutionEngine engine;
    };

    /** Largest difference between y and the first y.size() samples of the
        expected convolution. */
    double maxError (const std::vector<float>& y, const std::vector<double>& expected)
    {
        double worst = 0.0;

        for (size_t k = 0; k < y.size(); ++k)
            worst = std::max (worst, std::abs ((double) y[k] - valueAt (expected, k)));

        return worst;
    }

    std::vector<float> impulseAt (size_t position, size_t length, float value = 1.0f)
    {
        std::vector<float> v (length, 0.0f);
        v[position] = value;
        return v;
    }
}

TEST (Convolver, MatchesDirectConvolutionForRandomIRsAndBlockSizes)
{
    // Block sizes that change between calls, including 1, 2 and the sizes
    // around 32, and blocks longer than the one the IR sum was built for
    // (convolved in pieces).
    std::mt19937 rng (10);
    std::uniform_int_distribution<int> anyBlock (1, 2048), anyLength (1, 3000);

    const std::vector<int> buildSizes = { 1, 2, 31, 32, 33, 64, 100, 512, 2048 };

    for (int trial = 0; trial < 24; ++trial)
    {
        const auto buildSize = trial < (int) buildSizes.size() ? buildSizes[(size_t) trial] : anyBlock (rng);
        const auto irLength = (size_t) (trial % 4 == 0 ? 1 : anyLength (rng));
        const auto ir = randomIR (rng, irLength);

        std::vector<int> blockSizes = { buildSize, 1, 2, 31, 32, 33 };

        for (int k = 0; k < 4; ++k)
            blockSizes.push_back (anyBlock (rng));

        if (buildSize > 64)   // the very long blocks would take long in pieces of 1
            blockSizes.push_back (buildSize * 3 + 7);

        Convolver convolver;
        convolver.build (ir, buildSize);

        const auto x = randomSignal (rng, 6000 + irLength);
        const auto y = convolver.run (x, blockSizes);
        const auto expected = directConvolution (x, scaled (ir, makeUpGain));

        ASSERT_EQ (y.size(), x.size());
        EXPECT_LT (maxError (y, expected), 1e-4) << "build block " << buildSize << ", IR length " << irLength;
    }
}

TEST (Convolver, TailCarriesAnImpulseResponseOverManyBlocks)
{
    std::mt19937 rng (11);
    const auto ir = randomIR (rng, 3000);
    Convolver convolver;
    convolver.build (ir, 64);

    // One impulse in the first block, then silence: the IR plays out over the
    // following 47 blocks with no gap or doubling at the borders.
    const auto y = convolver.run (impulseAt (5, 64 * 60), { 64 });

    for (size_t k = 0; k < y.size(); ++k)
    {
        const auto expected = k >= 5 && k - 5 < ir.size() ? makeUpGain * ir[k - 5] : 0.0f;
        ASSERT_NEAR (y[k], expected, 1e-5) << k;
    }
}

TEST (Convolver, SilentAndUnpreparedBeforeTheFirstIRSum)
{
    ConvolutionEngine engine;
    juce::AudioBuffer<float> block (2, 256);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 256; ++k)
            block.setSample (c, k, 0.5f);

    EXPECT_TRUE (engine.convolve (block, 2, 2));
    EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);
    EXPECT_FALSE (engine.appliesIRSum());
    EXPECT_TRUE (engine.getPartitionSizes().empty());
    EXPECT_EQ (engine.getOverlapTail().getNumChannels(), 0);
}

TEST (Convolver, RoutesInputsToOutputsByChannelCount)
{
    // The IR sum is a delay of 3 samples at gain 6, so every routed product
    // is its input moved by 3 and scaled by 6.
    const int length = 128, delay = 3;
    std::mt19937 rng (12);
    const auto in0 = randomSignal (rng, length), in1 = randomSignal (rng, length);

    auto delayed = [&] (const std::vector<float>& x, int k) { return k >= delay ? makeUpGain * x[(size_t) (k - delay)] : 0.0f; };

    struct Row { int numIn, numOut; float w00, w01, w10, w11; };   // output c = w0c * in0 + w1c * in1, delayed

    const Row rows[] = {
        { 1, 1, 1, 0, 0, 0 },
        { 1, 2, 1, 1, 0, 0 },   // the same signal on both outputs
        { 2, 1, 1, 0, 1, 0 },   // both inputs summed
        { 2, 2, 1, 0, 0, 1 },   // each side on its own
        { 0, 2, 0, 0, 0, 0 },   // counts outside 1 and 2 route nothing
        { 3, 2, 0, 0, 0, 0 },
        { 2, 3, 0, 0, 0, 0 },
        { 1, 0, 0, 0, 0, 0 },
    };

    for (const auto& row : rows)
    {
        Convolver convolver;
        convolver.build (impulseAt (delay, 10), length);

        juce::AudioBuffer<float> block (4, length);
        block.clear();

        for (int k = 0; k < length; ++k)
        {
            block.setSample (0, k, in0[(size_t) k]);
            block.setSample (1, k, in1[(size_t) k]);
            block.setSample (2, k, 0.25f);
            block.setSample (3, k, -0.25f);
        }

        EXPECT_TRUE (convolver.engine.convolve (block, row.numIn, row.numOut));

        for (int k = 0; k < length; ++k)
        {
            EXPECT_NEAR (block.getSample (0, k), row.w00 * delayed (in0, k) + row.w10 * delayed (in1, k), 1e-5)
                << "I=" << row.numIn << " O=" << row.numOut << " k=" << k;
            EXPECT_NEAR (block.getSample (1, k), row.w01 * delayed (in0, k) + row.w11 * delayed (in1, k), 1e-5)
                << "I=" << row.numIn << " O=" << row.numOut << " k=" << k;
            EXPECT_EQ (block.getSample (2, k), 0.0f);
            EXPECT_EQ (block.getSample (3, k), 0.0f);
        }
    }
}

TEST (Convolver, RoutesTwoIRChannels)
{
    // A two-channel spectrum (reachable through computeIRSpectra) follows the
    // remaining rows: IR channel 0 delays by 1, IR channel 1 by 2.
    const int length = 64;
    std::mt19937 rng (13);
    const auto in0 = randomSignal (rng, length), in1 = randomSignal (rng, length);

    Convolver convolver;
    convolver.build (impulseAt (0, 2), length);
    const auto n = convolver.engine.getIRSum().getNumSamples();

    juce::AudioBuffer<float> twoChannelIR (2, n);
    twoChannelIR.clear();
    twoChannelIR.setSample (0, 1, 1.0f);
    twoChannelIR.setSample (1, 2, 1.0f);
    convolver.engine.computeIRSpectra (twoChannelIR);

    auto at = [] (const std::vector<float>& x, int k) { return k >= 0 ? x[(size_t) k] : 0.0f; };

    struct Row { int numIn, numOut; };

    for (auto row : { Row { 1, 1 }, Row { 1, 2 }, Row { 2, 1 }, Row { 2, 2 } })
    {
        ConvolutionEngine& engine = convolver.engine;
        engine.computeIRSpectra (twoChannelIR);   // fresh spectra; the tail only holds zeros beyond
        juce::AudioBuffer<float> block (2, length);

        for (int k = 0; k < length; ++k)
        {
            block.setSample (0, k, in0[(size_t) k]);
            block.setSample (1, k, in1[(size_t) k]);
        }

        // Clear any tail the previous row left.
        juce::AudioBuffer<float> silence (2, n);
        silence.clear();
        engine.convolve (silence, 2, 2);

        ASSERT_TRUE (engine.convolve (block, row.numIn, row.numOut));

        for (int k = 0; k < length; ++k)
        {
            const auto a01 = at (in0, k - 1), a02 = at (in0, k - 2), a11 = at (in1, k - 1), a12 = at (in1, k - 2);
            float out0 = 0, out1 = 0;

            if (row.numIn == 1 && row.numOut == 1)  { out0 = a01 + a02; }
            if (row.numIn == 1 && row.numOut == 2)  { out0 = a01; out1 = a02; }
            if (row.numIn == 2 && row.numOut == 1)  { out0 = a01 + a02 + a11 + a12; }
            if (row.numIn == 2 && row.numOut == 2)  { out0 = a01 + a12; out1 = a02 + a11; }

            EXPECT_NEAR (block.getSample (0, k), out0, 1e-5) << "I=" << row.numIn << " O=" << row.numOut << " k=" << k;
            EXPECT_NEAR (block.getSample (1, k), out1, 1e-5) << "I=" << row.numIn << " O=" << row.numOut << " k=" << k;
        }
    }
}

TEST (Convolver, NewIRSumKeepsExtendsOrClearsTheTail)
{
    // The first IR sum (3000 samples, blocks of 256: N = 4096) rings out from
    // an impulse; after 4 blocks a new IR sum of another length takes over.
    // Same or longer N: the old ringing continues. Shorter N: it stops.
    struct Case { size_t newLength; bool tailKept; };

    for (auto c : { Case { 3000, true }, Case { 3800, true }, Case { 9000, true }, Case { 1000, false } })
    {
        std::mt19937 rng (14);
        const auto first = randomIR (rng, 3000), second = randomIR (rng, c.newLength);
        const int blockSize = 256, switchAt = 4 * blockSize;

        auto x = randomSignal (rng, 64);
        x.resize (switchAt, 0.0f);
        const auto later = randomSignal (rng, 3 * blockSize);
        auto xAfter = std::vector<float> (switchAt, 0.0f);
        xAfter.insert (xAfter.end(), later.begin(), later.end());
        xAfter.resize (switchAt + 40 * blockSize, 0.0f);

        Convolver convolver;
        convolver.build (first, blockSize);
        auto y = convolver.run (x, { blockSize });
        convolver.build (second, blockSize);
        const auto rest = convolver.run (std::vector<float> (xAfter.begin() + switchAt, xAfter.end()), { blockSize });
        y.insert (y.end(), rest.begin(), rest.end());

        const auto oldPart = directConvolution (x, scaled (first, makeUpGain));
        const auto newPart = directConvolution (xAfter, scaled (second, makeUpGain));

        for (size_t k = 0; k < y.size(); ++k)
        {
            const auto oldContribution = (k < (size_t) switchAt || c.tailKept) ? valueAt (oldPart, k) : 0.0;
            ASSERT_NEAR (y[k], oldContribution + valueAt (newPart, k), 1e-4) << "new length " << c.newLength << " k=" << k;
        }
    }
}

TEST (Convolver, NonFiniteBlockIsClearedWithTheTailAndTheNextBlockRecovers)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          3.0e38f };   // finite, but overflows once convolved

    for (auto badValue : bad)
    {
        std::mt19937 rng (15);
        const auto ir = randomIR (rng, 500);
        Convolver convolver;
        convolver.build (ir, 128);

        // A first block leaves a tail; the faulty block must clear it.
        convolver.run (randomSignal (rng, 128), { 128 });

        juce::AudioBuffer<float> block (2, 128);

        for (int k = 0; k < 128; ++k)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, k, 0.1f);

        block.setSample (0, 17, badValue);
        EXPECT_FALSE (convolver.engine.convolve (block, 1, 2)) << badValue;
        EXPECT_EQ (block.getMagnitude (0, 128), 0.0f);
        const auto& tail = convolver.engine.getOverlapTail();
        EXPECT_EQ (tail.getMagnitude (0, tail.getNumSamples()), 0.0f);

        const auto x = randomSignal (rng, 1024);
        const auto y = convolver.run (x, { 128 });
        EXPECT_LT (maxError (y, directConvolution (x, scaled (ir, makeUpGain))), 1e-4) << badValue;
    }
}

TEST (Convolver, BlocksWithoutARequestDoNotTouchTheHeap)
{
    if (! HeapCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in this build";

    // Laid out for short blocks (direct head) and for long ones, and in eco
    // mode; then blocks of other lengths, with partitions of every size
    // completing among them.
    struct Case { int buildBlock; float eco; };

    for (auto c : { Case { 32, 0.0f }, Case { 256, 0.0f }, Case { 256, 1.0f } })
    {
        std::mt19937 rng (16);
        Convolver convolver;
        convolver.build (randomIR (rng, 20000), c.buildBlock, c.eco);

        juce::AudioBuffer<float> block (2, 1024);
        auto fill = [&block, &rng]
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < block.getNumSamples(); ++k)
                    block.setSample (ch, k, std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng));
        };

        // The first block after the build.
        fill();
        convolver.engine.convolve (block, 2, 2);

        size_t allocations = 0;

        for (int round = 0; round < 48; ++round)
        {
            fill();

            // The build's block size, then a shorter block, then one longer.
            const int sizes[] = { c.buildBlock, 100, 1024 };
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, sizes[round % 3]);

            HeapCounter::ScopedCount count;
            convolver.engine.convolve (view, 2, 2);
            allocations += count.count();
        }

        EXPECT_EQ (allocations, 0u) << "build block " << c.buildBlock << ", eco " << c.eco;
    }
}

TEST (Convolver, OutputChannelCountChangeKeepsTheTailThatFits)
{
    // Mono out for 4 blocks, then stereo out: output 0 keeps ringing with the
    // whole history, the new output 1 starts from silence.
    std::mt19937 rng (17);
    const auto ir = randomIR (rng, 1500);
    const int blockSize = 128, switchBlock = 4, numBlocks = 24;
    Convolver convolver;
    convolver.build (ir, blockSize);

    auto x = randomSignal (rng, (size_t) (blockSize * numBlocks));
    std::vector<float> out0, out1;

    for (int b = 0; b < numBlocks; ++b)
    {
        juce::AudioBuffer<float> block (2, blockSize);

        for (int k = 0; k < blockSize; ++k)
        {
            block.setSample (0, k, x[(size_t) (b * blockSize + k)]);
            block.setSample (1, k, 0.5f);
        }

        ASSERT_TRUE (convolver.engine.convolve (block, 1, b < switchBlock ? 1 : 2));

        for (int k = 0; k < blockSize; ++k)
        {
            out0.push_back (block.getSample (0, k));
            out1.push_back (block.getSample (1, k));
        }
    }

    auto later = x;
    std::fill (later.begin(), later.begin() + switchBlock * blockSize, 0.0f);

    EXPECT_LT (maxError (out0, directConvolution (x, scaled (ir, makeUpGain))), 1e-4);
    const auto expected1 = directConvolution (later, scaled (ir, makeUpGain));

    for (size_t k = 0; k < out1.size(); ++k)
        ASSERT_NEAR (out1[k], k < (size_t) (switchBlock * blockSize) ? 0.0 : expected1[k], 1e-4) << k;
}

TEST (Convolver, BlocksFarLongerThanTheTailRingOutAndFallSilent)
{
    // After a routed block leaves a tail, one very long block (routed, then
    // routed nowhere) gives the convolution, then the tail, then silence.
    std::mt19937 rng (17);
    const auto ir = randomIR (rng, 3000);
    const auto x = randomSignal (rng, 200);
    const auto expected = directConvolution (x, scaled (ir, makeUpGain));

    for (int numIn : { 1, 3 })
    {
        Convolver convolver;
        convolver.build (ir, 256);
        auto first = toBuffer (x, 2);
        ASSERT_TRUE (convolver.engine.convolve (first, 1, 1));

        juce::AudioBuffer<float> longBlock (3, 100000);
        longBlock.clear();
        ASSERT_TRUE (convolver.engine.convolve (longBlock, numIn, 1));

        for (int k = 0; k < longBlock.getNumSamples(); ++k)
            ASSERT_NEAR (longBlock.getSample (0, k), valueAt (expected, (size_t) k + x.size()), 1e-5) << "in " << numIn << " k=" << k;
    }
}
