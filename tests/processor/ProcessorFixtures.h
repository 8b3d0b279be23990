#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>
#include <vector>

#include "processor/PluginProcessor.h"
#include "WavFileWriter.h"
#include "support/StdoutCapture.h"

/** Helpers shared by the processor tests: a temporary IR library and a
    processor prepared on that library. */
namespace ProcessorFixtures
{
    /** The files the default choices load: microphone 1 is an SM7 on the V30
        at position 2 through the tube amp, microphone 2 an SM57 on the G12T75
        at position 2 through the transistor amp. */
    inline const char* const mic1DefaultFile = "030a-SM7-V30-4x12.wav";
    inline const char* const mic2DefaultFile = "011d-SM57-G12T75-4x12.wav";

    /** A folder that holds "IRs_QuillamoreCabs/<rate>/"; deleted with it. */
    class TemporaryLibrary
    {
    public:
        TemporaryLibrary()
            : base (juce::File::createTempFile ("cabsim-processor-ir-library"))
        {
            base.createDirectory();
        }

        ~TemporaryLibrary() { base.deleteRecursively(); }

        const juce::File& getBase() const noexcept { return base; }

        juce::File getRateFolder (const juce::String& rate) const
        {
            return base.getChildFile ("IRs_QuillamoreCabs").getChildFile (rate);
        }

        /** Writes a one-channel 32-bit float WAV file, so the samples read
            back exactly. */
        void writeIR (const juce::String& rate, const juce::String& fileName, const std::vector<float>& samples) const
        {
            const auto written = WavFileWriter::writeMono (getRateFolder (rate).getChildFile (fileName), samples, 48000.0);
            ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        }

        /** Writes both default files into every rate folder. */
        void writeDefaultIRs (const std::vector<float>& mic1, const std::vector<float>& mic2) const
        {
            for (auto rate : { "44100", "48000", "96000" })
            {
                writeIR (rate, mic1DefaultFile, mic1);
                writeIR (rate, mic2DefaultFile, mic2);
            }
        }

    private:
        juce::File base;
    };

    /** The log lines a missing IR file gives. */
    inline std::string missingIRLine (const TemporaryLibrary& library, const juce::String& rate, const juce::String& fileName)
    {
        // The engine composes the path with "/" after the base folder, whatever
        // the platform's own separator.
        return ("\nIR could not be loaded: " + library.getBase().getFullPathName() + "/IRs_QuillamoreCabs/"
                + rate + "/" + fileName + "\n").toStdString();
    }

    inline std::string rebuildLines (int numChannels)
    {
        return "\nnew IRsum was created\t\tChannels:\t1\n"
               "\nbuffer.getNumChannels():\t" + std::to_string (numChannels) + "\n\n";
    }

    /** Sets the bus layout and the rate and block size as a host does, then
        calls prepareToPlay. The log of the call is swallowed. The processor
        runs offline, as a render does: each change is made in the block that
        asks for it, so that the tests can say which block plays what (the
        real-time hand-over has tests of its own). */
    inline void prepare (Speaker_QuillamoreCabsAudioProcessor& processor, const TemporaryLibrary& library,
                         double sampleRate, int blockSize, int numInputs = 2, int numOutputs = 2)
    {
        TestSupport::StdoutCapture quiet;
        processor.setNonRealtime (true);
        processor.getEngine().setLibraryBaseDirectoryForTesting (library.getBase());
        processor.setPlayConfigDetails (numInputs, numOutputs, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** Runs one block; the log is swallowed. */
    inline void process (Speaker_QuillamoreCabsAudioProcessor& processor, juce::AudioBuffer<float>& block)
    {
        TestSupport::StdoutCapture quiet;
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

    /** A random IR of `length` samples that decays exponentially (by e^-4
        over its length); the same seed gives the same IR. */
    inline std::vector<float> decayingNoise (int length, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> ir ((size_t) length);

        for (size_t i = 0; i < ir.size(); ++i)
            ir[i] = dist (rng) * std::exp (-(float) i / (float) length * 4.0f);

        return ir;
    }

    /** An IR scaled so that its absolute values add up to 1. */
    inline std::vector<double> normalised (const std::vector<float>& ir)
    {
        double sum = 0.0;
        for (auto s : ir)
            sum += std::abs ((double) s);

        std::vector<double> result;
        for (auto s : ir)
            result.push_back ((double) s / sum);

        return result;
    }
}
