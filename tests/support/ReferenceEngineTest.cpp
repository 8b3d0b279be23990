/*
 * Plays a random signal through ReferenceEngine in blocks of changing length and compares the
 * joined output with a direct convolution in the time domain. The expected IR mix is worked out
 * here by hand, so both the IR sum the engine holds and the sound it produces are checked, for
 * several build block sizes.
 */
#include <gtest/gtest.h>

#include "engine/IRSumBuilder.h"
#include "support/Convolution.h"
#include "support/ReferenceEngine.h"
#include "support/Signals.h"

using namespace TestSupport;

TEST (ReferenceEngine, MatchesDirectConvolutionOfTheHandMixedIRSum)
{
    // Both microphones at balance 0.5: gains 0.25 and 0.75, then the make-up
    // gain of 6. Each build block size is played in blocks of that size, of 1,
    // and longer than it (convolved in pieces).
    std::mt19937 rng (30);
    // The lengths differ, so from sample 700 on the mix holds the second IR alone.
    const auto ir1 = randomIR (rng, 700), ir2 = randomIR (rng, 1500);

    std::vector<double> mix (ir2.size(), 0.0);
    for (size_t k = 0; k < mix.size(); ++k)
        mix[k] = 6.0 * (0.25 * (k < ir1.size() ? (double) ir1[k] : 0.0) + 0.75 * (double) ir2[k]);

    const auto x = randomSignal (rng, 9000);
    const auto expected = directConvolution (x, mix);

    struct Row { int blockSize, expectedN; };

    // Linear convolution needs 1500 + B - 1 samples: 1500, 1563, 2099 and 3547 for these rows.
    // Each expected N is the smallest power of two that holds that many.
    for (auto row : { Row { 1, 2048 }, Row { 64, 2048 }, Row { 600, 4096 }, Row { 2048, 4096 } })
    {
        SCOPED_TRACE ("build block " + std::to_string (row.blockSize));

        ReferenceEngine engine;
        engine.setIRSum (IRSumBuilder::build (toBuffer (ir1), toBuffer (ir2), { 1.0f, 1.0f, 0.0f, 0.0f, 0.5f }, row.blockSize, 0.0f),
                         row.blockSize);

        const auto& irSum = engine.getIRSum();
        ASSERT_EQ (irSum.getNumChannels(), 1);
        ASSERT_EQ (irSum.getNumSamples(), row.expectedN);
        const std::vector<float> irSumSamples (irSum.getReadPointer (0), irSum.getReadPointer (0) + row.expectedN);
        EXPECT_TRUE (signalsAgree (irSumSamples, mix, 1e-6));

        // For 600 the lengths are 600, 1 and 1807, so the tail has to carry over between blocks of
        // very different size.
        const int schedule[] = { row.blockSize, 1, 3 * row.blockSize + 7 };
        std::vector<float> y;

        for (size_t b = 0; y.size() < x.size(); ++b)
        {
            // The last block is cut short so that y ends with exactly as many samples as x.
            // y.size() also serves as the read position in x.
            const auto length = std::min ((size_t) schedule[b % 3], x.size() - y.size());
            const std::vector<float> in (x.begin() + (std::ptrdiff_t) y.size(), x.begin() + (std::ptrdiff_t) (y.size() + length));
            auto block = toBuffer (in);
            ASSERT_TRUE (engine.convolve (block, 1, 1));
            y.insert (y.end(), block.getReadPointer (0), block.getReadPointer (0) + length);
        }

        EXPECT_TRUE (signalsAgree (y, expected, 1e-5));
    }
}
