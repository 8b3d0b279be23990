#include "irlibrary/MicIRLibrary.h"

#include "engine/DiagnosticLog.h"
#include "irlibrary/IRCatalogue.h"
#include "irlibrary/ModuleLocation.h"

void MicIRLibrary::setIRFolder (double sampleRate)
{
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

void MicIRLibrary::loadMicIR (const IRSelection::MicChoices& choices, juce::AudioBuffer<float>& destination)
{
    irFileCache.load (irFolder, IRSelection::composeIRFileName (choices), destination, irConversion);
}

juce::AudioBuffer<float> MicIRLibrary::loadIRFile (const juce::String& path)
{
    return IRFileLoader::loadIRFile (path);
}
