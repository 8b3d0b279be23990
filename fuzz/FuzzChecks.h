#pragma once

// What one fuzz input must satisfy, shared by the libFuzzer targets (which
// abort on a broken promise) and the unit tests that replay the kept corpora
// (which report it). Each check returns an empty string when every promise
// holds, or what broke.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "irlibrary/IRFileLoader.h"
#include "irlibrary/OwnIRFile.h"
#include "common/ParameterTable.h"
#include "processor/PluginProcessor.h"

namespace FuzzChecks
{
    /** Two processors that live for a whole run: constructing one makes its
        tooltip window and its engine's FFT plans, far more work than any
        input. Message thread. */
    struct StateRoundTrip
    {
        Speaker_QuillamoreCabsAudioProcessor target;
        Speaker_QuillamoreCabsAudioProcessor copy;

        /** The target's parameter values after the last input. */
        std::array<float, ParameterTable::numParameters> lastValues {};
        bool checkedOnce = false;

        /** Restores `data` as a state block, then checks that saving is
            stable: once a restored state has been saved and read back, saving
            it again gives the same block. The round trip depends on nothing
            but the target's values, so an input that leaves them as the one
            before left them (most bad blocks change nothing) skips it. */
        juce::String check (const std::uint8_t* data, std::size_t size)
        {
            if (size > (std::size_t) std::numeric_limits<int>::max())
                return {};

            target.setStateInformation (data, (int) size);

            std::array<float, ParameterTable::numParameters> values;

            for (int i = 0; i < ParameterTable::numParameters; ++i)
                values[(size_t) i] = target.getParameter (i);

            if (checkedOnce && std::memcmp (values.data(), lastValues.data(), sizeof (values)) == 0)
                return {};

            lastValues = values;
            checkedOnce = true;

            juce::MemoryBlock first, second, third;
            target.getStateInformation (first);

            copy.setStateInformation (first.getData(), (int) first.getSize());
            copy.getStateInformation (second);

            copy.setStateInformation (second.getData(), (int) second.getSize());
            copy.getStateInformation (third);

            if (second != third)
                return "saving a restored state twice gives two different blocks";

            return {};
        }
    };

    /** What the loader promises for any file: 1 to maxChannels channels, at
        most maxFrames frames, finite samples, and channel 0 normalised (its
        absolute values add up to 1, or to less than 0.01 / 100 for a silent
        IR; the placeholder adds up to 0). */
    inline juce::String checkLoadedIR (const juce::AudioBuffer<float>& ir)
    {
        if (ir.getNumChannels() < 1 || ir.getNumChannels() > IRFileLoader::maxChannels)
            return "the IR has " + juce::String (ir.getNumChannels()) + " channels";

        if (ir.getNumSamples() < 0 || ir.getNumSamples() > IRFileLoader::maxFrames)
            return "the IR has " + juce::String (ir.getNumSamples()) + " frames";

        double sum = 0.0;

        for (int channel = 0; channel < ir.getNumChannels(); ++channel)
        {
            auto* samples = ir.getReadPointer (channel);

            for (int i = 0; i < ir.getNumSamples(); ++i)
            {
                if (! std::isfinite (samples[i]))
                    return "sample " + juce::String (i) + " of channel " + juce::String (channel) + " is not finite";

                if (channel == 0)
                    sum += std::abs ((double) samples[i]);
            }
        }

        // The loader sums in single precision: allow its rounding.
        const double tolerance = 1.0e-7 * (double) ir.getNumSamples() + 1.0e-6;

        if (sum > 1.0 + tolerance)
            return "channel 0 adds up to " + juce::String (sum, 9) + ", above 1";

        if (sum > IRFileLoader::silentSumThreshold / IRFileLoader::silentDivisor + tolerance
            && sum < 1.0 - tolerance)
            return "channel 0 adds up to " + juce::String (sum, 9) + ", neither 1 nor silent";

        return {};
    }

    /** Reads `file` as a microphone's own IR file and prepares it for a
        device rate: a file that is taken must give one channel of at most
        OwnIRFile::maxSourceFrames finite samples, not all zero, at a rate in
        range, and prepare to an IR whose channel 0 adds up to 1. */
    inline juce::String checkOwnIRFile (const juce::File& file)
    {
        const auto result = OwnIRFile::read (file);

        if (! result.ok())
            return result.problem.isEmpty() ? juce::String ("an own IR file was refused without a reason") : juce::String();

        if (const auto problem = OwnIRFile::checkSamples (result.source->sampleRate, result.source->samples); problem.isNotEmpty())
            return "an own IR file was taken although " + problem;

        juce::AudioBuffer<float> ir;

        if (! OwnIRFile::prepare (*result.source, 48000.0, ir))
            return {};

        double sum = 0.0;

        for (int i = 0; i < ir.getNumSamples(); ++i)
        {
            if (! std::isfinite (ir.getSample (0, i)))
                return "a prepared own IR holds a sample that is not finite";

            sum += std::abs ((double) ir.getSample (0, i));
        }

        if (std::abs (sum - 1.0) > 1.0e-3)
            return "a prepared own IR adds up to " + juce::String (sum, 9) + ", not 1";

        return {};
    }

    /** Writes `data` into `file` (replacing what it held) and loads it the
        way the engine loads an IR file, through IRFileLoader::loadIRFile. */
    inline juce::String checkIRFile (const juce::File& file, const std::uint8_t* data, std::size_t size)
    {
        {
            juce::FileOutputStream out (file);

            if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed()
                || ! out.write (data, size))
                return "cannot write " + file.getFullPathName();
        }

        if (const auto problem = checkLoadedIR (IRFileLoader::loadIRFile (file.getFullPathName())); problem.isNotEmpty())
            return problem;

        return checkOwnIRFile (file);
    }

    /** One file in a private folder for a whole run, deleted at exit: the
        targets that read their input from a file write it there. */
    struct ScratchFile
    {
        ScratchFile (const char* folderName, const char* fileName)
            : folder (folderName)
        {
            folder.getFile().createDirectory();
            file = folder.getFile().getChildFile (fileName);
        }

        ~ScratchFile() { folder.getFile().deleteRecursively(); }

        juce::TemporaryFile folder;
        juce::File file;
    };
}
