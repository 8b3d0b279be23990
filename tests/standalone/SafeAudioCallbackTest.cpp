#include <gtest/gtest.h>

#include "support/HeapCounter.h"
#include "support/StdoutCapture.h"
#include "standalone/SafeAudioCallback.h"
#include "InvertingTestProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <vector>

using namespace juce;
using TestSupport::StdoutCapture;

namespace
{
    constexpr int numChannels = 2;
    // Reported by the device at start and also the longest piece the processor may be given, so
    // the expected pieces below are worked out from it.
    constexpr int deviceBlockSize = 64;

    /** A device that never runs: it only tells the callbacks its rate, block
        size and channels when they start. */
    class FakeDevice : public AudioIODevice
    {
    public:
        FakeDevice() : AudioIODevice ("fake", "fake") {}

        StringArray getOutputChannelNames() override        { return { "1", "2" }; }
        StringArray getInputChannelNames() override         { return { "1", "2" }; }
        Array<double> getAvailableSampleRates() override    { return { 48000.0 }; }
        Array<int> getAvailableBufferSizes() override       { return { deviceBlockSize }; }
        int getDefaultBufferSize() override                 { return deviceBlockSize; }
        String open (const BigInteger&, const BigInteger&, double, int) override { return {}; }
        void close() override                               {}
        bool isOpen() override                              { return true; }
        // Starting does nothing, so the callback runs only when a test calls it.
        void start (AudioIODeviceCallback*) override        {}
        void stop() override                                {}
        bool isPlaying() override                           { return true; }
        String getLastError() override                      { return {}; }
        int getCurrentBufferSizeSamples() override          { return deviceBlockSize; }
        double getCurrentSampleRate() override              { return 48000.0; }
        int getCurrentBitDepth() override                   { return 32; }
        BigInteger getActiveOutputChannels() const override { return allChannels(); }
        BigInteger getActiveInputChannels() const override  { return allChannels(); }
        int getOutputLatencyInSamples() override            { return 0; }
        int getInputLatencyInSamples() override             { return 0; }

    private:
        static BigInteger allChannels()
        {
            // Bits 0 and 1 are set, one for each channel, and the same mask serves for inputs and
            // outputs.
            BigInteger channels;
            channels.setRange (0, numChannels, true);
            return channels;
        }
    };

    /** The window's chain, InvertingTestProcessor -> player -> SafeAudioCallback,
        started on a FakeDevice, with device buffers the test fills and reads. */
    struct CallbackChain
    {
        // The processor is already in the player when the chain is told that the device is about
        // to start, so it is there to be prepared with the device's rate and block size.
        CallbackChain()
        {
            player.setProcessor (&processor);
            callback.audioDeviceAboutToStart (&device);
        }

        // Undoes the constructor in reverse: the callback is stopped first, then the processor is
        // taken out of the player while both still exist.
        ~CallbackChain()
        {
            callback.audioDeviceStopped();
            player.setProcessor (nullptr);
        }

        /** Plays one device block: positive input (so that the processor's
            output, -0.5 times it, is negative), outputs left holding stale
            non-zero samples as a device's buffers do. */
        void playBlock (int numSamples, float inputOffset)
        {
            // Both buffers take the exact length of the block, because outputError compares over
            // the whole length of deviceOut.
            deviceIn.setSize (numChannels, numSamples);
            deviceOut.setSize (numChannels, numSamples);

            // Every sample differs from its neighbour and the channels lie 1.0 apart: with an
            // offset of 0.1, channel 0 starts at 0.1 and channel 1 at 1.1. Swapped channels or
            // shifted samples therefore show up as an error.
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    deviceIn.setSample (ch, i, inputOffset + 0.001f * (float) (i + 1000 * ch));

            deviceOut.clear();
            // getWritePointer also removes the buffer's cleared mark, so that getMagnitude reads
            // the real samples later; while the mark is set it returns 0 without looking.
            for (int ch = 0; ch < numChannels; ++ch)
                FloatVectorOperations::fill (deviceOut.getWritePointer (ch), 0.75f, numSamples);

            callback.audioDeviceIOCallbackWithContext (deviceIn.getArrayOfReadPointers(), numChannels,
                                                       deviceOut.getArrayOfWritePointers(), numChannels,
                                                       numSamples, {});
        }

        /** Largest difference between the device outputs and the processor's
            result for the last block. */
        float outputError() const
        {
            float worst = 0.0f;

            // The gain of -0.5 is a power of two, so the products are exact and the tests can
            // demand an error of exactly 0. An output left at 0.75 over an input of 0.1 would give
            // 0.8.
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < deviceOut.getNumSamples(); ++i)
                    worst = jmax (worst, std::abs (deviceOut.getSample (ch, i)
                                                   - InvertingTestProcessor::gain * deviceIn.getSample (ch, i)));

            return worst;
        }

        // The order matters: the callback is built from the player, so the player comes before it,
        // and destruction in reverse order takes the callback away first.
        FakeDevice device;
        InvertingTestProcessor processor;
        AudioProcessorPlayer player;
        SafeAudioCallback callback { player };
        AudioBuffer<float> deviceIn, deviceOut;
    };
}

// Looks at the device's outputs from inside the processor's call, the moment at which a late block
// would expose whatever they hold.
TEST (SafeAudioCallback, DeviceOutputsHoldSilenceWhileTheProcessorRuns)
{
    CallbackChain chain;
    std::vector<float> outputPeakDuringProcessing;

    chain.processor.beforeProcessing = [&chain, &outputPeakDuringProcessing] (int)
    {
        // The peak covers both channels over the full block, so a single sample left at 0.75 is
        // enough to fail.
        outputPeakDuringProcessing.push_back (chain.deviceOut.getMagnitude (0, chain.deviceOut.getNumSamples()));
    };

    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE (block);
        outputPeakDuringProcessing.clear();

        // The offset moves from 0.1 to 0.3 to 0.5, so a result left over from the previous block
        // cannot pass for the current one.
        chain.playBlock (deviceBlockSize, 0.1f + 0.2f * (float) block);

        // A block of the start size must reach the processor in one call; the assertion also
        // guards the index on the next line.
        ASSERT_EQ (outputPeakDuringProcessing.size(), 1u);
        EXPECT_EQ (outputPeakDuringProcessing[0], 0.0f)
            << "the device's outputs held stale or unprocessed samples while the processor ran";
        EXPECT_EQ (chain.outputError(), 0.0f) << "the outputs do not hold the processor's result";
    }
}

// A JACK server can change its period without restarting the device: blocks
// longer than the size given at start go to the processor in pieces.
TEST (SafeAudioCallback, BlocksOfAnyLengthComeOutWholeInPiecesNoLongerThanTheStartSize)
{
    struct Case { int numSamples; std::vector<int> pieces; };

    // A block shorter than the start size goes through whole, one of exactly 64 is not split, and
    // 150 becomes 64, 64 and 22.
    const Case cases[] = {
        { 20,                  { 20 } },
        { deviceBlockSize,     { deviceBlockSize } },
        { 150,                 { deviceBlockSize, deviceBlockSize, 150 - 2 * deviceBlockSize } },
    };

    // One chain serves all the cases without a restart, so the size given at start is still 64
    // when the 150 samples arrive.
    CallbackChain chain;
    std::vector<int> pieces;
    chain.processor.beforeProcessing = [&pieces] (int numSamples) { pieces.push_back (numSamples); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numSamples);
        pieces.clear();

        chain.playBlock (c.numSamples, 0.1f);

        EXPECT_EQ (pieces, c.pieces);
        // Compared over the whole block, which also shows that each piece was written back at its
        // own place.
        EXPECT_EQ (chain.outputError(), 0.0f);
    }
}

TEST (SafeAudioCallback, TheCallbackDoesNotTouchTheHeap)
{
    CallbackChain chain;

    // The test's own buffers are sized before counting; the processor and
    // the player are warmed up by the first block.
    constexpr int longBlock = 3 * deviceBlockSize + 5;
    // This block of 197 samples is the longest used here, so the buffers it sizes are large enough
    // for every call below.
    chain.playBlock (longBlock, 0.1f);

    float* const* outs = chain.deviceOut.getArrayOfWritePointers();
    const float* const* ins = chain.deviceIn.getArrayOfReadPointers();
    std::size_t allocations = 0;

    // The buffers are reused by calling the callback directly, since playBlock resizes them and
    // could allocate by itself. The lengths cover a whole block, one split into 64, 64, 64 and 5,
    // and a short one after a long one.
    for (const int numSamples : { deviceBlockSize, longBlock, 7 })
    {
        HeapCounter::ScopedCount count;
        chain.callback.audioDeviceIOCallbackWithContext (ins, numChannels, outs, numChannels, numSamples, {});
        // Read while the counter is still in scope; the expectation waits until after the loop, so
        // that the test framework's own allocations are not counted.
        allocations += count.count();
    }

    EXPECT_EQ (allocations, 0u);
}

// A silence heard on the device must say whether this side made it: a cycle
// longer than its block, and a device that let more than two blocks pass
// without a cycle, are counted and logged; cycles in time are not.
TEST (SafeAudioCallback, LateCyclesAndLongWaitsBetweenCyclesAreCountedAndNamed)
{
    StdoutCapture log;
    CallbackChain chain;

    // 4096 samples: 85 ms at 48 kHz, far more than the chain needs.
    chain.playBlock (4096, 0.1f);
    chain.playBlock (4096, 0.1f);
    EXPECT_EQ (chain.callback.getTiming().lateCycles, 0);
    EXPECT_EQ (chain.callback.getTiming().gaps, 0);
    EXPECT_EQ (log.take().find ("Audio"), std::string::npos);

    // A 64-sample block (1.33 ms) whose processing takes 20 ms.
    chain.processor.beforeProcessing = [] (int) { Thread::sleep (20); };
    chain.playBlock (deviceBlockSize, 0.1f);
    chain.processor.beforeProcessing = nullptr;

    auto timing = chain.callback.getTiming();
    EXPECT_EQ (timing.lateCycles, 1);
    EXPECT_GE (timing.longestCycleMs, 20.0);
    EXPECT_NE (log.take().find ("Audio cycle late: "), std::string::npos);
    EXPECT_EQ (chain.outputError(), 0.0f) << "a late cycle still hands over its result";

    // The device waits 20 ms before the next 64-sample block.
    Thread::sleep (20);
    chain.playBlock (deviceBlockSize, 0.1f);

    timing = chain.callback.getTiming();
    EXPECT_EQ (timing.gaps, 1);
    EXPECT_GE (timing.longestGapMs, 20.0);
    EXPECT_NE (log.take().find ("Audio device called back after "), std::string::npos);

    // A new start begins a new count, and its first cycle has no wait before it.
    Thread::sleep (20);
    chain.callback.audioDeviceAboutToStart (&chain.device);
    chain.playBlock (4096, 0.1f);
    timing = chain.callback.getTiming();
    EXPECT_EQ (timing.lateCycles + timing.gaps, 0);
}
