// libFuzzer target: any bytes as the application's settings file, read the
// way the application reads it at start: the file opened as its settings
// (the framework's properties file), the window placement, the saved state
// and the audio device setup decoded from it, and the text that writing it
// back would give.
//
// "No crash, no sanitizer report, no hang" is the whole check.

#include <juce_events/juce_events.h>

#include <cstdint>

#include "FuzzChecks.h"
#include "standalone/StandaloneSettings.h"

namespace
{
    struct Scratch
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        FuzzChecks::ScratchFile settings { "cabsim-settings-fuzz", "settings.xml" };
    };

    Scratch& getScratch()
    {
        static auto* scratch = new Scratch();   // lives for the whole run
        return *scratch;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& scratch = getScratch().settings;

    if (! scratch.file.replaceWithData (data, size))
        return 0;

    auto options = StandaloneSettings::makeOptions ("fuzz");
    options.doNotSave = true;

    if (StandaloneSettings::setAsideIfNotSettings (scratch.file).outcome != StandaloneSettings::SetAside::Outcome::kept)
    {
        scratch.file.getSiblingFile ("settings.xml.damaged").deleteFile();
        return 0;
    }

    auto settings = std::make_unique<StandaloneSettings::SettingsFile> (scratch.file, options);

    StandaloneSettings::readPlacement (settings.get());

    juce::MemoryBlock state;
    StandaloneSettings::decodeFilterState (settings->getValue (StandaloneSettings::filterStateKey), state);
    StandaloneSettings::readAudioSetup (*settings);
    settings->getValue (StandaloneSettings::lastStateFileKey);
    StandaloneSettings::settingsText (*settings);

    return 0;
}
