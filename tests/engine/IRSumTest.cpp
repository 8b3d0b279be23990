#include <gtest/gtest.h>

#include "engine/ConvolutionEngine.h"
#include "support/Signals.h"
#include "support/StdoutCapture.h"

using namespace TestSupport;

namespace
{
    struct Settings { float mic1, mic2, solo1, solo2, balance; int blockSize; float eco; };

    void build (ConvolutionEngine& engine, Settings s)
    {
        StdoutCapture quiet;
        engine.createIRSum (s.mic1, s.mic2, s.solo1, s.solo2, s.balance, s.blockSize, s.eco);
    }

    /** IR of `length` samples with sample k = base + k / 1000; the second
        channel, when asked for, holds values that must never reach the mix. */
    juce::AudioBuffer<float> rampIR (int length, float base, int numChannels = 1)
    {
        juce::AudioBuffer<float> ir (numChannels, length);

        for (int k = 0; k < length; ++k)
        {
            ir.setSample (0, k, base + (float) k / 1000.0f);

            for (int c = 1; c < numChannels; ++c)
                ir.setSample (c, k, 100.0f);
        }

        return ir;
    }

    float rampValue (int length, float base, int k)   { return k < length ? base + (float) k / 1000.0f : 0.0f; }
}

TEST (IRSum, MixesMicrophonesByActivationSoloAndBalance)
{
    // Microphone 1: 3000 samples (stereo file: only channel 0 counts);
    // microphone 2: 5000 samples. Blocks of 512, full size: N is the power of
    // two at or above 512 + L - 1, or 512 with no microphone.
    struct Row { Settings settings; float g1, g2; int length; };

    const Row rows[] = {
        { { 0, 0, 0, 0, -0.5f, 512, 0 }, 0.0f,  0.0f,  512 },    // nothing active
        { { 1, 0, 0, 0, -0.5f, 512, 0 }, 0.75f, 0.0f,  4096 },   // 3511 -> 4096
        { { 0, 1, 0, 0, -0.5f, 512, 0 }, 0.0f,  0.25f, 8192 },   // 5511 -> 8192
        { { 1, 1, 0, 0,  0.0f, 512, 0 }, 0.5f,  0.5f,  8192 },
        { { 1, 1, 0, 0, -1.0f, 512, 0 }, 1.0f,  0.0f,  8192 },   // mic 2 silenced by balance but still sets L
        { { 1, 1, 0, 0,  1.0f, 512, 0 }, 0.0f,  1.0f,  8192 },
        { { 1, 1, 0, 0,  0.5f, 512, 0 }, 0.25f, 0.75f, 8192 },
        { { 1, 1, 1, 0,  0.5f, 512, 0 }, 0.25f, 0.0f,  8192 },   // solo 1: the longer IR still sets L
        { { 1, 1, 0, 1,  0.5f, 512, 0 }, 0.0f,  0.75f, 8192 },   // solo 2
        { { 1, 1, 1, 1, -0.5f, 512, 0 }, 0.75f, 0.0f,  8192 },   // both soloed: microphone 1 wins
        { { 0, 1, 1, 0,  0.0f, 512, 0 }, 0.0f,  0.5f,  8192 },   // solo of an inactive microphone is ignored
        { { 0, 1, 0, 0, -1.0f, 512, 0 }, 0.0f,  0.0f,  8192 },   // mic 2 alone at balance -1: silent
        { { 1, 0, 1, 0,  1.0f, 512, 0 }, 0.0f,  0.0f,  4096 },   // mic 1 soloed at balance +1: silent
        { { 0.5f, 0, 0, 0, -1.0f, 512, 0 }, 0.0f, 0.0f, 512 },   // a flag between 0 and 1 is not "on"
        { { 1, 0, 0, 0, 3.0f, 512, 0 }, 1.0f,  0.0f,  4096 },    // out of range kept: |(3 - 1) / 2| = 1
        { { 1, 1, 0, 0, std::numeric_limits<float>::quiet_NaN(), 512, 0 }, 0.5f, 0.5f, 8192 },   // NaN read as centre
    };

    for (const auto& row : rows)
    {
        ConvolutionEngine engine;
        engine.setMicIRForTesting (0, rampIR (3000, 0.1f, 2));
        engine.setMicIRForTesting (1, rampIR (5000, -0.2f));
        build (engine, row.settings);

        const auto& irSum = engine.getIRSum();
        ASSERT_EQ (irSum.getNumChannels(), 1);
        ASSERT_EQ (irSum.getNumSamples(), row.length) << "balance " << row.settings.balance;

        for (int k = 0; k < row.length; ++k)
        {
            const auto expected = 6.0f * (row.g1 * rampValue (3000, 0.1f, k) + row.g2 * rampValue (5000, -0.2f, k));
            ASSERT_NEAR (irSum.getSample (0, k), expected, 1e-5) << "balance " << row.settings.balance << " k=" << k;
        }
    }
}

TEST (IRSum, FullSizeIsThePowerOfTwoThatHoldsBlockAndIR)
{
    struct Row { int irLength; float micActive; int blockSize; int expectedN; };

    const Row rows[] = {
        { 3585, 1, 512, 4096 },   // 512 + 3585 - 1 = 4096 exactly
        { 3586, 1, 512, 8192 },
        { 2,    1, 512, 1024 },   // the silent placeholder counts: 513 -> 1024
        { 2,    1, 4,   32 },     // 5 -> 8, raised to 32
        { 1,    1, 1,   32 },
        { 100,  0, 513, 1024 },   // no microphone: a block of 513 still fits
        { 100,  0, 1,   32 },
        { 100,  0, 0,   32 },
        { 100,  1, 5000, 8192 },
        { 100,  1, -5,  128 },    // a nonsense block size is taken as 1
    };

    for (const auto& row : rows)
    {
        ConvolutionEngine engine;
        engine.setMicIRForTesting (0, rampIR (row.irLength, 0.0f));
        build (engine, { row.micActive, 0, 0, 0, -1.0f, row.blockSize, 0 });
        EXPECT_EQ (engine.getIRSum().getNumSamples(), row.expectedN) << "L=" << row.irLength << " B=" << row.blockSize;
    }
}

TEST (IRSum, EcoSearchStopsAtTheWorkedExampleAndFadesTheLastQuarter)
{
    // B = 512, L = 4000: the first 513 samples hold 50% of the weight, the
    // first 1537 hold 90%. The search passes e = 12 and 11 and stops at e = 10:
    // N = 2048, cut there, the last 512 samples fading out.
    std::vector<float> ir (4000);

    for (int k = 0; k < 4000; ++k)
        ir[(size_t) k] = (k < 513 ? 0.5f / 513.0f : k < 1537 ? 0.4f / 1024.0f : 0.1f / 2463.0f) * (k % 2 == 0 ? 1.0f : -1.0f);

    ConvolutionEngine engine;
    engine.setMicIRForTesting (0, toBuffer (ir));
    build (engine, { 1, 0, 0, 0, -1.0f, 512, 1.0f });

    const auto& irSum = engine.getIRSum();
    ASSERT_EQ (irSum.getNumSamples(), 2048);

    for (int k = 0; k < 2048; ++k)
    {
        // Fade over S = 1536 .. 2047, R = 512: sample S + r keeps 1 - r / R.
        const auto fade = k < 1536 ? 1.0 : 1.0 - (k - 1536) / 512.0;
        ASSERT_NEAR (irSum.getSample (0, k), 6.0 * ir[(size_t) k] * fade, 1e-8) << k;
    }

    EXPECT_NEAR (irSum.getSample (0, 2047) / (6.0 * ir[2047]), 1.0 / 512.0, 1e-6);

    // The same IR at full size.
    build (engine, { 1, 0, 0, 0, -1.0f, 512, 0.0f });
    EXPECT_EQ (engine.getIRSum().getNumSamples(), 8192);
}

TEST (IRSum, EcoSizes)
{
    struct Row { const char* what; std::vector<float> ir; int blockSize; int expectedN; };

    std::vector<float> early (4000, 0.0f);
    early[0] = 1.0f;
    early[3999] = 0.1f;

    std::vector<float> flat (4000, 0.25f / 4000.0f);

    std::vector<float> late (4000, 0.0001f);
    late[3999] = 1.0f;

    const Row rows[] = {
        { "weight at the start: smallest power of two at least B", early, 64, 64 },
        { "weight at the start, block 100", early, 100, 128 },
        { "weight at the end keeps the full size", late, 512, 8192 },
        { "an all-zero IR keeps the full size", std::vector<float> (4000, 0.0f), 512, 8192 },
        { "blocks of 1 find no stop", early, 1, 4096 },
        { "tiny result raised to 32", early, 3, 32 },
        { "evenly spread: the first 4096 - 511 samples hold 90%", flat, 512, 4096 },
        { "evenly spread, short blocks: 2048 - 63 samples hold only 50%", flat, 64, 4096 },
    };

    for (const auto& row : rows)
    {
        ConvolutionEngine engine;
        engine.setMicIRForTesting (0, toBuffer (row.ir));
        build (engine, { 1, 0, 0, 0, -1.0f, row.blockSize, 1.0f });
        EXPECT_EQ (engine.getIRSum().getNumSamples(), row.expectedN) << row.what;
    }
}

TEST (IRSum, TailClearedOnlyWhenTheIRSumShrinks)
{
    std::mt19937 rng (20);
    const auto ir = randomIR (rng, 3000);
    ConvolutionEngine engine;
    engine.setMicIRForTesting (0, toBuffer (ir));

    auto tailMagnitude = [&engine]
    {
        const auto& tail = engine.getOverlapTail();
        return tail.getNumChannels() > 0 ? tail.getMagnitude (0, tail.getNumSamples()) : 0.0f;
    };

    auto play = [&engine, &rng]
    {
        auto block = toBuffer (randomSignal (rng, 256));
        EXPECT_TRUE (engine.convolve (block, 1, 1));
    };

    build (engine, { 1, 0, 0, 0, -1.0f, 256, 0.0f });   // N = 4096
    play();
    ASSERT_GT (tailMagnitude(), 0.0f);

    build (engine, { 1, 0, 0, 0, -1.0f, 256, 1.0f });   // eco: N = 512, shorter
    EXPECT_LT (engine.getIRSum().getNumSamples(), 4096);
    EXPECT_EQ (tailMagnitude(), 0.0f);

    play();
    ASSERT_GT (tailMagnitude(), 0.0f);
    const auto before = engine.getOverlapTail().getSample (0, 10);

    build (engine, { 1, 0, 0, 0, -1.0f, 256, 0.0f });   // back to full size: kept
    EXPECT_EQ (engine.getIRSum().getNumSamples(), 4096);
    EXPECT_EQ (engine.getOverlapTail().getSample (0, 10), before);
}

TEST (IRSum, WritesOneLogLinePerBuild)
{
    ConvolutionEngine engine;
    engine.setMicIRForTesting (0, rampIR (100, 0.1f));

    StdoutCapture log;
    engine.createIRSum (1, 0, 0, 0, -0.5f, 512, 0);
    EXPECT_EQ (log.text(), "\nnew IRsum was created\t\tChannels:\t1\n");

    engine.createIRSum (0, 0, 0, 0, -0.5f, 512, 1);
    EXPECT_EQ (log.text(), "\nnew IRsum was created\t\tChannels:\t1\n\nnew IRsum was created\t\tChannels:\t1\n");
}
