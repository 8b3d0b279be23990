// The diagnostic log leaves the audio thread through a lock-free queue that a
// thread of its own writes to standard output: the text and its order are
// kept, a full queue drops (and counts) rather than waits, and a standard
// output that does not take what is written never holds up a block.

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <streambuf>
#include <thread>

#include "engine/DiagnosticLog.h"
#include "processor/ProcessorFixtures.h"
#include "support/HeapCounter.h"
#include "support/StdoutCapture.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    using namespace ProcessorFixtures;

    /** A standard output whose reader has stopped: every write waits until
        the test lets it through, then keeps the text. */
    class StalledOutput : public std::streambuf
    {
    public:
        void letThrough() { open.signal(); }
        bool wasWrittenTo() const { return writes.load() > 0; }
        std::string text() const { return kept.str(); }

    protected:
        int overflow (int c) override
        {
            const char ch = (char) c;
            return c == traits_type::eof() ? 0 : (xsputn (&ch, 1) == 1 ? c : traits_type::eof());
        }

        std::streamsize xsputn (const char* s, std::streamsize n) override
        {
            ++writes;
            open.wait (-1);
            kept.write (s, n);
            return n;
        }

    private:
        juce::WaitableEvent open { true };   // stays open once signalled
        std::atomic<int> writes { 0 };
        std::ostringstream kept;
    };
}

TEST (DiagnosticLog, EntriesKeepTheStreamsTextForNumbers)
{
    TestSupport::StdoutCapture capture;

    // The stream's own default forms are the reference.
    std::ostringstream expected;
    for (double d : { 44100.0, -0.5, 1.0, 0.1, 1.0e-7, 123456789.0, 2.5e300 })
    {
        expected << "\t" << d << "\n";
        DiagnosticLog::write (DiagnosticLog::Entry() << "\t" << d << "\n");
    }

    for (int i : { 0, -7, 2147483647 })
    {
        expected << i << juce::String ("/ä/").toStdString();
        DiagnosticLog::write (DiagnosticLog::Entry() << i << juce::String ("/ä/"));
    }

    EXPECT_EQ (capture.text(), expected.str());
}

TEST (DiagnosticLog, QueuingAnEntryTouchesNoHeap)
{
    TestSupport::StdoutCapture capture;
    const juce::String path ("/some/folder/030a-SM7-V30-4x12.wav");
    HeapCounter::ScopedCount count;

    for (int i = 0; i < 20; ++i)
        DiagnosticLog::write (DiagnosticLog::Entry() << "\nIR could not be loaded: " << path << " " << 48000.0 << " " << i << "\n");

    EXPECT_EQ (count.count(), 0u);
}

TEST (DiagnosticLog, AFullQueueDropsAndCountsInsteadOfWaiting)
{
    TestSupport::StdoutCapture capture;   // no writer thread runs in this test
    const auto droppedBefore = DiagnosticLog::numDropped();
    const auto capacity = DiagnosticLog::queueCapacity();

    for (int i = 0; i < capacity + 10; ++i)
        DiagnosticLog::write (DiagnosticLog::Entry() << i << "\n");

    EXPECT_EQ (DiagnosticLog::numDropped() - droppedBefore, 10u);

    // The entries that fitted come out whole and in order.
    std::string expected;
    for (int i = 0; i < capacity; ++i)
        expected += std::to_string (i) + "\n";

    EXPECT_EQ (capture.text(), expected);
}

// A processor plays blocks that each rebuild the IR sum (two log entries per
// block) while standard output takes nothing: every block completes, the
// entries beyond the queue's room are dropped and counted, and once output
// flows again what was kept comes out in order.
TEST (DiagnosticLog, AStalledStandardOutputDoesNotHoldUpTheAudioThread)
{
    TemporaryLibrary library;
    library.writeDefaultIRs (decayingNoise (200, 1), decayingNoise (300, 2));

    StalledOutput stalled;
    auto* previous = DiagnosticLog::redirect (&stalled);

    {
        Speaker_QuillamoreCabsAudioProcessor processor;   // its writer thread now runs
        processor.getEngine().setLibraryBaseDirectoryForTesting (library.getBase());
        // In eco mode a new IR sum takes over at once, with no crossfade for
        // the next request to wait for: every block rebuilds.
        processor.setParameter (ParameterTable::eco_mode, 1.0f);
        // Offline, each block does its rebuild, and writes its entries, itself.
        processor.setNonRealtime (true);
        processor.setPlayConfigDetails (2, 2, 48000.0, 64);
        processor.prepareToPlay (48000.0, 64);

        const auto droppedBefore = DiagnosticLog::numDropped();
        const int numBlocks = 2 * DiagnosticLog::queueCapacity();
        std::atomic<int> played { 0 };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, 64);
            juce::MidiBuffer midi;

            for (int i = 0; i < numBlocks; ++i)
            {
                block.clear();
                processor.setParameter (ParameterTable::create_new_IRsum, 1.0f);
                processor.processBlock (block, midi);
                ++played;
            }
        });

        // Generous: a block takes well under a millisecond here. A block
        // that wrote to standard output itself would wait until letThrough.
        for (int waited = 0; played.load() < numBlocks && waited < 30000; waited += 10)
            juce::Thread::sleep (10);

        EXPECT_EQ (played.load(), numBlocks) << "blocks waited for standard output";
        EXPECT_TRUE (stalled.wasWrittenTo()) << "the writer thread must be the one that waits";
        EXPECT_GT (DiagnosticLog::numDropped() - droppedBefore, 0u);

        stalled.letThrough();
        audio.join();
    }

    DiagnosticLog::redirect (previous);

    // What was kept starts with prepareToPlay's entries, then the first
    // block's loads and rebuild, in the order they were written.
    const auto text = stalled.text();
    const auto prepared = text.find ("\n.....prepareToPlay() done.....\n\n\n");
    const auto firstRebuild = text.find (rebuildLines (2));
    ASSERT_NE (prepared, std::string::npos);
    ASSERT_NE (firstRebuild, std::string::npos);
    EXPECT_LT (text.find ("\nLocation of IRs: "), prepared);
    EXPECT_LT (prepared, firstRebuild);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
