// The ConvolutionEngine's IR-library operations: rate folder, file selection
// and loading. The engine's other members live in source/engine.

#include "engine/ConvolutionEngine.h"
#include "engine/DiagnosticLog.h"
#include "irlibrary/IRCatalogue.h"
#include "irlibrary/IRFileLoader.h"
#include "irlibrary/IRSelection.h"
#include "irlibrary/ModuleLocation.h"


void ConvolutionEngine::setIRFolder (double sampleRate)
{
    // The device starts a new stream: the next IR sum takes over at once.
    if (fadeLength > 0)
        stopFade();

    fadeFromHere = false;

    const auto baseDirectory = libraryBaseDirectory != juce::File()
                                 ? libraryBaseDirectory
                                 : ModuleLocation::currentModuleFile().getParentDirectory();

    // The platform's separator comes with the directory; the library's own
    // parts always use "/", which the framework's File accepts on every
    // platform.
    irFolder = baseDirectory.getFullPathName()
             + "/" + IRCatalogue::libraryFolderName + "/"
             + IRSelection::rateFolderName (sampleRate);

    DiagnosticLog::write (DiagnosticLog::Entry() << "\nSample Rate: " << sampleRate << "\n");
    DiagnosticLog::write (DiagnosticLog::Entry() << "\nLocation of IRs: " << irFolder << "\n");

    // A device rate without a folder of its own reads the 44100 files,
    // converted to its rate before they are normalised, so that the
    // cabinet's resonances stay at their frequencies.
    irConversion = IRSelection::rateConversionFor (sampleRate);

    // Every file of the folder is read here, not on the audio thread; a
    // load request then copies the buffer after checking the file's stamp.
    irFileCache.fill (irFolder, irConversion);
}

void ConvolutionEngine::loadMicIR (int micNumber, const MicChoices& choices)
{
    if (micNumber != 1 && micNumber != 2)
        return;

    irFileCache.load (irFolder, IRSelection::composeIRFileName (choices), micIRs[(size_t) (micNumber - 1)], irConversion);
}

juce::AudioBuffer<float> ConvolutionEngine::loadIRFile (const juce::String& path) const
{
    return IRFileLoader::loadIRFile (path);
}

void ConvolutionEngine::setLibraryBaseDirectoryForTesting (const juce::File& directory)
{
    libraryBaseDirectory = directory;
}
