#include <gtest/gtest.h>

#include "engine/IRSumTone.h"
#include "engine/PartitionedConvolver.h"
#include "support/Signals.h"

#include <random>

using namespace TestSupport;

namespace
{
    using Level = PartitionLayout::Level;

    std::string describe (const PartitionLayout& layout)
    {
        std::string s = "head " + std::to_string (layout.headLength);

        for (const auto& l : layout.levels)
            s += ", " + std::to_string (l.numParts) + " x " + std::to_string (l.size) + " from " + std::to_string (l.offset)
                  + (l.immediate ? " (every block)" : "");

        return s;
    }

    /** The library's IRs (0.16 s) at each rate. */
    struct Rate { const char* name; double hz; int fileLength; };
    const Rate rates[] { { "44.1 kHz", 44100.0, 7056 }, { "48 kHz", 48000.0, 7680 }, { "96 kHz", 96000.0, 15360 } };

    /** The hints the engine passes (the host's block size) fall into classes
        of one layout each: below 128 (a direct head), then the largest power
        of two within a block, up to 4096. A representative and the class. */
    struct HintClass { int hint, lowest, highest; };
    const HintClass hintClasses[] {
        { 64, 0, 127 }, { 128, 128, 255 }, { 256, 256, 511 }, { 512, 512, 1023 }, { 1024, 1024, 2047 }, { 2048, 2048, 4095 }, { 4096, 4096, 1 << 20 }
    };

    /** The longest IR sum the tone controls make of two of the library's
        IRs: microphone 2 delayed by 2 ms, the low cut just above 20 Hz and
        the high cut at 2 kHz, each cut lengthening it by its ringing. */
    int longestIRSum (double rate, int fileLength)
    {
        IRSumTone::Settings tone;
        tone.sampleRate = rate;
        tone.mic2DelayMs = 2.0f;
        tone.lowCutHz = std::nextafter (IRSumTone::lowCutOff, 1000.0f);
        tone.highCutHz = 2000.0f;

        juce::AudioBuffer<float> ir (1, fileLength);
        ir.clear();
        ir.setSample (0, fileLength - 1, 1.0f);
        IRSumTone::delay (ir, IRSumTone::mic2DelaySamples (tone));
        IRSumTone::applyCuts (ir, tone);
        return ir.getNumSamples();
    }
}

TEST (PartitionLayout, ShippedIRLengthsAndBlockHintsGiveThePinnedLevels)
{
    // Worked by hand from the rules in the header: for short blocks the head
    // of 128, then 128s up to tap 2048 and 1024s to the end; for blocks of
    // 128 or more the first size from tap 0, and a second size (from twice
    // its own size) only where the first would need more than 32 partitions.
    struct Case { int irLength, hint, head; std::vector<Level> levels; };

    const Case cases[] = {
        { 7056,    64, 128, { { 128, 128, 15, false }, { 1024, 2048, 5, false } } },
        { 7056,   128,   0, { { 128, 0, 16, true }, { 1024, 2048, 5, false } } },
        { 7056,   256,   0, { { 256, 0, 28, true } } },
        { 7056,   512,   0, { { 512, 0, 14, true } } },
        { 7056,  1024,   0, { { 1024, 0, 7, true } } },
        { 7056,  2048,   0, { { 2048, 0, 4, true } } },
        { 7056,  4096,   0, { { 4096, 0, 2, true } } },

        { 7680,    64, 128, { { 128, 128, 15, false }, { 1024, 2048, 6, false } } },
        { 7680,   128,   0, { { 128, 0, 16, true }, { 1024, 2048, 6, false } } },
        { 7680,   256,   0, { { 256, 0, 30, true } } },
        { 7680,   512,   0, { { 512, 0, 15, true } } },
        { 7680,  1024,   0, { { 1024, 0, 8, true } } },
        { 7680,  2048,   0, { { 2048, 0, 4, true } } },
        { 7680,  4096,   0, { { 4096, 0, 2, true } } },

        { 15360,   64, 128, { { 128, 128, 15, false }, { 1024, 2048, 13, false } } },
        { 15360,  128,   0, { { 128, 0, 16, true }, { 1024, 2048, 13, false } } },
        { 15360,  256,   0, { { 256, 0, 16, true }, { 2048, 4096, 6, false } } },
        { 15360,  512,   0, { { 512, 0, 30, true } } },
        { 15360, 1024,   0, { { 1024, 0, 15, true } } },
        { 15360, 2048,   0, { { 2048, 0, 8, true } } },
        { 15360, 4096,   0, { { 4096, 0, 4, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("IR " + std::to_string (c.irLength) + ", hint " + std::to_string (c.hint));
        const auto layout = PartitionLayout::forIR (c.irLength, c.hint);
        EXPECT_EQ (layout.headLength, c.head);
        EXPECT_EQ (layout.levels, c.levels) << describe (layout);
        EXPECT_TRUE (layout.isValid()) << describe (layout);

        // Every hint of the representative's class gives the same layout.
        for (const auto& hints : hintClasses)
        {
            if (hints.hint != c.hint)
                continue;

            for (auto hint = hints.lowest; hint <= std::min (hints.highest, 16384); ++hint)
                ASSERT_TRUE (PartitionLayout::forIR (c.irLength, hint).hasSamePartitions (layout)) << "hint " << hint;
        }

        EXPECT_TRUE (PartitionLayout::forIR (c.irLength, 1 << 20).hasSamePartitions (PartitionLayout::forIR (c.irLength, 4096)));
    }
}

TEST (PartitionLayout, LargestTransformWithTheShippedLibraryByBlockSizeAndRate)
{
    // The speed page's table (docs/speed.md): the largest transform for IR sums of one file
    // and, after it, the largest over every IR-sum length the tone controls
    // make, up to the longest one.
    EXPECT_EQ (longestIRSum (44100.0, 7056), 14103);
    EXPECT_EQ (longestIRSum (48000.0, 7680), 15314);
    EXPECT_EQ (longestIRSum (96000.0, 15360), 30628);

    struct Row { int hint; int plain[3]; int longest[3]; };

    const Row rows[] = {
        //        44.1   48     96 kHz       44.1   48     96 kHz
        {   64, { 2048, 2048, 2048 }, { 2048, 2048,  2048 } },
        {  128, { 2048, 2048, 2048 }, { 2048, 2048,  2048 } },
        {  256, {  512,  512, 4096 }, { 4096, 4096,  4096 } },
        {  512, { 1024, 1024, 1024 }, { 1024, 1024,  8192 } },
        { 1024, { 2048, 2048, 2048 }, { 2048, 2048,  2048 } },
        { 2048, { 4096, 4096, 4096 }, { 4096, 4096,  4096 } },
        { 4096, { 8192, 8192, 8192 }, { 8192, 8192,  8192 } },
    };

    for (const auto& row : rows)
    {
        for (size_t r = 0; r < std::size (rates); ++r)
        {
            SCOPED_TRACE (std::string (rates[r].name) + ", hint " + std::to_string (row.hint));
            const auto fileLength = rates[r].fileLength;
            EXPECT_EQ (PartitionLayout::forIR (fileLength, row.hint).largestTransform(), row.plain[r]);

            auto largest = 0;
            const auto longest = longestIRSum (rates[r].hz, fileLength);

            for (auto length = fileLength; length <= longest; ++length)
                largest = std::max (largest, PartitionLayout::forIR (length, row.hint).largestTransform());

            EXPECT_EQ (largest, row.longest[r]);
        }
    }
}

TEST (PartitionLayout, EveryLengthAndHintKeepsTheInvariants)
{
    // Every length up to past the largest size's borders, and a spread up to
    // the longest IR sum, for hints of every class and at each border.
    std::vector<int> lengths;

    for (int length = 0; length <= 40000; ++length)
        lengths.push_back (length);

    for (auto length = 40000; length < (1 << 24); length = length * 5 / 4 + 7)
        lengths.push_back (length);

    lengths.push_back (1 << 24);

    for (auto hint : { 0, 1, 128, 255, 256, 257, 511, 512, 1000, 1023, 1024, 2047, 2048, 4095, 4096, 4097, 8192, 1 << 20 })
    {
        for (auto length : lengths)
        {
            const auto layout = PartitionLayout::forIR (length, hint);
            ASSERT_TRUE (layout.isValid()) << "IR " << length << ", hint " << hint << ": " << describe (layout);
            ASSERT_LE (layout.largestTransform(), 65536) << "IR " << length << ", hint " << hint;
        }
    }
}

TEST (PartitionLayout, IsValidRefusesBrokenLayouts)
{
    // A valid layout (short blocks: head, 128s, 1024s) broken one way at a time.
    const auto good = PartitionLayout::forIR (15360, 64);
    ASSERT_TRUE (good.isValid());
    ASSERT_EQ (good.levels.size(), 2u);

    struct Case { const char* fault; std::function<void (PartitionLayout&)> breakIt; };

    const Case cases[] = {
        { "a gap after the head",           [] (PartitionLayout& l) { l.headLength = 100; } },
        { "a gap between levels",           [] (PartitionLayout& l) { l.levels[1].offset += 1024; l.levels[1].numParts -= 1; } },
        { "levels overlapping",             [] (PartitionLayout& l) { l.levels[0].numParts += 1; } },
        { "the IR's end not covered",       [] (PartitionLayout& l) { l.levels[1].numParts -= 1; } },
        { "a partition beyond the IR",      [] (PartitionLayout& l) { l.levels[1].numParts += 1; } },
        { "an offset below its size",       [] (PartitionLayout& l) { l.headLength = 0; l.levels[0].offset = 0; l.levels[0].numParts = 16; } },
        { "an immediate level after a head", [] (PartitionLayout& l) { l.levels[0].immediate = true; } },
        { "a size not a power of two",      [] (PartitionLayout& l) { l.levels[0].size = 120; l.levels[0].numParts = 16; } },
        { "a level with no partition",      [] (PartitionLayout& l) { l.levels.insert (l.levels.begin() + 1, Level { 512, 2048, 0, false }); } },
        { "a transform above the bound",    [] (PartitionLayout& l) { l.irLength = 4000; l.levels[1] = { 2048, 2048, 1, false }; } },
    };

    for (const auto& c : cases)
    {
        auto broken = good;
        c.breakIt (broken);
        EXPECT_FALSE (broken.isValid()) << c.fault << ": " << describe (broken);
    }
}

TEST (PartitionLayout, TheConvolverRunsTheLayoutOfItsIRWithoutTrailingZeros)
{
    std::mt19937 rng (5);

    for (auto [length, hint] : { std::pair { 7680, 64 }, { 7680, 256 }, { 15360, 512 }, { 100, 0 }, { 30628, 1024 } })
    {
        auto ir = randomIR (rng, (size_t) length);
        ir.resize ((size_t) length + 777, 0.0f);
        PartitionedConvolver convolver;
        ASSERT_TRUE (convolver.prepare (ir.data(), (int) ir.size(), hint));

        const auto expected = PartitionLayout::forIR (length, hint);
        EXPECT_TRUE (convolver.getLayout().hasSamePartitions (expected)) << describe (convolver.getLayout());
        EXPECT_EQ (convolver.getLayout().irLength, length);

        std::vector<int> sizes { expected.headLength };

        for (const auto& level : expected.levels)
            sizes.push_back (level.size);

        EXPECT_EQ (convolver.getPartitionSizes(), sizes);
    }
}
