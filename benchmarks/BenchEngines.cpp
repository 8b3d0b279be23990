/*
 * Wraps our processor, its bare convolver and the JUCE convolution so that a bench can drive them
 * through one in-place stereo call, and reads the clocks that time them. A bench first makes the
 * processor's wrapper, takes the trimmed IR sum from it and hands that to the factories, so the
 * peers convolve with the same response. The processor and JUCE wrappers play silence through
 * their own process while being constructed, which keeps loading out of later timings. Clock
 * readings are in seconds and meant to be subtracted from one another.
 */
#include "BenchEngines.h"

#include <juce_dsp/juce_dsp.h>

#include "engine/PartitionedConvolver.h"

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <ctime>
#endif

//==============================================================================
OursEngine::OursEngine (double sampleRate, int blockSize, const juce::File& libraryBase, bool realtime)
    : waitsForChanges (realtime)
{
    // Must come before the first block below, which loads the IRs from this folder.
    if (libraryBase != juce::File())
        processor.getEngine().setLibraryBaseDirectoryForTesting (libraryBase);

    processor.setNonRealtime (! realtime);
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // In real time the second block swaps in what the worker made of the first's requests.
    juce::AudioBuffer<float> first (2, blockSize);

    // process() works in place, so the buffer is cleared again before the second pass.
    for (int b = 0; b < (realtime ? 2 : 1); ++b)
    {
        first.clear();
        process (first);
    }
}

void OursEngine::process (juce::AudioBuffer<float>& block)
{
    // The wait comes before the block, so a change that is ready can be taken up by this very
    // call, bypassed or not.
    if (waitsForChanges)
        processor.waitForChange();

    if (bypassed)
        processor.processBlockBypassed (block, midi);
    else
        processor.processBlock (block, midi);
}

// Scans back from the end for the last sample that is not exactly zero; zeros inside the response
// stay. For example 0.5, 0, 0.2, 0, 0 gives length 3.
juce::AudioBuffer<float> OursEngine::trimmedIRSum()
{
    const auto& sum = processor.getEngine().getIRSum();
    auto length = sum.getNumSamples();

    while (length > 0 && sum.getSample (0, length - 1) == 0.0f)
        --length;

    // An empty or all-zero sum still yields one sample, a cleared zero, so callers never get a
    // buffer of length 0.
    juce::AudioBuffer<float> trimmed (1, juce::jmax (1, length));
    trimmed.clear();

    if (length > 0)
        trimmed.copyFrom (0, 0, sum, 0, 0, length);

    return trimmed;
}

//==============================================================================
namespace
{
    class ConvolverEngine : public BenchEngine
    {
    public:
        ConvolverEngine (const juce::AudioBuffer<float>& ir, int blockSize)
        {
            if (! convolver.prepare (ir.getReadPointer (0), ir.getNumSamples(), blockSize))
                std::fprintf (stderr, "PartitionedConvolver::prepare failed\n");
        }

        void process (juce::AudioBuffer<float>& block) override
        {
            // Input and output pointers address the same block, so the convolver runs in place.
            convolver.process (block.getArrayOfReadPointers(), block.getArrayOfWritePointers(), 2, block.getNumSamples());
        }

    private:
        PartitionedConvolver convolver;
    };
}

std::unique_ptr<BenchEngine> makeConvolverEngine (const juce::AudioBuffer<float>& ir, int blockSize)
{
    return std::make_unique<ConvolverEngine> (ir, blockSize);
}

//==============================================================================
namespace
{
    class JuceEngine : public BenchEngine
    {
    public:
        JuceEngine (const juce::AudioBuffer<float>& ir, double sampleRate, int blockSize)
        {
            convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
            juce::AudioBuffer<float> irCopy (ir);
            // The rate equals the prepared one, so no resampling alters the length; with trimming
            // off too, the size checks below can compare with ir directly. Normalising would
            // change the gain and spoil the comparison with the other engines.
            convolution.loadImpulseResponse (std::move (irCopy), sampleRate,
                                             juce::dsp::Convolution::Stereo::no,
                                             juce::dsp::Convolution::Trim::no,
                                             juce::dsp::Convolution::Normalise::no);

            // The IR is prepared on a background thread and swapped in by
            // process(); play silence until it is in place, then for a second
            // more so that the crossfade to it is over.
            juce::AudioBuffer<float> silence (2, blockSize);

            // The tries are bounded, so an IR that never arrives ends the wait after at least 5 s
            // of sleeping instead of hanging.
            for (int tries = 0; convolution.getCurrentIRSize() != ir.getNumSamples() && tries < 5000; ++tries)
            {
                silence.clear();
                process (silence);
                juce::Thread::sleep (1);
            }

            // Integer division: 48000 / 256 gives 187 blocks, 47872 samples, just under a second.
            for (int i = 0; i < (int) sampleRate / blockSize; ++i)
            {
                silence.clear();
                process (silence);
            }

            if (convolution.getCurrentIRSize() != ir.getNumSamples())
                std::fprintf (stderr, "juce::dsp::Convolution did not take the IR (size %d)\n", convolution.getCurrentIRSize());
        }

        void process (juce::AudioBuffer<float>& block) override
        {
            // AudioBlock only refers to the buffer's memory, so the replacing context writes the
            // result straight into block.
            juce::dsp::AudioBlock<float> audioBlock (block);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
        }

    private:
        juce::dsp::Convolution convolution;   // zero latency
    };
}

std::unique_ptr<BenchEngine> makeJuceEngine (const juce::AudioBuffer<float>& ir, double sampleRate, int blockSize)
{
    return std::make_unique<JuceEngine> (ir, sampleRate, blockSize);
}

//==============================================================================
int zitaMinPartition (int blockSize)
{
    return juce::jmax (64, blockSize);
}

#if ! CABSIM_HAVE_ZITA
bool zitaAvailable() { return false; }

// The nullptr makes callers skip this engine; the table then shows a dash in its column.
std::unique_ptr<BenchEngine> makeZitaEngine (const juce::AudioBuffer<float>&, int, ZitaLayout)
{
    return nullptr;
}
#endif

//==============================================================================
namespace BenchClock
{
   #if defined (_WIN32)
    static double seconds (FILETIME kernel, FILETIME user)
    {
        // FILETIME counts 100 ns ticks in two 32-bit halves. The high half is widened before the
        // shift, or its bits would be lost: high 1, low 0 is 4294967296 ticks, about 429.5 s.
        auto ticks = [] (FILETIME t) { return ((unsigned long long) t.dwHighDateTime << 32) | t.dwLowDateTime; };
        return (double) (ticks (kernel) + ticks (user)) * 1e-7;
    }

    double processCpuSeconds()
    {
        // The call requires all four outputs; creation and exit go unused.
        FILETIME creation, exit, kernel, user;
        GetProcessTimes (GetCurrentProcess(), &creation, &exit, &kernel, &user);
        return seconds (kernel, user);
    }

    double threadCpuSeconds()
    {
        FILETIME creation, exit, kernel, user;
        GetThreadTimes (GetCurrentThread(), &creation, &exit, &kernel, &user);
        return seconds (kernel, user);
    }
   #else
    static double seconds (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    }

    double processCpuSeconds() { return seconds (CLOCK_PROCESS_CPUTIME_ID); }
    double threadCpuSeconds()  { return seconds (CLOCK_THREAD_CPUTIME_ID); }
   #endif

    double wallSeconds()
    {
        // The counter's starting point is arbitrary, so only differences between two readings mean
        // anything.
        return juce::Time::getMillisecondCounterHiRes() * 1e-3;
    }
}
