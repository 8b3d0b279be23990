// In real time the work of a change is done on the change worker: the audio
// thread takes the request, goes on playing the old sound without touching
// the heap while the worker is held up, and swaps the finished change in.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ProcessorFixtures.h"
#include "irlibrary/IRSelection.h"
#include "support/HeapCounter.h"
#include "support/StdoutCapture.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

using namespace ProcessorFixtures;
using TestSupport::StdoutCapture;

namespace
{
    constexpr int blockSize = 64;
    constexpr int fadeBlocks = 960 / blockSize;   // 20 ms at 48 kHz: the live priming, and then the fade

    /** A library whose default files are short noises, with a third file
        for microphone 1 at position 3 of its speaker. */
    struct Library
    {
        TemporaryLibrary folder;

        Library()
        {
            folder.writeDefaultIRs (decayingNoise (300, 1), decayingNoise (400, 2));
            folder.writeIR ("48000", position3File(), decayingNoise (500, 3));
        }

        static juce::String position3File()
        {
            Speaker_QuillamoreCabsAudioProcessor choices;
            choices.setParameter (ParameterTable::spkr1_SM7_V30_position, 3.0f);
            return IRSelection::composeIRFileName (choices.readMicChoices (1));
        }
    };

    /** One block of noise, the same for the same index. */
    juce::AudioBuffer<float> noiseBlock (int index)
    {
        const auto samples = decayingNoise (blockSize, 1000u + (unsigned) index);
        juce::AudioBuffer<float> block (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, 0.1f * samples[(size_t) i] * (c == 0 ? 1.0f : -0.5f));

        return block;
    }

    /** Prepares the processor at 48 kHz in real time and serves the start:
        the block that takes the start's requests, the worker's preparation,
        the block that swaps the first IR sum in. */
    void prepareInRealTime (Speaker_QuillamoreCabsAudioProcessor& processor, const Library& library)
    {
        StdoutCapture quiet;   // the worker's log lines too
        prepare (processor, library.folder, 48000.0, blockSize);
        processor.setNonRealtime (false);

        for (int b = 0; b < 2; ++b)
        {
            auto block = noiseBlock (b);
            process (processor, block);
            ASSERT_TRUE (processor.waitForChange (10000));
        }

        ASSERT_TRUE (processor.getEngine().appliesIRSum());
    }

    /** Writes a value as the editor does and raises the request it needs. */
    void change (Speaker_QuillamoreCabsAudioProcessor& processor, int index, float value, int request)
    {
        processor.setParameterNotifyingHost (index, value);
        processor.setParameterNotifyingHost (request, 1.0f);
    }

    int count (const std::string& text, const std::string& line)
    {
        int n = 0;

        for (auto at = text.find (line); at != std::string::npos; at = text.find (line, at + 1))
            ++n;

        return n;
    }
}

//==============================================================================
// While the worker is held up, the audio thread plays on: no block touches the
// heap, and the output is, bit for bit, that of a twin that was asked nothing.
// Released, the change is swapped in; the old sound still plays, bit for bit,
// while the new convolver is primed with the live input (20 ms), then the new
// one fades in, again without the heap.
TEST (RealtimeChanges, AWorkerHeldUpLeavesTheBlocksAndTheOldSoundAsTheyWere)
{
    Library library;
    Speaker_QuillamoreCabsAudioProcessor processor, twin;
    prepareInRealTime (processor, library);
    prepareInRealTime (twin, library);

    processor.holdChangesForTesting (true);
    StdoutCapture quiet;
    change (processor, ParameterTable::spkr1_SM7_V30_position, 3.0f, ParameterTable::mic1_load_new_IR);
    change (processor, ParameterTable::low_cut, 150.0f, ParameterTable::create_new_IRsum);

    size_t allocations = 0, frees = 0;
    int b = 2;

    const auto playBoth = [&]
    {
        auto block = noiseBlock (b), twinBlock = noiseBlock (b);
        juce::MidiBuffer midi;
        {
            StdoutCapture blockLog;
            HeapCounter::ScopedCount counter;
            processor.processBlock (block, midi);
            allocations += counter.count();
            frees += counter.freeCount();
        }
        process (twin, twinBlock);
        ++b;
        return std::make_pair (block, twinBlock);
    };

    // The block that takes the requests, then 100 ms of blocks held up.
    for (int n = 0; n < 75; ++n)
    {
        SCOPED_TRACE (n);
        const auto [ours, theirs] = playBoth();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (ours.getSample (c, i), theirs.getSample (c, i)) << "channel " << c << " sample " << i;

        if (n == 0)
        {
            EXPECT_EQ (processor.getParameter (ParameterTable::mic1_load_new_IR), 0.0f) << "taken by the first block";
        }

        juce::Thread::sleep (1);
    }

    EXPECT_FALSE (processor.waitForChange (0)) << "the preparation is held";
    EXPECT_FALSE (processor.getEngine().isFading());

    processor.holdChangesForTesting (false);
    ASSERT_TRUE (processor.waitForChange (10000));

    // The next block swaps it in and the priming starts; then the fade.
    for (int n = 0; n < 2 * fadeBlocks + 2; ++n)
    {
        SCOPED_TRACE (n);
        const auto [ours, theirs] = playBoth();
        EXPECT_EQ (processor.getEngine().isFading(), n < 2 * fadeBlocks - 1) << "the last block of the fade ends it";

        if (n < fadeBlocks)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (ours.getSample (c, i), theirs.getSample (c, i)) << "channel " << c << " sample " << i;
        }
        else if (n == fadeBlocks)
        {
            EXPECT_NE (ours.getSample (0, blockSize - 1), theirs.getSample (0, blockSize - 1)) << "the fade has begun";
        }
    }

    EXPECT_FALSE (processor.getEngine().isFading());
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
}

// Requests raised while one is prepared wait in their parameters and are taken
// together, with their newest values, once the first is in: two IR sums for
// five requests, and what plays in the end is what an offline processor,
// given the last values from the start, plays.
TEST (RealtimeChanges, RequestsDuringAPreparationAreMergedAndTheLastValuesPlay)
{
    Library library;
    Speaker_QuillamoreCabsAudioProcessor processor;
    prepareInRealTime (processor, library);

    StdoutCapture log;
    processor.holdChangesForTesting (true);
    change (processor, ParameterTable::balance, -1.0f, ParameterTable::create_new_IRsum);

    auto block = noiseBlock (2);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    ASSERT_EQ (processor.getParameter (ParameterTable::create_new_IRsum), 0.0f);

    // While that is held: a load and two rebuilds, the balance twice.
    change (processor, ParameterTable::spkr1_SM7_V30_position, 3.0f, ParameterTable::mic1_load_new_IR);
    change (processor, ParameterTable::balance, 0.25f, ParameterTable::create_new_IRsum);
    change (processor, ParameterTable::output_level, -6.0f, ParameterTable::create_new_IRsum);
    change (processor, ParameterTable::balance, 0.5f, ParameterTable::create_new_IRsum);

    for (int n = 0; n < 10; ++n)
    {
        block = noiseBlock (3 + n);
        processor.processBlock (block, midi);
    }

    EXPECT_EQ (processor.getParameter (ParameterTable::mic1_load_new_IR), 1.0f) << "waits while one is prepared";
    EXPECT_EQ (processor.getParameter (ParameterTable::create_new_IRsum), 1.0f);

    processor.holdChangesForTesting (false);

    // The first change, swapped in, fades; the merged one is taken at once
    // and waits for that fade's end.
    for (int n = 0; n < 5 * fadeBlocks; ++n)
    {
        ASSERT_TRUE (processor.waitForChange (10000));
        block = noiseBlock (20 + n);
        processor.processBlock (block, midi);
    }

    EXPECT_EQ (processor.getParameter (ParameterTable::mic1_load_new_IR), 0.0f);
    EXPECT_EQ (processor.getParameter (ParameterTable::create_new_IRsum), 0.0f);
    EXPECT_FALSE (processor.getEngine().isFading());

    DiagnosticLog::flush();
    EXPECT_EQ (count (log.text(), "\nnew IRsum was created\t\tChannels:\t1\n"), 2);
    EXPECT_EQ (count (log.text(), "\nbuffer.getNumChannels():\t2\n\n"), 2);

    // The reference: the last values set before the start, offline.
    Speaker_QuillamoreCabsAudioProcessor reference;
    reference.setParameter (ParameterTable::spkr1_SM7_V30_position, 3.0f);
    reference.setParameter (ParameterTable::balance, 0.5f);
    reference.setParameter (ParameterTable::output_level, -6.0f);
    prepare (reference, library.folder, 48000.0, blockSize);
    auto silent = juce::AudioBuffer<float> (2, blockSize);
    silent.clear();
    process (reference, silent);

    const auto& ours = processor.getEngine().getIRSum();
    const auto& theirs = reference.getEngine().getIRSum();
    ASSERT_EQ (ours.getNumSamples(), theirs.getNumSamples());

    for (int i = 0; i < ours.getNumSamples(); ++i)
        ASSERT_EQ (ours.getSample (0, i), theirs.getSample (0, i)) << "IR sum sample " << i;

    // Heard: after silence longer than the IR sum, an impulse comes out as
    // the reference's does.
    for (auto* p : { &processor, &reference })
    {
        for (int n = 0; n < 40; ++n)
        {
            silent.clear();
            process (*p, silent);
        }
    }

    juce::AudioBuffer<float> impulse (2, blockSize), referenceImpulse (2, blockSize);
    impulse.clear();
    impulse.setSample (0, 0, 0.5f);
    referenceImpulse.makeCopyOf (impulse);
    process (processor, impulse);
    process (reference, referenceImpulse);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            EXPECT_NEAR (impulse.getSample (c, i), referenceImpulse.getSample (c, i), 1.0e-7f) << "channel " << c << " sample " << i;

    EXPECT_NE (impulse.getSample (0, 0), 0.0f);
}

// Freed while a preparation runs (held, or simply not finished yet): the
// destructor stops the worker and returns, whatever stage it was in.
TEST (RealtimeChanges, AProcessorFreedWhileAChangeIsPreparedStopsItsWorker)
{
    Library library;
    StdoutCapture quiet;

    for (int held = 0; held < 2; ++held)
    {
        SCOPED_TRACE (held == 1 ? "held" : "running");

        for (int round = 0; round < (held == 1 ? 1 : 20); ++round)
        {
            auto processor = std::make_unique<Speaker_QuillamoreCabsAudioProcessor>();
            processor->holdChangesForTesting (held == 1);
            prepare (*processor, library.folder, 48000.0, blockSize);
            processor->setNonRealtime (false);

            auto block = noiseBlock (round);
            process (*processor, block);   // takes the start's requests

            if (held == 1)
            {
                EXPECT_FALSE (processor->waitForChange (50));
            }

            const auto started = std::chrono::steady_clock::now();
            processor.reset();
            EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));
        }
    }
}

// prepareToPlay finishes a change in preparation before it changes the rate
// folder and drops it: what plays afterwards comes from the new rate's files.
TEST (RealtimeChanges, PrepareToPlayWaitsForTheWorkerAndTheNewRateIsHeard)
{
    Library library;
    library.folder.writeIR ("96000", mic1DefaultFile, decayingNoise (700, 7));

    Speaker_QuillamoreCabsAudioProcessor processor;
    prepareInRealTime (processor, library);

    StdoutCapture quiet;
    change (processor, ParameterTable::balance, 0.0f, ParameterTable::create_new_IRsum);
    auto block = noiseBlock (2);
    process (processor, block);   // taken: the worker prepares it from the 48 kHz files

    processor.setPlayConfigDetails (2, 2, 96000.0, blockSize);
    processor.prepareToPlay (96000.0, blockSize);

    for (int b = 0; b < 2; ++b)
    {
        block = noiseBlock (3 + b);
        process (processor, block);
        ASSERT_TRUE (processor.waitForChange (10000));
    }

    const auto expected = normalised (decayingNoise (700, 7));
    const auto& mic1 = processor.getEngine().getMicIR (0);
    ASSERT_EQ (mic1.getNumSamples(), (int) expected.size());

    for (int i = 0; i < mic1.getNumSamples(); ++i)
        ASSERT_NEAR (mic1.getSample (0, i), expected[(size_t) i], 1.0e-6) << i;

    // As files: the folder's path comes with the platform's separator.
    EXPECT_EQ (juce::File (processor.getEngine().getIRFolder()), library.folder.getRateFolder ("96000"));
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
