// cabsim_factory_sounds: writes the factory sounds as state files.
//
//   cabsim_factory_sounds <sounds folder>
//
// One "<name>.state" per factory sound (FactorySounds), holding exactly what
// a fresh processor saves once the sound is loaded, so that the application's
// "Load a saved state...", a host and the renderer's --state all open it. The
// folder is written whole or not at all (writeWholeFolder).

#include "processor/FactorySounds.h"
#include "processor/PluginProcessor.h"
#include "WholeFolder.h"

#include <iostream>

namespace
{
    bool fail (const juce::String& message)
    {
        std::cerr << "cabsim_factory_sounds: " << message << std::endl;
        return false;
    }

    bool writeSounds (const juce::File& folder)
    {
        for (int i = 0; i < FactorySounds::count(); ++i)
        {
            Speaker_QuillamoreCabsAudioProcessor processor;
            processor.restoreSound (FactorySounds::make (i));

            juce::MemoryBlock state;
            processor.getStateInformation (state);
            const auto file = folder.getChildFile (FactorySounds::fileName (i));

            if (! file.replaceWithData (state.getData(), state.getSize()))
                return fail ("cannot write " + file.getFullPathName());
        }

        return true;
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: cabsim_factory_sounds <sounds folder>" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    if (! writeWholeFolder (target, writeSounds, [] (const juce::String& message) { fail (message); }))
        return 1;

    std::cout << "Factory sounds written: " << target.getFullPathName() << std::endl;
    return 0;
}
