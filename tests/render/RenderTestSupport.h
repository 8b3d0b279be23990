#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>
#include <vector>

#include "WavFileWriter.h"
#include "common/ParameterTable.h"
#include "processor/PluginProcessor.h"
#include "support/StdoutCapture.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

/** Helpers of the renderer's tests: running the built program, temporary
    folders, WAV files in and out, and the processor played block by block
    as the application plays it. */
namespace RenderTestSupport
{
    using TestSupport::TempFolder;

    /** What a run of the program gave. */
    struct Run
    {
        int exitCode = -1;
        juce::String output;   // standard output or standard error, as asked
    };

    /** Runs a command (the program and its arguments), capturing the streams
        asked for (juce::ChildProcess's flags). */
    inline Run runCommand (const juce::StringArray& command, int streams, int timeoutMs = 120000)
    {
        juce::ChildProcess process;
        Run run;

        if (! process.start (command, streams))
            return run;

        run.output = process.readAllProcessOutput();

        if (process.waitForProcessToFinish (timeoutMs))
            run.exitCode = (int) process.getExitCode();
        else
            process.kill();

        // The framework's Windows reader stops when the pipe looks empty and
        // the child has ended, which can happen just before the child's last
        // bytes show in the pipe (seen under Wine): whatever is left is read
        // once the child has surely ended.
        run.output += process.readAllProcessOutput();

        return run;
    }

    /** Runs a program with the arguments, capturing the streams asked for
        (juce::ChildProcess's flags). */
    inline Run runProgram (const juce::String& program, const juce::StringArray& arguments, int streams)
    {
        juce::StringArray command { program };
        command.addArray (arguments);
        return runCommand (command, streams);
    }

    /** Runs the built Speaker_QuillamoreCabs-render (beside the IR library)
        with the arguments, capturing standard output, or standard error
        when `errorStream` is true (the other stream is discarded). */
    inline Run runTool (const juce::StringArray& arguments, bool errorStream = false)
    {
        return runProgram (CABSIM_RENDER_PATH, arguments,
                           errorStream ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut);
    }

    /** Runs the renderer with standard output and standard error together,
        killed after timeoutMs. On every platform. */
    inline Run runToolWithBothStreams (const juce::StringArray& arguments, int timeoutMs = 120000)
    {
        juce::StringArray command { CABSIM_RENDER_PATH };
        command.addArray (arguments);
        return runCommand (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, timeoutMs);
    }

    /** Runs the renderer through the POSIX shell: `prelude` (shell commands,
        such as a ulimit) runs first, then the renderer with the arguments
        takes the shell's place. Captures standard output and standard
        error together. Not on Windows. */
    inline Run runToolAfter (const juce::String& prelude, const juce::StringArray& arguments, int timeoutMs = 120000)
    {
        juce::StringArray command { "/bin/sh", "-c", prelude + " && exec \"$0\" \"$@\"", CABSIM_RENDER_PATH };
        command.addArray (arguments);
        return runCommand (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, timeoutMs);
    }

    /** Every name in the folder and below with each file's bytes: what a
        refused run must leave as it was. */
    inline juce::StringArray snapshot (const TempFolder& folder)
    {
        auto entries = folder.names();

        for (auto& name : entries)
        {
            juce::MemoryBlock bytes;

            if (folder[name].existsAsFile() && folder[name].loadFileAsData (bytes))
                name << " " << bytes.toBase64Encoding();
        }

        return entries;
    }

   #if JUCE_LINUX
    namespace Unprivileged = TestSupport::Unprivileged;

    /** runTool as Unprivileged::user(), with `groups` as its supplementary
        groups. As root the renderer runs as "nobody" from a copy beside a
        copy of the IR library, in a folder that user may enter: the build
        folder may lie where it may not (a clone under /root). */
    inline Run runToolAsUser (const juce::StringArray& arguments, bool errorStream = false,
                              const juce::Array<gid_t>& groups = {})
    {
        juce::String program (CABSIM_RENDER_PATH);

        if (Unprivileged::isRoot())
        {
            static const TempFolder copies;
            const juce::File built (program);
            const auto copy = copies[built.getFileName()];

            if (! copy.existsAsFile())
            {
                const auto library = built.getSiblingFile ("IRs_QuillamoreCabs");
                EXPECT_TRUE (library.copyDirectoryTo (copies["IRs_QuillamoreCabs"]));
                EXPECT_TRUE (built.copyFileTo (copy));
                EXPECT_EQ (chmod (copy.getFullPathName().toRawUTF8(), 0755), 0);
                EXPECT_EQ (chmod (copies.folder.getFullPathName().toRawUTF8(), 0755), 0);
            }

            program = copy.getFullPathName();
        }

        auto command = Unprivileged::command (program, groups);
        command.addArray (arguments);
        return runCommand (command, errorStream ? juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut);
    }
   #endif

    struct Audio
    {
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        bool isFloat = false;
        juce::AudioBuffer<float> samples;
    };

    /** Reads a whole audio file, of whatever format its content is (not its
        name); an empty buffer when it cannot. */
    inline Audio readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::FileInputStream> (file)));
        Audio audio;

        if (reader == nullptr)
            return audio;

        audio.sampleRate = reader->sampleRate;
        audio.bitsPerSample = (int) reader->bitsPerSample;
        audio.isFloat = reader->usesFloatingPointData;
        audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        return audio;
    }

    /** Noise of the given amplitude, a different sequence per channel. */
    inline juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, dist (rng));

        return buffer;
    }

    /** Parameter values by identifier, as the editor writes them. */
    using Choices = std::vector<std::pair<ParameterTable::Index, float>>;

    /** What the processor gives for `input`, played as the application
        plays it: the layout, rate and block size set, prepareToPlay, then
        blocks of `blockSize` in place, silence after the input's end, for
        `length` samples in all. Offline, as the renderer plays it: each
        change is heard from the block that asks for it. */
    inline juce::AudioBuffer<float> playThroughProcessor (const juce::AudioBuffer<float>& input, double sampleRate,
                                                         int blockSize, const Choices& choices, int length,
                                                         juce::String* irFolder = nullptr,
                                                         std::vector<int>* silencedBlocks = nullptr,
                                                         int* irSumLength = nullptr)
    {
        TestSupport::StdoutCapture quiet;
        Speaker_QuillamoreCabsAudioProcessor processor;

        for (auto& [index, value] : choices)
            processor.setParameter (index, value);

        const auto numChannels = input.getNumChannels();
        processor.setNonRealtime (true);
        processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> output (numChannels, length);
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0, index = 0; start < length; start += blockSize, ++index)
        {
            block.clear();

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < blockSize && start + i < input.getNumSamples(); ++i)
                    block.setSample (c, i, input.getSample (c, start + i));

            processor.processBlock (block, midi);

            if (silencedBlocks != nullptr && processor.getParameter (ParameterTable::has_clipped) == 1.0f)
                silencedBlocks->push_back (index);

            if (start == 0 && irSumLength != nullptr)
            {
                const auto& sum = processor.getEngine().getIRSum();
                auto n = sum.getNumSamples();

                while (n > 0 && sum.getSample (0, n - 1) == 0.0f)
                    --n;

                *irSumLength = n;
            }

            for (int c = 0; c < numChannels; ++c)
                output.copyFrom (c, start, block, c, 0, juce::jmin (blockSize, length - start));
        }

        if (irFolder != nullptr)
            *irFolder = processor.getEngine().getIRFolder();

        return output;
    }

    /** The length of the IR sum the processor builds for the sound, up to
        its last non-zero sample. */
    inline int irSumLength (int numChannels, double sampleRate, int blockSize, const Choices& choices)
    {
        juce::AudioBuffer<float> silence (numChannels, 1);
        silence.clear();
        int length = 0;
        playThroughProcessor (silence, sampleRate, blockSize, choices, 1, nullptr, nullptr, &length);
        return length;
    }

    /** The library beside the test program (and beside the renderer). */
    inline juce::File libraryFolder()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getChildFile ("IRs_QuillamoreCabs");
    }

    /** The largest difference between two channels, the shorter one taken
        as continuing with zeros. */
    inline double maxDifference (const float* a, int lengthA, const std::vector<double>& b)
    {
        double worst = 0.0;
        const auto length = juce::jmax ((size_t) lengthA, b.size());

        for (size_t i = 0; i < length; ++i)
        {
            const auto x = i < (size_t) lengthA ? (double) a[i] : 0.0;
            const auto y = i < b.size() ? b[i] : 0.0;
            worst = juce::jmax (worst, std::abs (x - y));
        }

        return worst;
    }
}
