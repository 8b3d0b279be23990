#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "irlibrary/IRFileCache.h"
#include "irlibrary/IRFileLoader.h"
#include "irlibrary/IRSelection.h"

/** The microphone IRs of the library on disk: the rate folder for the
    device's sample rate, the conversion of its files to that rate, and the
    folder's files read ahead (IRFileCache), from which one microphone's
    choices load its IR.

    The engine holds one and forwards setIRFolder, loadMicIR and the test
    seams to it (ConvolutionEngine).

    Threads: setIRFolder runs off the audio thread (prepareToPlay); loadMicIR
    runs on the audio thread in the block that serves a load request. One
    thread at a time; no locks. Every operation allocates.
*/
class MicIRLibrary
{
public:
    /** Picks the rate folder for the device's sample rate, logs it, and reads
        and normalises all of the folder's IR files ahead. A rate without a
        folder of its own (88200, 192000, 22050 Hz ...) reads the 44100 files
        converted to its rate before they are normalised. */
    void setIRFolder (double sampleRate);

    /** Composes the IR file name for one microphone's choices and puts that
        file's IR into `destination` (the copy read ahead, unless the file
        changed on disk since). */
    void loadMicIR (const IRSelection::MicChoices& choices, juce::AudioBuffer<float>& destination);

    /** Reads one IR file and normalises it (IRFileLoader::loadIRFile). */
    static juce::AudioBuffer<float> loadIRFile (const juce::String& path);

    /** Test seam: the directory that holds "IRs_QuillamoreCabs/". Empty (the
        default): the directory of the running executable or plug-in. */
    void setLibraryBaseDirectoryForTesting (const juce::File& directory)   { libraryBaseDirectory = directory; }

    /** The rate folder, with a trailing slash; empty before setIRFolder. */
    const juce::String& getIRFolder() const noexcept                         { return irFolder; }

    /** Folder rate to device rate, when they differ. */
    const IRFileLoader::RateConversion& getIRRateConversion() const noexcept { return irConversion; }

private:
    juce::String irFolder;
    IRFileLoader::RateConversion irConversion;   // folder rate -> device rate, when they differ
    juce::File libraryBaseDirectory;             // empty: the executable's directory
    IRFileCache irFileCache;                     // the rate folder's files, read by setIRFolder
};
