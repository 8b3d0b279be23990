#include "SoundSetup.h"

#include "irlibrary/OwnIRFile.h"
#include "processor/FactorySounds.h"
#include "processor/StateDocument.h"
#include "processor/StateFile.h"

namespace
{
    juce::File resolve (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }
}

namespace SoundSetup
{
    Outcome readStateFile (const RenderRequest& request, juce::MemoryBlock& state)
    {
        state.reset();

        if (request.stateFile.isEmpty())
            return {};

        const auto file = resolve (request.stateFile);
        auto contents = StateFile::read (file);

        switch (contents.outcome)
        {
            case StateFile::Outcome::missing:
            case StateFile::Outcome::folder:
                return { Problem::unreadableFile, "cannot read the state file " + file.getFullPathName()
                                                    + (contents.outcome == StateFile::Outcome::folder ? ": it is a folder" : ": no such file") };

            case StateFile::Outcome::cannotOpen:
                return { Problem::unreadableFile, "cannot read the state file " + file.getFullPathName() + ": " + contents.error };

            case StateFile::Outcome::read:
                break;

            // Too large, or cut short while read: refused whole, as a state that
            // does not decode.
            case StateFile::Outcome::tooLarge:
            case StateFile::Outcome::cannotRead:
                return { Problem::badState, "the state file " + file.getFullPathName() + " does not decode as a saved state" };
        }

        state = std::move (contents.bytes);

        // A state file holds the state block and nothing else; an empty one
        // holds none.
        if (state.isEmpty())
            return { Problem::badState, "the state file " + file.getFullPathName() + " does not decode as a saved state" };

        return checkState (state, "the state file " + file.getFullPathName());
    }

    Outcome checkState (const juce::MemoryBlock& state, const juce::String& what)
    {
        if (state.isEmpty())
            return {};

        // One cut short is refused whole: what is left of it would play a
        // sound made of part of the state and the defaults.
        const auto refusal = StateDocument::decodeBlock (state.getData(), (int) state.getSize()).refusal;

        if (refusal == StateDocument::Refusal::cutShort)
            return { Problem::badState, what + " is damaged: it ends before the saved state it holds does (it was cut short)" };

        if (refusal != StateDocument::Refusal::none)
            return { Problem::badState, what + " does not decode as a saved state" };

        return {};
    }

    Outcome make (const RenderRequest& request, const juce::MemoryBlock& state, OfflineRenderer::SoundSetup& setup)
    {
        // Each gives a whole sound; the command line refuses both together,
        // a front end with a state of its own meets it here.
        if (! state.isEmpty() && request.factorySound >= 0)
            return { Problem::badChoice, "--state and --sound each give a whole sound: give one of them" };

        for (const auto& path : request.irFiles())
        {
            const auto file = resolve (path);

            if (const auto read = OwnIRFile::read (file); ! read.ok())
                return { Problem::unreadableFile, "cannot read the IR file " + file.getFullPathName() + ": " + read.problem };
        }

        setup = [state, sound = request.factorySound, before = request.beforeState,
                 after = request.afterState] (Speaker_QuillamoreCabsAudioProcessor& processor)
        {
            auto applied = SoundChoices::apply (before, processor);

            if (applied.failed())
                return applied;

            // The processor's own restore: the next block after it loads what
            // the state names. A factory sound is restored as the editor's
            // sound menu loads it.
            if (! state.isEmpty())
                processor.setStateInformation (state.getData(), (int) state.getSize());
            else if (sound >= 0)
                processor.restoreSound (FactorySounds::make (sound));

            return SoundChoices::apply (after, processor);
        };

        // The choices are checked once, before any file is written.
        Speaker_QuillamoreCabsAudioProcessor trial;
        const auto applied = setup (trial);

        if (applied.failed())
            return { Problem::badChoice, applied.getErrorMessage() };

        return {};
    }
}
