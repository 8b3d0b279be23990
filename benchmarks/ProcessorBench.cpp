// processor_bench: CPU cost of the processor's audio callback against the
// framework's own zero-latency convolution, on the same IR and material.
//
// For each block size B: a processor prepared at 48 kHz, stereo in and out,
// plays ten seconds of noise with an IR sum built from two 4096-sample IRs
// (written to a temporary IR library); then juce::dsp::Convolution, loaded
// with the same IR sum, plays the same noise. The table gives milliseconds of
// thread CPU time per second of audio and the ratio ours / framework.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <random>
#include <sstream>

#include "processor/PluginProcessor.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int irLength = 4096;
    constexpr int secondsOfAudio = 10;
    constexpr int numChannels = 2;

    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    }

    std::vector<float> decayingNoise (unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> ir (irLength);

        for (int i = 0; i < irLength; ++i)
            ir[(size_t) i] = dist (rng) * std::exp (-6.0f * (float) i / (float) irLength);

        return ir;
    }

    void writeWav (const juce::File& file, const std::vector<float>& samples)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto* stream = file.createOutputStream().release();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, sampleRate, 1, 32, {}, 0));

        if (writer == nullptr)
        {
            delete stream;
            return;
        }

        juce::AudioBuffer<float> buffer (1, (int) samples.size());
        buffer.copyFrom (0, 0, samples.data(), (int) samples.size());
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    /** The default mix: 0.75 of microphone 1 and 0.25 of microphone 2, each
        normalised to an absolute sum of 1, times the make-up gain of 6. */
    juce::AudioBuffer<float> irSumOf (const std::vector<float>& mic1, const std::vector<float>& mic2)
    {
        auto absSum = [] (const std::vector<float>& ir) { double s = 0; for (auto x : ir) s += std::abs (x); return s; };
        const auto s1 = absSum (mic1), s2 = absSum (mic2);

        juce::AudioBuffer<float> sum (1, irLength);
        for (int i = 0; i < irLength; ++i)
            sum.setSample (0, i, (float) (6.0 * (0.75 * mic1[(size_t) i] / s1 + 0.25 * mic2[(size_t) i] / s2)));

        return sum;
    }

    juce::AudioBuffer<float> material (int numSamples)
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-0.03f, 0.03f);
        juce::AudioBuffer<float> signal (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                signal.setSample (c, i, dist (rng));

        return signal;
    }

    /** Milliseconds of CPU per second of audio for playing `signal` through
        `processBlock` in blocks of blockSize. */
    template <typename ProcessFn>
    double measure (const juce::AudioBuffer<float>& signal, int blockSize, ProcessFn&& processBlock)
    {
        juce::AudioBuffer<float> block (numChannels, blockSize);
        const auto numBlocks = signal.getNumSamples() / blockSize;

        const auto start = threadCpuSeconds();

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int c = 0; c < numChannels; ++c)
                block.copyFrom (c, 0, signal, c, b * blockSize, blockSize);

            processBlock (block);
        }

        const auto elapsed = threadCpuSeconds() - start;
        const auto audioSeconds = (double) (numBlocks * blockSize) / sampleRate;
        return 1000.0 * elapsed / audioSeconds;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto mic1 = decayingNoise (1), mic2 = decayingNoise (2);

    auto base = juce::File::createTempFile ("cabsim-processor-bench");
    auto folder = base.getChildFile ("IRs_QuillamoreCabs").getChildFile ("48000");
    writeWav (folder.getChildFile ("030a-SM7-V30-4x12.wav"), mic1);
    writeWav (folder.getChildFile ("011d-SM57-G12T75-4x12.wav"), mic2);

    const auto signal = material ((int) sampleRate * secondsOfAudio);
    const auto irSum = irSumOf (mic1, mic2);

    std::printf ("processBlock, 48 kHz, stereo in/out, IR sum of two %d-sample IRs, %d s of audio per row\n", irLength, secondsOfAudio);
    std::printf ("CPU time in ms per second of audio (thread CPU time)\n\n");
    std::printf ("%8s %14s %14s %12s %10s\n", "B", "ours ms/s", "JUCE ms/s", "ours/JUCE", "ours N");

    for (int blockSize : { 32, 64, 128, 256, 512, 1024 })
    {
        Speaker_QuillamoreCabsAudioProcessor processor;
        processor.getEngine().setLibraryBaseDirectoryForTesting (base);
        processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);

        juce::MidiBuffer midi;
        {
            // Setup and the first callback (IR loads and the build) log; keep
            // the table clean.
            std::ostringstream sink;
            auto* previous = std::cout.rdbuf (sink.rdbuf());
            processor.prepareToPlay (sampleRate, blockSize);
            juce::AudioBuffer<float> first (numChannels, blockSize);
            first.clear();
            processor.processBlock (first, midi);
            std::cout.rdbuf (previous);
        }

        const auto ours = measure (signal, blockSize, [&] (juce::AudioBuffer<float>& block)
        {
            processor.processBlock (block, midi);
        });

        juce::dsp::Convolution convolution;
        convolution.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });
        juce::AudioBuffer<float> irCopy (irSum);
        convolution.loadImpulseResponse (std::move (irCopy), sampleRate,
                                         juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);

        // The IR is prepared on a background thread and swapped in by
        // process(); run silence until it is in place and its crossfade done.
        juce::AudioBuffer<float> silence (numChannels, blockSize);
        for (int tries = 0; convolution.getCurrentIRSize() != irLength && tries < 2000; ++tries)
        {
            silence.clear();
            juce::dsp::AudioBlock<float> audioBlock (silence);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
            juce::Thread::sleep (1);
        }

        for (int i = 0; i < (int) sampleRate / blockSize; ++i)
        {
            silence.clear();
            juce::dsp::AudioBlock<float> audioBlock (silence);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
        }

        if (convolution.getCurrentIRSize() != irLength)
            std::printf ("warning: the framework's convolution did not load the IR (size %d)\n", convolution.getCurrentIRSize());

        const auto framework = measure (signal, blockSize, [&] (juce::AudioBuffer<float>& block)
        {
            juce::dsp::AudioBlock<float> audioBlock (block);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
        });

        std::printf ("%8d %14.2f %14.2f %12.2f %10d\n", blockSize, ours, framework, ours / framework,
                     processor.getEngine().getIRSum().getNumSamples());
    }

    base.deleteRecursively();
    return 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
