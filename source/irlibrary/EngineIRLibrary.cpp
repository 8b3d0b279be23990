// The ConvolutionEngine's IR-library operations, forwarded to its
// MicIRLibrary; the engine's other members live in source/engine, which
// includes nothing of the library.

#include "engine/ConvolutionEngine.h"
#include "irlibrary/MicIRLibrary.h"

MicIRLibrary* ConvolutionEngine::createLibrary()
{
    return new MicIRLibrary();
}

// Deletes what createLibrary made with new; both sit where MicIRLibrary's full definition is
// included, which delete needs to run its destructor.
void ConvolutionEngine::LibraryDeleter::operator() (MicIRLibrary* library) const noexcept
{
    delete library;
}

void ConvolutionEngine::setIRFolder (double sampleRate)
{
    startNewStream();
    library->setIRFolder (sampleRate);
}

void ConvolutionEngine::loadMicIR (int micNumber, const MicChoices& choices)
{
    // Any other number is ignored and both IR buffers stay as they were; microphone 2 loads into
    // micIRs[1].
    if (micNumber != 1 && micNumber != 2)
        return;

    loadLibraryIR (choices, micIRs[(size_t) (micNumber - 1)]);
}

void ConvolutionEngine::loadLibraryIR (const MicChoices& choices, juce::AudioBuffer<float>& destination)
{
    library->loadMicIR (choices, destination);
}

juce::AudioBuffer<float> ConvolutionEngine::loadIRFile (const juce::String& path) const
{
    // Called on the class, not on the library object, so the engine's own library instance plays
    // no part.
    return MicIRLibrary::loadIRFile (path);
}

void ConvolutionEngine::setLibraryBaseDirectoryForTesting (const juce::File& directory)
{
    library->setLibraryBaseDirectoryForTesting (directory);
}

const juce::String& ConvolutionEngine::getIRFolder() const noexcept
{
    // The caller gets a reference, not a copy, so it must not outlive the library.
    return library->getIRFolder();
}

const IRFileLoader::RateConversion& ConvolutionEngine::getIRRateConversion() const noexcept
{
    return library->getIRRateConversion();
}
