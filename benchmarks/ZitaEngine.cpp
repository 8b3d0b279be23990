// zita-convolver 4 behind the bench's engine interface. Linux only: built
// when CMake finds the library, which also defines CABSIM_HAVE_ZITA.

#include "BenchEngines.h"

#include <zita-convolver.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace
{
    /** Ids of the process's threads. */
    std::set<int> threadIds()
    {
        std::set<int> ids;

        for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
            ids.insert (std::atoi (entry.path().filename().c_str()));

        return ids;
    }

    /** The scheduler state letter of one of the process's threads ('S' while
        it sleeps, for instance in a semaphore wait). */
    char threadState (int id)
    {
        std::ifstream stat ("/proc/self/task/" + std::to_string (id) + "/stat");
        std::string line;
        std::getline (stat, line);
        const auto close = line.rfind (')');
        return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
    }

    /** Number of partition levels the Convproc was given: print() writes
        one line per level. */
    int numLevels (Convproc& convproc)
    {
        char* text = nullptr;
        size_t size = 0;
        auto* stream = open_memstream (&text, &size);
        convproc.print (stream);
        std::fclose (stream);

        int lines = 0;
        for (size_t i = 0; i < size; ++i)
            lines += text[i] == '\n' ? 1 : 0;

        std::free (text);
        return lines;
    }

    class ZitaEngine : public BenchEngine
    {
    public:
        /** Partitions: minPartition = the block size (64 at least) on the
            first level; the uniform layout keeps it throughout, the
            multi-level one lets zita grow them up to 8192 samples, the
            largest it takes and the bound zita's own convolution tools pass. */
        ZitaEngine (const juce::AudioBuffer<float>& ir, int blockSize, ZitaLayout layout)
            : quantum (blockSize),
              minPartition (zitaMinPartition (blockSize))
        {
            const auto maxPartition = layout == ZitaLayout::uniform ? minPartition : (int) Convproc::MAXPART;
            const auto length = ir.getNumSamples();

            if (convproc.configure (2, 2, (uint32_t) length, (uint32_t) quantum, (uint32_t) minPartition,
                                    (uint32_t) maxPartition, 0.0f) != 0)
                return;

            // One IR for both channels: input 0 to output 0, and the same
            // spectra linked for input 1 to output 1.
            convproc.impdata_create (0, 0, 1, const_cast<float*> (ir.getReadPointer (0)), 0, length);
            convproc.impdata_link (0, 0, 1, 1);

            // A level runs on its own thread unless its partition is the
            // block size (then the caller's process() runs it). A Convproc
            // stopped before its threads have reached their wait uses freed
            // memory, and one timed while they start runs their work inline:
            // wait until every new thread sleeps.
            const auto numThreads = numLevels (convproc) - (minPartition == quantum ? 1 : 0);
            const auto before = threadIds();

            if (convproc.start_process (0, SCHED_OTHER) != 0)
                return;

            for (int tries = 0; tries < 5000; ++tries)
            {
                int started = 0, waiting = 0;

                for (auto id : threadIds())
                {
                    if (before.count (id) == 0)
                    {
                        ++started;
                        waiting += threadState (id) == 'S' ? 1 : 0;
                    }
                }

                if (started == numThreads && waiting == numThreads)
                {
                    running = true;
                    return;
                }

                juce::Thread::sleep (1);
            }

            std::fprintf (stderr, "zita-convolver's %d threads did not start\n", numThreads);
        }

        ~ZitaEngine() override
        {
            convproc.stop_process();
            convproc.cleanup();   // waits for the threads to end
        }

        bool isRunning() const noexcept { return running; }

        void process (juce::AudioBuffer<float>& block) override
        {
            for (int c = 0; c < 2; ++c)
                std::copy_n (block.getReadPointer (c), quantum, convproc.inpdata ((uint32_t) c));

            // Offline: wait for each level's thread rather than take a late
            // (incomplete) result.
            convproc.process (true);

            for (int c = 0; c < 2; ++c)
                std::copy_n (convproc.outdata ((uint32_t) c), quantum, block.getWritePointer (c));
        }

        /** With the first partition longer than the block, that level runs
            on a thread and its result comes one partition after the block
            that completed its input: 2 * minPartition - blockSize. */
        int latency() const override
        {
            return minPartition == quantum ? 0 : 2 * minPartition - quantum;
        }

    private:
        Convproc convproc;
        const int quantum;
        const int minPartition;
        bool running = false;
    };
}

bool zitaAvailable()
{
    return true;
}

std::unique_ptr<BenchEngine> makeZitaEngine (const juce::AudioBuffer<float>& ir, int blockSize, ZitaLayout layout)
{
    auto engine = std::make_unique<ZitaEngine> (ir, blockSize, layout);

    if (! engine->isRunning())
    {
        // Its threads may still start: destroying it could pull their memory
        // from under them, so it is left behind.
        engine.release();
        return nullptr;
    }

    return engine;
}
