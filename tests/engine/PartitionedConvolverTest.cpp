#include <gtest/gtest.h>

#include "engine/PartitionedConvolver.h"
#include "support/Convolution.h"
#include "support/Signals.h"

#include <random>

using namespace TestSupport;

namespace
{
    /** Runs x through a convolver in blocks of random sizes from 1 to
        maxBlock; at sample drainAt (if any) the tail is taken and added to the
        output where it belongs, which must change nothing that is heard. */
    std::vector<float> convolveInRandomBlocks (PartitionedConvolver& convolver, const std::vector<float>& x,
                                               std::mt19937& rng, int maxBlock, size_t drainAt = SIZE_MAX)
    {
        std::vector<float> y (x.size(), 0.0f), tail;
        std::uniform_int_distribution<int> blockSize (1, maxBlock);
        const auto tailAt = drainAt;
        size_t position = 0;

        while (position < x.size())
        {
            auto length = std::min ((size_t) blockSize (rng), x.size() - position);

            if (position < drainAt && position + length > drainAt)
                length = drainAt - position;

            if (position == drainAt)
            {
                tail.assign ((size_t) convolver.getTailLength(), 0.0f);
                float* dest[] = { tail.data() };
                convolver.takeTail (dest, 1);
                drainAt = SIZE_MAX;
                continue;
            }

            const float* in[] = { x.data() + position };
            float* out[] = { y.data() + position };
            convolver.process (in, out, 1, (int) length);
            position += length;
        }

        for (size_t k = 0; k < tail.size() && tailAt + k < y.size(); ++k)
            y[tailAt + k] += tail[k];

        return y;
    }

    /** Convolves two channels in place, in blocks of blockLength (position)
        samples. */
    template <typename BlockLength>
    void processInPlace (PartitionedConvolver& convolver, std::vector<float>& left, std::vector<float>& right,
                         BlockLength blockLength)
    {
        for (size_t position = 0; position < left.size();)
        {
            const auto length = std::min (blockLength (position), left.size() - position);
            float* channels[] = { left.data() + position, right.data() + position };
            convolver.process (channels, channels, 2, (int) length);
            position += length;
        }
    }
}

TEST (PartitionedConvolver, MatchesDirectConvolutionAcrossPartitionBorders)
{
    // Lengths on both sides of the head and of each partition size's border,
    // up to a long IR with several partitions of the largest size.
    std::mt19937 rng (21);

    // Laid out for short blocks (direct head) and for long ones (the first
    // partition run at every block), then fed blocks of any length.
    for (int hint : { 0, 256, 1000 })
    {
        for (int length : { 1, 2, 127, 128, 129, 255, 257, 1023, 1024, 1025, 1152, 8191, 8193, 30000 })
        {
            const auto ir = randomIR (rng, (size_t) length);
            const auto x = randomSignal (rng, (size_t) length * 2 + 3000);
            PartitionedConvolver convolver;
            ASSERT_TRUE (convolver.prepare (ir.data(), length, hint));

            for (int maxBlock : { 7, 300, 5000 })
            {
                convolver.reset();
                const auto y = convolveInRandomBlocks (convolver, x, rng, maxBlock);
                EXPECT_TRUE (signalsAgree (y, directConvolution (x, ir), 1e-5))
                    << "IR " << length << ", hint " << hint << ", blocks up to " << maxBlock;
            }
        }
    }
}

TEST (PartitionedConvolver, TakenTailIsWhatTheInputStillProduces)
{
    // Taken at any point (mid-way through partitions of every size), the tail
    // plus what follows equals the uninterrupted convolution.
    std::mt19937 rng (22);
    const auto ir = randomIR (rng, 20000);
    const auto x = randomSignal (rng, 60000);
    const auto expected = directConvolution (x, ir);

    for (int hint : { 0, 512 })
    {
        PartitionedConvolver convolver;
        ASSERT_TRUE (convolver.prepare (ir.data(), (int) ir.size(), hint));

        for (size_t drainAt : { (size_t) 0, (size_t) 1, (size_t) 127, (size_t) 1100, (size_t) 8192, (size_t) 23457 })
        {
            convolver.reset();
            const auto y = convolveInRandomBlocks (convolver, x, rng, 600, drainAt);
            EXPECT_TRUE (signalsAgree (y, expected, 1e-5)) << "tail taken at " << drainAt << ", hint " << hint;
        }
    }
}

TEST (PartitionedConvolver, ChannelsAreIndependentAndInPlaceWorks)
{
    std::mt19937 rng (23);
    const auto ir = randomIR (rng, 3000);
    auto left = randomSignal (rng, 9000), right = randomSignal (rng, 9000);
    const auto expectedLeft = directConvolution (left, ir), expectedRight = directConvolution (right, ir);

    PartitionedConvolver convolver;
    ASSERT_TRUE (convolver.prepare (ir.data(), (int) ir.size()));

    processInPlace (convolver, left, right, [] (size_t) { return (size_t) 100; });

    EXPECT_TRUE (signalsAgree (left, expectedLeft, 1e-5));
    EXPECT_TRUE (signalsAgree (right, expectedRight, 1e-5));
}

TEST (PartitionedConvolver, ALongBlockJustAfterAPartitionCompletesStillSeesItsInput)
{
    // Blocks of 256 and more: 256s run at every block up to tap 4096, then
    // 2048s whose work for a completed block is spread over the next 2048
    // samples, the second channel's transform a little after the first's.
    // A host block of the longest step (4096) that starts shortly after a
    // completion brings in that much newer input before the second channel's
    // transform reads the completed block's window.
    std::mt19937 rng (25);
    const auto ir = randomIR (rng, 15360);
    auto left = randomSignal (rng, 40000), right = randomSignal (rng, 40000);
    const auto expectedLeft = directConvolution (left, ir), expectedRight = directConvolution (right, ir);

    PartitionedConvolver convolver;
    ASSERT_TRUE (convolver.prepare (ir.data(), (int) ir.size(), 256));
    ASSERT_EQ (convolver.getPartitionSizes(), (std::vector<int> { 0, 256, 2048 }));

    processInPlace (convolver, left, right, [] (size_t position) { return position == 0 ? (size_t) 4196 : (size_t) 4096; });

    EXPECT_TRUE (signalsAgree (left, expectedLeft, 1e-5));
    EXPECT_TRUE (signalsAgree (right, expectedRight, 1e-5));
}

TEST (PartitionedConvolver, SilentOrUnpreparedGivesSilence)
{
    const std::vector<float> zeros (500, 0.0f);
    std::vector<float> block (64, 0.5f);
    float* channels[] = { block.data() };

    PartitionedConvolver unprepared;
    unprepared.process (channels, channels, 1, 64);
    EXPECT_EQ (*std::max_element (block.begin(), block.end()), 0.0f);

    PartitionedConvolver silent;
    ASSERT_TRUE (silent.prepare (zeros.data(), (int) zeros.size()));
    std::fill (block.begin(), block.end(), 0.5f);
    silent.process (channels, channels, 1, 64);
    EXPECT_EQ (*std::max_element (block.begin(), block.end()), 0.0f);
}

TEST (PartitionedConvolver, ReplacedIRTakesOverWhileTheOldOnePlaysOut)
{
    // Switched at any point, the input before the switch keeps its old IR to
    // the end and the input after it gets the new one.
    std::mt19937 rng (24);
    const auto oldIR = randomIR (rng, 7680), newIR = randomIR (rng, 7600);
    const auto x = randomSignal (rng, 30000);

    for (size_t switchAt : { (size_t) 0, (size_t) 1, (size_t) 1000, (size_t) 8191, (size_t) 12345 })
    for (int hint : { 0, 1024 })
    {
        PartitionedConvolver convolver;
        ASSERT_TRUE (convolver.prepare (oldIR.data(), (int) oldIR.size(), hint));

        std::vector<float> before (x.begin(), x.begin() + (std::ptrdiff_t) switchAt), after (x.size(), 0.0f);
        std::copy (x.begin() + (std::ptrdiff_t) switchAt, x.end(), after.begin() + (std::ptrdiff_t) switchAt);
        auto expected = directConvolution (before, oldIR);
        const auto newPart = directConvolution (after, newIR);
        expected.resize (std::max (expected.size(), newPart.size()), 0.0);

        for (size_t k = 0; k < newPart.size(); ++k)
            expected[k] += newPart[k];

        std::vector<float> y (x.size(), 0.0f);
        std::uniform_int_distribution<int> blockSize (1, 700);

        for (size_t position = 0; position < x.size();)
        {
            if (position == switchAt)
            {
                ASSERT_TRUE (convolver.replaceIR (newIR.data(), (int) newIR.size(), 1, hint));
            }

            auto length = std::min ((size_t) blockSize (rng), x.size() - position);

            if (position < switchAt && position + length > switchAt)
                length = switchAt - position;

            const float* in[] = { x.data() + position };
            float* out[] = { y.data() + position };
            convolver.process (in, out, 1, (int) length);
            position += length;
        }

        EXPECT_TRUE (signalsAgree (y, expected, 1e-5)) << "switched at " << switchAt << ", hint " << hint;
    }

    // An IR that needs other partitions is refused.
    PartitionedConvolver convolver;
    ASSERT_TRUE (convolver.prepare (oldIR.data(), (int) oldIR.size()));
    EXPECT_FALSE (convolver.replaceIR (oldIR.data(), 2000, 1));
}
