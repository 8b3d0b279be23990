// processor_bench: CPU cost of the processor's audio callback against
// zita-convolver and the framework's zero-latency convolution, on the same IR
// sum and the same stereo noise, stereo in and out.
//
// Rows: IR sums of 2048, 4096, 8192 and 24000 samples at 48 kHz (two
// synthetic microphone IRs of that length, written to a temporary IR
// library), then the shipped library's default IR sum at 48 kHz and at
// 96 kHz (everything in that row runs at 96 kHz). Each row is played in
// blocks of 16 .. 1024 samples. The peers get our IR sum without its
// trailing zeros, and every engine's output is checked against a direct
// convolution before it is timed.
//
// Figure: process CPU time (all threads, so zita's workers count) per stereo
// frame, median of several repetitions. Then two lines on request blocks:
// the worst block that serves a microphone change, and the cost of the
// blocks that follow an IR sum built in a 1-sample block; and a 12-second
// 192 kHz own IR file loaded while blocks play on another thread (the load
// time off the audio thread, the worst block during it), and how even the
// cost of a steady stream is at 96 kHz in 32-sample blocks.
//
// --grid: only the peer grid, IR sums of 2048, 8192 and 24000 samples at
// 48 kHz by blocks of 32 to 2048 ("--grid L B": one cell of it; "--grid
// --measured-plans [L B]": our transforms planned with FFTW_MEASURE, the
// peers' as they plan them). --even: only the even-cost figures.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <random>
#include <streambuf>
#include <vector>

#include "BenchEngines.h"
#include "WavFileWriter.h"
#include "engine/DiagnosticLog.h"
#include "engine/FftPlan.h"
#include "engine/RealFft.h"

#include <fftw3.h>

#if JUCE_LINUX
 #include <unistd.h>
#endif
#include "irlibrary/IRSelection.h"
#include "common/ParameterTable.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    constexpr int repetitions = 5;
    constexpr double secondsPerRepetition = 2.0;
    constexpr double cpuSecondsPerRepetition = 0.4;   // a repetition stops early past this
    constexpr double minCpuSecondsPerRepetition = 0.05;
    constexpr int blockSizes[] { 16, 32, 64, 128, 256, 1024 };

    /** The peer grid (--grid): these IR lengths at 48 kHz, by these blocks. */
    constexpr int gridLengths[] { 2048, 8192, 24000 };
    constexpr int gridBlockSizes[] { 32, 64, 128, 256, 512, 1024, 2048 };
    constexpr double checkTolerance = 1.0e-4;         // of the reference's peak

    /** Swallows the processor's diagnostic log, so that the table stays
        readable; the table itself goes through printf. */
    struct NullBuffer : std::streambuf
    {
        int overflow (int c) override { return traits_type::not_eof (c); }
    };

    juce::AudioBuffer<float> stereoNoise (int numSamples, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-0.03f, 0.03f);
        juce::AudioBuffer<float> signal (2, numSamples);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                signal.setSample (c, i, dist (rng));

        return signal;
    }

    std::vector<float> decayingNoise (int length, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> ir ((size_t) length);

        for (int i = 0; i < length; ++i)
            ir[(size_t) i] = dist (rng) * std::exp (-6.0f * (float) i / (float) length);

        return ir;
    }

    /** --measured-plans: our transforms of 256 to 16384 points planned with
        FFTW_MEASURE (as wisdom saved by an earlier run would give them),
        the peers' with FFTW_ESTIMATE as in a process of their own: the
        measured plans are made on arrays like FftPlan's and taken up as
        wisdom when FftPlan plans, and that wisdom is forgotten before any
        peer plans. Returns the seconds the measuring took. */
    double measureOurPlans()
    {
        constexpr int smallest = 256, largest = 16384;
        const auto start = BenchClock::wallSeconds();
        RealFft::makePlannerThreadSafe();
        RealFft::AlignedArray samples (RealFft::allocateAligned ((size_t) largest));
        RealFft::AlignedArray spectrum (RealFft::allocateAligned ((size_t) largest + 2));

        for (auto size = smallest; size <= largest; size *= 2)
        {
            auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.get());
            fftwf_destroy_plan (fftwf_plan_dft_r2c_1d (size, samples.get(), bins, FFTW_MEASURE));
            fftwf_destroy_plan (fftwf_plan_dft_c2r_1d (size, bins, samples.get(), FFTW_MEASURE | FFTW_DESTROY_INPUT));
        }

        FftPlan::prepareSizes (smallest, largest);
        fftwf_forget_wisdom();
        return BenchClock::wallSeconds() - start;
    }

    /** The file that a fresh processor loads for a microphone. */
    juce::String defaultFileName (int micNumber)
    {
        Speaker_QuillamoreCabsAudioProcessor processor;
        ConvolutionEngine::MicChoices choices {};

        for (int i = 0; i < ParameterTable::numChoices; ++i)
            choices[(size_t) i] = processor.getParameter (ParameterTable::firstChoiceIndex (micNumber) + i);

        return IRSelection::composeIRFileName (choices);
    }

    /** A 48 kHz library under `base` whose two default microphone files are
        decaying noise of `length` samples, so the IR sum is that long. */
    bool writeSyntheticLibrary (const juce::File& base, int length)
    {
        const auto folder = base.getChildFile ("IRs_QuillamoreCabs").getChildFile ("48000");
        return WavFileWriter::writeMono (folder.getChildFile (defaultFileName (1)), decayingNoise (length, 1), 48000.0).wasOk()
            && WavFileWriter::writeMono (folder.getChildFile (defaultFileName (2)), decayingNoise (length, 2), 48000.0).wasOk();
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
    }

    void copyBlock (const juce::AudioBuffer<float>& material, int start, juce::AudioBuffer<float>& block)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, material, c, start, block.getNumSamples());
    }

    /** CPU nanoseconds per stereo frame for playing the material through the
        engine, stopping early once cpuLimit seconds are spent, and played
        again from its start until at least minCpuSecondsPerRepetition are
        (so that a fast engine is timed over more than a millisecond). The
        clock is read every 4096 frames or so, so that reading it costs
        nothing to speak of at small blocks. */
    double nsPerFrame (BenchEngine& engine, const juce::AudioBuffer<float>& material, int blockSize,
                       double cpuLimit = cpuSecondsPerRepetition)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        const auto numBlocks = material.getNumSamples() / blockSize;
        const auto checkEvery = juce::jmax (1, 4096 / blockSize);
        const auto start = BenchClock::processCpuSeconds();
        const auto minCpu = std::min (cpuLimit, minCpuSecondsPerRepetition);
        int played = 0;

        for (;;)
        {
            copyBlock (material, (played % numBlocks) * blockSize, block);
            engine.process (block);
            ++played;

            if (played % checkEvery == 0 || played % numBlocks == 0)
            {
                const auto spent = BenchClock::processCpuSeconds() - start;

                if (spent > cpuLimit || (played >= numBlocks && spent >= minCpu))
                    break;
            }
        }

        const auto elapsed = BenchClock::processCpuSeconds() - start;
        return 1.0e9 * elapsed / ((double) played * blockSize);
    }

    /** The first numSamples of the material convolved with the IR, directly
        and in double precision. */
    juce::AudioBuffer<float> directConvolution (const juce::AudioBuffer<float>& material,
                                                const juce::AudioBuffer<float>& ir, int numSamples)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        const auto* h = ir.getReadPointer (0);
        const auto length = ir.getNumSamples();

        for (int c = 0; c < 2; ++c)
        {
            const auto* x = material.getReadPointer (c);

            for (int n = 0; n < numSamples; ++n)
            {
                double sum = 0.0;
                for (int k = 0, end = std::min (n + 1, length); k < end; ++k)
                    sum += (double) h[k] * (double) x[n - k];

                out.setSample (c, n, (float) sum);
            }
        }

        return out;
    }

    /** Plays the material from its start and returns the largest difference
        from the reference (shifted by the engine's latency), relative to the
        reference's peak. Also serves as the engine's warm-up. */
    double deviation (BenchEngine& engine, const juce::AudioBuffer<float>& material,
                      const juce::AudioBuffer<float>& reference, int blockSize)
    {
        const auto latency = engine.latency();
        const auto needed = reference.getNumSamples() + latency;
        const auto numBlocks = (needed + blockSize - 1) / blockSize;
        juce::AudioBuffer<float> out (2, numBlocks * blockSize);
        juce::AudioBuffer<float> block (2, blockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            copyBlock (material, b * blockSize, block);
            engine.process (block);

            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, b * blockSize, block, c, 0, blockSize);
        }

        const auto peak = reference.getMagnitude (0, reference.getNumSamples());
        double worst = 0.0;

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < reference.getNumSamples(); ++n)
                worst = std::max (worst, (double) std::abs (out.getSample (c, n + latency) - reference.getSample (c, n)));

        return worst / (double) peak;
    }

    //==============================================================================
    struct Row
    {
        juce::String name;
        double sampleRate;
        juce::File libraryBase;   // empty: the shipped library beside the executable
    };

    struct Column
    {
        const char* name;
        std::unique_ptr<BenchEngine> engine;
        bool isPeer;
        std::vector<double> times;
        double deviation = 0.0;
    };

    double worstDeviation = 0.0;
    juce::String worstDeviationWhere;

    template <typename BlockSizes>
    void runRow (const Row& row, const BlockSizes& sizes)
    {
        const auto material = stereoNoise ((int) (row.sampleRate * secondsPerRepetition), 7);
        juce::AudioBuffer<float> ir, reference;

        for (auto blockSize : sizes)
        {
            auto ours = std::make_unique<OursEngine> (row.sampleRate, blockSize, row.libraryBase);
            const auto irSum = ours->trimmedIRSum();

            if (ir.getNumSamples() == 0)
            {
                ir = irSum;
                const auto checked = std::min (ir.getNumSamples() + 2048, material.getNumSamples() - 4096);
                reference = directConvolution (material, ir, checked);
            }
            else if (irSum.getNumSamples() != ir.getNumSamples())
            {
                std::printf ("warning: at B = %d our IR sum has %d samples, not %d\n",
                             blockSize, irSum.getNumSamples(), ir.getNumSamples());
            }

            std::vector<Column> columns;
            columns.push_back ({ "ours", std::move (ours), false, {} });
            columns.push_back ({ "convolver", makeConvolverEngine (ir, blockSize), false, {} });
            columns.push_back ({ "zita 1-level", makeZitaEngine (ir, blockSize, ZitaLayout::uniform), true, {} });
            columns.push_back ({ "zita multi", makeZitaEngine (ir, blockSize, ZitaLayout::multiLevel), true, {} });
            columns.push_back ({ "JUCE", makeJuceEngine (ir, row.sampleRate, blockSize), true, {} });

            for (auto& column : columns)
            {
                if (column.engine == nullptr)
                    continue;

                column.deviation = deviation (*column.engine, material, reference, blockSize);

                if (column.deviation > worstDeviation)
                {
                    worstDeviation = column.deviation;
                    worstDeviationWhere = juce::String (column.name) + ", " + row.name + ", B = " + juce::String (blockSize);
                }
            }

            // Repetitions interleave the engines, so that a burst of load
            // from elsewhere on the machine hits them alike.
            for (int r = 0; r < repetitions; ++r)
                for (auto& column : columns)
                    if (column.engine != nullptr)
                        column.times.push_back (nsPerFrame (*column.engine, material, blockSize));

            std::printf ("%-14s %6.0f %6d %5d", row.name.toRawUTF8(), row.sampleRate, ir.getNumSamples(), blockSize);

            double bestPeer = 0.0;
            for (auto& column : columns)
            {
                if (column.engine == nullptr)
                {
                    std::printf (" %12s ", "-");
                    continue;
                }

                const auto figure = median (column.times);
                const auto mark = column.deviation > checkTolerance ? '!' : (column.engine->latency() > 0 ? '*' : ' ');
                std::printf (" %12.1f%c", figure, mark);

                if (column.isPeer && (bestPeer == 0.0 || figure < bestPeer))
                    bestPeer = figure;
            }

            std::printf (" %10.2f %10.2f\n", median (columns[0].times) / bestPeer, median (columns[1].times) / bestPeer);
            std::fflush (stdout);
        }
    }

    //==============================================================================
    /** One microphone choice: a model, one of its speaker rows, a position
        on it and the power amp. */
    struct MicChoice
    {
        const IRSelection::ModelRow* model;
        const IRSelection::SpeakerRow* speaker;
        int position;
        bool tube;
    };

    /** Up to `count` choices that each name a different library file, one
        position after another through every model and speaker, the power amp
        alternating. */
    std::vector<MicChoice> micChoices (size_t count)
    {
        std::vector<MicChoice> choices;

        for (auto& model : IRSelection::models)
            for (auto* speaker : { &model.v30, &model.g12t75 })
                for (int position = 0; position < speaker->numPositions; ++position)
                    choices.push_back ({ &model, speaker, position, choices.size() % 2 == 0 });

        choices.resize (std::min (count, choices.size()));
        return choices;
    }

    /** Writes microphone 1's choice parameters the way the editor does. */
    void writeChoice (Speaker_QuillamoreCabsAudioProcessor& processor, const MicChoice& choice)
    {
        auto write = [&processor] (IRSelection::ChoiceIndex index, bool on, float value = 1.0f)
        {
            if (index != IRSelection::noChoice)
                processor.setParameterNotifyingHost (ParameterTable::firstChoiceIndex (1) + index, on ? value : 0.0f);
        };

        for (auto& model : IRSelection::models)
            write (model.modelFlag, &model == choice.model);

        const auto v30 = choice.speaker == &choice.model->v30;
        write (choice.model->v30.speakerFlag, v30);
        write (choice.model->g12t75.speakerFlag, ! v30);
        write (choice.speaker->positionValue, true, (float) choice.position);
        write (IRSelection::tubeFlag, choice.tube);
        write (IRSelection::transistorFlag, ! choice.tube);
    }

    /** Times the blocks that serve 30 microphone changes at 64-sample blocks
        with the shipped library, and prints worst and median; with every
        tone control on when asked (a low and a high cut, microphone 2
        inverted and delayed by a fraction of a sample, a level).

        Offline (as before the change worker) one block does all the work.
        In real time the block that takes the request only posts it; the
        bench then waits for the worker (its preparation time, from the end
        of that block), and times the block that swaps the change in apart;
        the new set's priming with the live input (20 ms) and the fade are in
        the crossfade blocks' figure. */
    void requestBlocks (double sampleRate, bool withTone, bool realtime)
    {
        constexpr int blockSize = 64;
        OursEngine ours (sampleRate, blockSize, {}, realtime);
        auto& processor = ours.getProcessor();

        if (withTone)
        {
            processor.setParameter (ParameterTable::output_level, -3.0f);
            processor.setParameter (ParameterTable::low_cut, 80.0f);
            processor.setParameter (ParameterTable::high_cut, 8000.0f);
            processor.setParameter (ParameterTable::mic2_polarity_inverted, 1.0f);
            processor.setParameter (ParameterTable::mic2_delay_ms, 0.37f);
        }

        const auto material = stereoNoise (blockSize * 16, 11);
        juce::AudioBuffer<float> block (2, blockSize);
        std::vector<double> wall, cpu, installWall, installCpu, preparation, fadingCpu, plainCpu;
        int unserved = 0;

        const auto timedBlock = [&] (int index, std::vector<double>& wallTimes, std::vector<double>& cpuTimes)
        {
            copyBlock (material, (index % 16) * blockSize, block);
            const auto wall0 = BenchClock::wallSeconds();
            const auto cpu0 = BenchClock::threadCpuSeconds();
            ours.process (block);
            cpuTimes.push_back (1000.0 * (BenchClock::threadCpuSeconds() - cpu0));
            wallTimes.push_back (1000.0 * (BenchClock::wallSeconds() - wall0));
        };

        for (const auto& choice : micChoices (30))
        {
            writeChoice (processor, choice);
            processor.setParameterNotifyingHost (ParameterTable::mic1_load_new_IR, 1.0f);
            timedBlock (0, wall, cpu);

            if (realtime)
            {
                const auto posted = BenchClock::wallSeconds();
                processor.waitForChange();
                preparation.push_back (1000.0 * (BenchClock::wallSeconds() - posted));
                timedBlock (1, installWall, installCpu);
            }

            if (processor.getParameter (ParameterTable::mic1_load_new_IR) != 0.0f
                || processor.getEngine().getMicIR (0).getNumSamples() <= 2 || ! processor.getEngine().isFading())
                ++unserved;

            // Until the change's priming and crossfade are over, so that the next change
            // is served at once; the blocks during it and after it are timed
            // apart.
            for (int b = 2, after = 0; after < 15; ++b)
            {
                copyBlock (material, (b % 16) * blockSize, block);
                const auto fading = processor.getEngine().isFading();
                const auto blockCpu0 = BenchClock::threadCpuSeconds();
                ours.process (block);
                (fading ? fadingCpu : plainCpu).push_back (1000.0 * (BenchClock::threadCpuSeconds() - blockCpu0));
                after += fading ? 0 : 1;
            }
        }

        const auto budget = 1000.0 * blockSize / sampleRate;
        std::printf ("  %2.0f kHz%s, %s: %zu changes; block budget %.2f ms\n",
                     sampleRate / 1000.0, withTone ? ", tone controls on" : "", realtime ? "real time" : "offline",
                     wall.size(), budget);
        std::printf ("      %s: worst %.3f ms wall (%.3f ms CPU, %.2f of the budget), median %.3f ms wall (%.3f ms CPU)\n",
                     realtime ? "block that takes the request" : "block that serves the change",
                     *std::max_element (wall.begin(), wall.end()), *std::max_element (cpu.begin(), cpu.end()),
                     *std::max_element (cpu.begin(), cpu.end()) / budget, median (wall), median (cpu));

        if (realtime)
        {
            std::printf ("      block that swaps it in: worst %.3f ms wall (%.3f ms CPU, %.2f of the budget), "
                         "median %.3f ms wall (%.3f ms CPU)\n",
                         *std::max_element (installWall.begin(), installWall.end()),
                         *std::max_element (installCpu.begin(), installCpu.end()),
                         *std::max_element (installCpu.begin(), installCpu.end()) / budget,
                         median (installWall), median (installCpu));
            const auto worstPreparation = *std::max_element (preparation.begin(), preparation.end());
            std::printf ("      worker's preparation (request taken to change ready): worst %.2f ms, median %.2f ms; the new\n"
                         "      sound starts after preparation + 1 block + 20 ms priming = %.1f ms at most (median %.1f ms),\n"
                         "      and is heard alone 20 ms (the fade) later: %.1f ms at most\n",
                         worstPreparation, median (preparation), worstPreparation + budget + 20.0,
                         median (preparation) + budget + 20.0, worstPreparation + budget + 40.0);
        }

        if (unserved > 0)
            std::printf ("  warning: %d of the changes were not served or loaded no file\n", unserved);

        if (! fadingCpu.empty() && ! plainCpu.empty())
            std::printf ("      blocks during the 20 ms crossfades: median %.4f ms CPU; after them: %.4f ms (%.2fx)\n",
                         median (fadingCpu), median (plainCpu), median (fadingCpu) / median (plainCpu));
    }

    /** Thread CPU milliseconds of each of `seconds` worth of 32-sample
        blocks of noise played through the engine. */
    std::vector<double> blockCpuTimes (BenchEngine& ours, double sampleRate, double seconds)
    {
        constexpr int blockSize = 32;
        const auto material = stereoNoise ((int) sampleRate, 17);
        juce::AudioBuffer<float> block (2, blockSize);
        std::vector<double> cpu;
        cpu.reserve ((size_t) (sampleRate * seconds / blockSize));

        for (int b = 0; b < (int) (sampleRate * seconds) / blockSize; ++b)
        {
            copyBlock (material, (b * blockSize) % (material.getNumSamples() - blockSize), block);
            const auto cpu0 = BenchClock::threadCpuSeconds();
            ours.process (block);
            cpu.push_back (1000.0 * (BenchClock::threadCpuSeconds() - cpu0));
        }

        return cpu;
    }

    /** The single costliest block without a request: the convolver's larger
        partitions run their transforms within one block. 10 s of audio at
        32-sample blocks with the shipped library; thread CPU of each call. */
    void worstPlainBlock (double sampleRate)
    {
        OursEngine ours (sampleRate, 32, {});
        auto cpu = blockCpuTimes (ours, sampleRate, 10.0);
        cpu.erase (cpu.begin());   // the first block builds the IR sum

        std::printf ("  %2.0f kHz, B = 32: worst %.3f ms CPU, median %.4f ms; block budget %.3f ms\n",
                     sampleRate / 1000.0, *std::max_element (cpu.begin(), cpu.end()), median (cpu),
                     1000.0 * 32 / sampleRate);
    }

    /** The same work in every block (a fixed FIR over the block, about as
        long as the convolver's median block): what the machine's noise
        alone does to the spread of block times. */
    class FixedWork final : public BenchEngine
    {
    public:
        void process (juce::AudioBuffer<float>& block) override
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
            {
                auto* x = block.getWritePointer (c);

                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    auto sum = 0.0f;

                    for (int j = 0; j < taps; ++j)
                        sum += state[(size_t) j] * x[i];

                    state[(size_t) (i % taps)] = sum * 1.0e-3f + x[i];
                    x[i] = sum;
                }
            }
        }

    private:
        static constexpr int taps = 64;
        std::array<float, taps> state {};
    };

    /** How even the cost of a steady stream is, at its worst for the
        convolver: 96 kHz, 32-sample blocks, and the longest IR sum the tone
        controls make (microphone 2 delayed by 2 ms, the low cut just above
        20 Hz, the high cut at 2 kHz). 20 s of blocks after the change has
        played out; thread CPU of each call, median, 99th and 99.9th
        percentile and maximum, three rounds of the processor, one of its
        convolver alone and one of fixed work. The work repeats with the
        largest partition size: "cycle max" is the costliest position in that
        cycle, each position's cost the median over all cycles, which leaves
        out what the machine charged to a block now and then (interrupts,
        other processes' cache traffic) and keeps what the convolver does. */
    void evenCost()
    {
        constexpr double sampleRate = 96000.0;
        constexpr int blockSize = 32;
        OursEngine ours (sampleRate, blockSize, {});
        auto& processor = ours.getProcessor();
        processor.setParameter (ParameterTable::mic2_delay_ms, 2.0f);
        processor.setParameter (ParameterTable::low_cut, std::nextafter (20.0f, 1000.0f));
        processor.setParameter (ParameterTable::high_cut, 2000.0f);
        blockCpuTimes (ours, sampleRate, 1.0);   // the rebuild, its priming and fade

        const auto sizes = processor.getEngine().getPartitionSizes();
        const auto cycle = (size_t) std::max (1, *std::max_element (sizes.begin(), sizes.end()) / blockSize);
        juce::String sizeList;

        for (auto size : sizes)
            sizeList << (sizeList.isEmpty() ? "" : ", ") << size;

        std::printf ("Even cost: 96 kHz, B = %d (budget %.1f us), IR sum %d samples (tone controls at their longest),\n"
                     "partition sizes %s (head first); thread CPU per block over 20 s of stereo noise, microseconds\n",
                     blockSize, 1.0e6 * blockSize / sampleRate, ours.trimmedIRSum().getNumSamples(), sizeList.toRawUTF8());
        std::printf ("%-18s %10s %10s %10s %10s %12s %11s %12s\n",
                     "round", "median", "99 %", "99.9 %", "max", "max/median", "cycle max", "cycle/median");

        auto convolver = makeConvolverEngine (ours.trimmedIRSum(), blockSize);
        FixedWork fixedWork;
        const char* const names[] { "1", "2", "3", "convolver alone", "the same work" };

        for (int round = 0; round < 5; ++round)
        {
            // After three rounds of the processor: its convolver alone on
            // the same IR sum, and the machine's noise on fixed work.
            BenchEngine* engines[] { &ours, &ours, &ours, convolver.get(), &fixedWork };
            auto cpu = blockCpuTimes (*engines[round], sampleRate, 20.0);

            std::vector<double> cycleCost;

            for (size_t position = 0; position < cycle; ++position)
            {
                std::vector<double> atPosition;

                for (auto b = position; b < cpu.size(); b += cycle)
                    atPosition.push_back (cpu[b]);

                cycleCost.push_back (median (atPosition));
            }

            std::sort (cpu.begin(), cpu.end());
            const auto at = [&cpu] (double q) { return 1000.0 * cpu[(size_t) ((double) (cpu.size() - 1) * q)]; };
            const auto mid = 1000.0 * median (cpu);
            const auto worst = 1000.0 * cpu.back();
            const auto cycleWorst = 1000.0 * *std::max_element (cycleCost.begin(), cycleCost.end());
            std::printf ("%-18s %10.2f %10.2f %10.2f %10.2f %12.1f %11.2f %12.2f\n",
                         names[round], mid, at (0.99), at (0.999),
                         worst, worst / mid, cycleWorst, cycleWorst / mid);
        }

        std::printf ("\n");
    }

    /** The 512-sample blocks that follow a rebuild served in a 1-sample
        block, against the same processor's blocks before it. */
    void rebuildInOneSampleBlock()
    {
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 512;
        OursEngine ours (sampleRate, blockSize, {});
        auto& processor = ours.getProcessor();
        const auto material = stereoNoise ((int) sampleRate * 2, 13);

        nsPerFrame (ours, material, blockSize, 0.1);   // warm-up
        const auto before = nsPerFrame (ours, material, blockSize, 1.0);
        const auto lengthBefore = processor.getEngine().getIRSum().getNumSamples();

        processor.setParameterNotifyingHost (ParameterTable::create_new_IRsum, 1.0f);
        juce::AudioBuffer<float> one (2, 1);
        copyBlock (material, 0, one);
        ours.process (one);

        const auto after = nsPerFrame (ours, material, blockSize, 1.0);
        const auto lengthAfter = processor.getEngine().getIRSum().getNumSamples();

        std::printf ("  48 kHz, B = 512: %.1f ns per frame after the 1-sample rebuild, %.1f ns without it (%.1fx); "
                     "IR sum buffer %d samples, %d before\n",
                     after, before, after / before, lengthAfter, lengthBefore);
    }

    /** Plays 64-sample blocks at 48 kHz on a thread of its own, paced as a
        device would ask for them, and keeps the wall time of each block. */
    class PacedAudioThread final : public juce::Thread
    {
    public:
        explicit PacedAudioThread (OursEngine& e) : juce::Thread ("bench audio"), engine (e)
        {
            times.reserve (1 << 20);
        }

        ~PacedAudioThread() override { stopThread (-1); }

        static constexpr int blockSize = 64;
        static constexpr double sampleRate = 48000.0;

        /** Blocks played so far; the wall times of blocks [from, to). */
        int blocksPlayed() const noexcept { return played.load(); }
        std::vector<double> blockTimes (int from, int to) const
        {
            return { times.begin() + from, times.begin() + juce::jlimit (from, (int) times.size(), to) };
        }

    private:
        void run() override
        {
            const auto material = stereoNoise (blockSize * 64, 19);
            juce::AudioBuffer<float> block (2, blockSize);
            const auto period = blockSize / sampleRate;
            auto next = BenchClock::wallSeconds();

            while (! threadShouldExit() && times.size() < times.capacity())
            {
                copyBlock (material, (played.load() % 64) * blockSize, block);
                const auto start = BenchClock::wallSeconds();
                engine.process (block);
                times.push_back (1000.0 * (BenchClock::wallSeconds() - start));
                played.fetch_add (1);   // after the push: blockTimes reads no further

                next += period;

                while (BenchClock::wallSeconds() < next && ! threadShouldExit())
                    juce::Thread::yield();

                // A late block does not make the next ones come early.
                next = juce::jmax (next, BenchClock::wallSeconds() - period);
            }
        }

        OursEngine& engine;
        std::vector<double> times;
        std::atomic<int> played { 0 };
    };

    /** A 12-second 192 kHz own IR file loaded on microphone 1 while blocks
        play on another thread: the time from the request until the file is
        read, cut and prepared for 48 kHz (off the audio thread), the worst
        block meanwhile, and the costliest block after it (in real time the
        change worker builds the IR sum; the audio thread takes the request
        and swaps the change in) and the priming and crossfade after it. */
    void ownIRFileLoad()
    {
        constexpr double fileRate = 192000.0, fileSeconds = 12.0;
        const auto folder = juce::File::createTempFile ("cabsim-own-ir");
        const auto file = folder.getChildFile ("long-room-192k.wav");
        auto samples = decayingNoise ((int) (fileRate * fileSeconds), 23);

        if (! folder.createDirectory() || WavFileWriter::writeMono (file, samples, fileRate).failed())
        {
            std::printf ("  cannot write %s\n", file.getFullPathName().toRawUTF8());
            return;
        }

        OursEngine ours (PacedAudioThread::sampleRate, PacedAudioThread::blockSize, {}, true);
        ours.setWaitsForChanges (false);
        auto& processor = ours.getProcessor();
        PacedAudioThread audio (ours);
        audio.startThread (juce::Thread::Priority::highest);
        juce::Thread::sleep (300);   // the first blocks build the library's IR sum

        const auto firstBlock = audio.blocksPlayed();
        const auto requested = BenchClock::wallSeconds();
        processor.loadMicIRFile (1, file);
        const auto idle = processor.getMicIRFiles().waitUntilIdle (60000);
        const auto loadMs = 1000.0 * (BenchClock::wallSeconds() - requested);
        const auto loadedBlock = audio.blocksPlayed();

        // The audio thread takes the IR at its next block; the crossfade
        // (20 ms) follows.
        juce::Thread::sleep (200);
        const auto lastBlock = audio.blocksPlayed();
        audio.stopThread (-1);

        const auto duringLoad = audio.blockTimes (firstBlock, loadedBlock);
        auto after = audio.blockTimes (loadedBlock, lastBlock);
        const auto budget = 1000.0 * PacedAudioThread::blockSize / PacedAudioThread::sampleRate;
        const auto source = processor.getMicIRFiles().getSource (1);

        // The costliest block after the hand-over.
        std::vector<double> takingIn;

        if (! after.empty())
        {
            const auto costliest = std::max_element (after.begin(), after.end());
            takingIn.push_back (*costliest);
            after.erase (costliest);
        }

        std::printf ("  %s (%.0f s at %.0f kHz, %.1f MB, in the page cache): %s in %.0f ms off the audio thread (%s at %.1f s)\n",
                     file.getFileName().toRawUTF8(), fileSeconds, fileRate / 1000.0, (double) file.getSize() / 1.0e6,
                     idle ? "read and prepared" : "NOT finished", loadMs,
                     source != nullptr && source->wasCut ? "cut" : "not cut", source != nullptr ? source->getSeconds() : 0.0);
        std::printf ("  %-36s %7s %10s %10s %8s\n", "blocks (48 kHz, B = 64), wall time", "count", "worst ms", "median ms", "late");

        const std::pair<const char*, const std::vector<double>*> groups[] {
            { "while the file loads", &duringLoad },
            { "the costliest after it is read", &takingIn },
            { "the others, change and fade (200 ms)", &after },
        };

        for (const auto& [name, times] : groups)
        {
            const auto late = std::count_if (times->begin(), times->end(), [budget] (double t) { return t > budget; });
            std::printf ("  %-36s %7zu %10.3f %10.4f %8td\n", name, times->size(),
                         times->empty() ? 0.0 : *std::max_element (times->begin(), times->end()),
                         times->empty() ? 0.0 : median (*times), late);
        }

        std::printf ("  block budget %.3f ms (late: longer than that); %s plays on mic 1\n", budget,
                     processor.getPlayingFileName (1).isNotEmpty() ? "the file" : "NOT the file");

        folder.deleteRecursively();
    }
}

namespace
{
    /** The process's resident memory in bytes (Linux); -1 elsewhere. */
    double residentBytes()
    {
       #if JUCE_LINUX
        long pages = 0, resident = 0;

        if (auto* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = -1;

            std::fclose (f);
        }

        return resident < 0 ? -1.0 : (double) resident * (double) sysconf (_SC_PAGESIZE);
       #else
        return -1.0;
       #endif
    }

    /** Instances started one after another in this process, as a host opens
        a session: construct, prepare at 48 kHz for 256-sample blocks, play
        the first block (which loads both microphones and builds the IR sum).
        Wall time and the growth of resident memory for each, the instances
        kept alive; then each instance's convolver (IR sum spectra, input
        history, tail) for comparison. Must run first in the process, so that
        the first instance pays what a process pays once. */
    void startupTable()
    {
        constexpr int numInstances = 10;
        std::vector<std::unique_ptr<Speaker_QuillamoreCabsAudioProcessor>> instances;
        std::vector<double> ms, mb;
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;

        for (int i = 0; i < numInstances; ++i)
        {
            const auto memory0 = residentBytes();
            const auto wall0 = BenchClock::wallSeconds();

            instances.push_back (std::make_unique<Speaker_QuillamoreCabsAudioProcessor>());
            auto& p = *instances.back();
            p.setPlayConfigDetails (2, 2, 48000.0, 256);
            p.prepareToPlay (48000.0, 256);
            block.clear();
            p.processBlock (block, midi);
            p.waitForChange();   // the change worker's loads and build

            ms.push_back (1000.0 * (BenchClock::wallSeconds() - wall0));
            mb.push_back ((residentBytes() - memory0) / 1.0e6);
        }

        std::printf ("Start-up: instance made, prepared (48 kHz, B = 256) and its first block played, shipped library\n");
        std::printf ("%-10s %10s %12s\n", "instance", "wall ms", "memory MB");

        for (int i : { 0, 1, 2, numInstances - 1 })
            std::printf ("%-10d %10.1f %12.2f\n", i + 1, ms[(size_t) i], mb[(size_t) i]);

        std::vector<double> further (ms.begin() + 1, ms.end()), furtherMb (mb.begin() + 1, mb.end());
        std::printf ("%-10s %10.1f %12.2f\n", "2..10 med", median (further), median (furtherMb));
        std::printf ("memory: growth of resident memory (/proc/self/statm) across the instance's start-up.\n\n");
    }
}

int main (int argc, char** argv)
{
    // "--requests": only the request-block lines. "--grid": only the peer
    // grid (IR sums of 2048, 8192 and 24000 samples by blocks of 32 to 2048).
    // "--even": only the even-cost figures. "--startup": only the start-up table.
    const auto mode = argc > 1 ? juce::String (argv[1]) : juce::String();
    const auto onlyRequests = mode == "--requests";
    const auto onlyGrid = mode == "--grid";

    // "--grid --measured-plans" (before L and B): our transforms with measured plans.
    auto gridArgument = 2;
    const auto measuredPlans = onlyGrid && argc > 2 && juce::String (argv[2]) == "--measured-plans";
    gridArgument += measuredPlans ? 1 : 0;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    NullBuffer nullBuffer;
    auto* log = DiagnosticLog::redirect (&nullBuffer);

    if (mode == "--even")
    {
        evenCost();
        DiagnosticLog::redirect (log);
        return 0;
    }

    if (! onlyGrid)
        startupTable();

    if (mode == "--startup")
    {
        DiagnosticLog::redirect (log);
        return 0;
    }

    const auto shipped = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getSiblingFile ("IRs_QuillamoreCabs");

    for (auto rate : { "48000", "96000" })
    {
        if (! shipped.getChildFile (rate).isDirectory())
        {
            std::fprintf (stderr, "no IR library at %s\n", shipped.getChildFile (rate).getFullPathName().toRawUTF8());
            return 1;
        }
    }

    const auto temporary = juce::File::createTempFile ("cabsim-processor-bench");
    std::vector<Row> rows;

    // "--grid L B": one cell of the grid (for a profiler).
    std::vector<int> lengths = onlyGrid ? std::vector<int> (std::begin (gridLengths), std::end (gridLengths))
                                        : std::vector<int> { 2048, 4096, 8192, 24000 };
    std::vector<int> gridBlocks (std::begin (gridBlockSizes), std::end (gridBlockSizes));

    if (onlyGrid && argc > gridArgument + 1)
    {
        lengths = { juce::jlimit (1, 1 << 20, juce::String (argv[gridArgument]).getIntValue()) };
        gridBlocks = { juce::jlimit (1, 1 << 16, juce::String (argv[gridArgument + 1]).getIntValue()) };
    }

    if (measuredPlans)
        std::printf ("Our transforms of 256 to 16384 points planned with FFTW_MEASURE (%.1f s), the peers' with "
                     "FFTW_ESTIMATE\n\n", measureOurPlans());

    for (auto length : lengths)
    {
        // A folder per length: nothing read for one row can stand in for the next.
        const auto base = temporary.getChildFile (juce::String (length));

        if (! writeSyntheticLibrary (base, length))
        {
            std::fprintf (stderr, "cannot write IR files under %s\n", base.getFullPathName().toRawUTF8());
            return 1;
        }

        rows.push_back ({ "synthetic", 48000.0, base });
    }

    if (! onlyGrid)
    {
        rows.push_back ({ "library 48k", 48000.0, {} });
        rows.push_back ({ "library 96k", 96000.0, {} });
    }

    std::printf ("processBlock against zita-convolver 4 and juce::dsp::Convolution, stereo in and out\n");
    std::printf ("CPU ns per stereo frame (process CPU time, all threads), lower is better; median of %d repetitions\n\n",
                 repetitions);
    std::printf ("%-14s %6s %6s %5s %13s %13s %13s %13s %13s %10s %10s\n",
                 "IR sum", "rate", "L", "B", "ours", "convolver", "zita 1-level", "zita multi", "JUCE", "ours/best", "conv/best");

    const auto started = BenchClock::wallSeconds();

    for (const auto& row : rows)
    {
        if (onlyGrid)
            runRow (row, gridBlocks);
        else if (! onlyRequests)
            runRow (row, blockSizes);
    }

    temporary.deleteRecursively();

    std::printf ("\nours: the processor's processBlock; convolver: its PartitionedConvolver alone on the same IR,\n"
                 "prepared for the block size as the engine prepares it. best: the fastest of the three peers.\n");
    std::printf ("L: IR sum length given to the peers (ours without its trailing zeros). Each repetition plays "
                 "%.0f s of noise (again, until %.2f s of CPU are spent), or stops after %.1f s of CPU.\n",
                 secondsPerRepetition, minCpuSecondsPerRepetition, cpuSecondsPerRepetition);

    if (zitaAvailable())
        std::printf ("zita 1-level: minpart = maxpart = max (B, 64); zita multi: minpart = max (B, 64), maxpart = 8192.\n"
                     "Both: quantum = B, FFTW_ESTIMATE plans%s, worker threads SCHED_OTHER, process (sync).\n"
                     "* zita takes no partition below 64 samples: at B = 16 and 32 its first level runs on a worker\n"
                     "  thread and its output comes 2 * 64 - B samples late (112 at B = 16, 96 at B = 32); from\n"
                     "  B = 64 on it adds no latency.\n", measuredPlans ? "" : " (as ours)");
    else
        std::printf ("zita-convolver was not found when this bench was built.\n");

    std::printf ("Every output was checked against a direct convolution (first L + 2048 samples): largest deviation\n"
                 "%.1e of the reference's peak (%s)%s.\n",
                 worstDeviation, worstDeviationWhere.toRawUTF8(),
                 worstDeviation > checkTolerance ? "; ! marks engines beyond 1e-4" : "");

    if (onlyGrid)
    {
        std::printf ("\nTotal %.0f s.\n", BenchClock::wallSeconds() - started);
        DiagnosticLog::redirect (log);
        return 0;
    }

    std::printf ("\nBlocks that serve a microphone-1 change (load and rebuild), B = 64, shipped library:\n");
    for (auto realtime : { false, true })
        for (auto withTone : { false, true })
            for (auto rate : { 48000.0, 96000.0 })
                requestBlocks (rate, withTone, realtime);

    std::printf ("\nAn own IR file loaded on microphone 1 while blocks play on another thread, shipped library:\n");
    ownIRFileLoad();

    if (onlyRequests)
    {
        std::cout.rdbuf (log);
        return 0;
    }

    std::printf ("\nThe costliest block without a request, shipped library:\n");
    worstPlainBlock (48000.0);
    worstPlainBlock (96000.0);
    std::printf ("\n");
    evenCost();

    std::printf ("\nRebuild in a 1-sample block (prepared for 512), shipped library:\n");
    rebuildInOneSampleBlock();

    std::printf ("\nTotal %.0f s.\n", BenchClock::wallSeconds() - started);

    DiagnosticLog::redirect (log);
    return 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
