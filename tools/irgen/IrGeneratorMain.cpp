// cabsim_irgen: writes the synthetic IR library.
//
//   cabsim_irgen <library folder>
//
// The library is written whole into "<library folder>.partial" and renamed into
// place only when every file was written and read back, so a failed run never
// leaves a partial library behind; it exits non-zero with a message instead.

#include <juce_audio_formats/juce_audio_formats.h>

#include "CabinetModel.h"
#include "IrCatalogue.h"
#include "WavFileWriter.h"
#include "WholeFolder.h"

#include <iostream>

namespace
{
    // Returns false whatever the message, so a caller can report and give up in one statement, as
    // in "return fail (...)".
    bool fail (const juce::String& message)
    {
        std::cerr << "cabsim_irgen: " << message << std::endl;
        return false;
    }

    // Narrows the double samples to float, writes them as mono, then reopens the file to confirm
    // its format. The reader is destroyed on return, so no file stays open once its check is done.
    bool writeWav (const juce::File& file, const std::vector<double>& ir, double sampleRate)
    {
        const std::vector<float> samples (ir.begin(), ir.end());
        const auto written = WavFileWriter::writeMono (file, samples, sampleRate);

        if (written.failed())
            return fail (written.getErrorMessage());

        juce::AudioFormatManager formats;
        // Without this the manager knows no formats, createReaderFor would return null and every
        // file would count as unreadable.
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        // The null test must come first, since the others dereference the reader. The length must
        // match exactly: at 48000 Hz, for example, render gives 0.16 * 48000 = 7680 samples. Rates
        // are compared as whole Hz.
        if (reader == nullptr || reader->lengthInSamples != (juce::int64) samples.size()
             || reader->numChannels != 1 || (int) reader->sampleRate != (int) sampleRate)
            return fail ("written file does not read back: " + file.getFullPathName());

        return true;
    }

    juce::String readmeText()
    {
        return "Synthetic impulse responses of a closed-back 4x12 cabinet miked close.\n"
               "One folder per sample rate; every folder holds the same "
             + juce::String (IRCatalogue::numFiles()) + " files named\n"
               "<position number><a- tube | d- transistor><model>-<speaker>-4x12.wav.\n"
               "Any file may be replaced by a recorded IR of the same name (any WAV).\n"
               "A rebuild of the program after the generator changed rewrites this folder:\n"
               "keep a copy of your own files.\n";
    }

    // Stops at the first failure, which has already been reported by then, so the README is
    // reached only after every rate folder is filled.
    bool writeLibrary (const juce::File& folder)
    {
        for (const auto& [rate, name] : IRCatalogue::rateFolders)
        {
            const auto rateFolder = folder.getChildFile (name);

            if (! rateFolder.createDirectory())
                return fail ("cannot create " + rateFolder.getFullPathName());

            // Each rate is rendered afresh from the analogue model rather than resampled from
            // another rate's files.
            for (const auto& entry : irgen::allEntries())
                if (! writeWav (rateFolder.getChildFile (entry.fileName()),
                                irgen::cabinetModel::render (entry, (double) rate), (double) rate))
                    return false;
        }

        // written last: the build takes this file as the sign of a complete library
        if (! folder.getChildFile ("README.txt").replaceWithText (readmeText(), false, false, "\n"))
            return fail ("cannot write README.txt");

        return true;
    }

    bool generate (const juce::File& target)
    {
        // The lambda drops fail's return value; here only the message matters.
        return writeWholeFolder (target, writeLibrary, [] (const juce::String& message) { fail (message); });
    }
}

int main (int argc, char** argv)
{
    // argc counts the program name, so 2 means exactly one argument. Wrong usage exits with 2, a
    // failed run with 1.
    if (argc != 2)
    {
        std::cerr << "usage: cabsim_irgen <library folder>" << std::endl;
        return 2;
    }

    // A relative argument resolves against the working directory, while getChildFile takes an
    // absolute one as it stands.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    if (! generate (target))
        return 1;

    std::cout << "IR library written: " << target.getFullPathName() << std::endl;
    return 0;
}
