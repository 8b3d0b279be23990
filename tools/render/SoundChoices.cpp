/*
 * Turns sound choices given as names and values into processor parameters, and turns the
 * processor's state back into text for people. The processor holds the only working state: each
 * step for a microphone writes parameters, and later steps read the selection back from it. That
 * is why a model is set before its speaker, and a speaker before its position. Names and positions
 * are checked against the library tables, which also supply the lists in the error messages and
 * the help text. Tone controls are handled by row number, so the arrays of tone texts here must
 * all keep the order of the parameter table's tone rows.
 */
#include "SoundChoices.h"

#include "irlibrary/IRSelection.h"
#include "processor/FactorySounds.h"
#include "common/ToneControls.h"
#include "common/ParameterTable.h"

#include <algorithm>
#include <cmath>

namespace SoundChoices
{
    namespace
    {
        using IRSelection::ModelRow;
        using IRSelection::SpeakerRow;

        // Gives the spelling used for matching, messages and listings alike, so a name printed by
        // the listing is one that findModel accepts.
        juce::String nameOf (const ModelRow& model)
        {
            return model.model;
        }

        // A row holds the catalogue's speaker value rather than text, so the wording comes from
        // the catalogue, as it does in speakerNames.
        juce::String nameOf (const SpeakerRow& speaker)
        {
            return IRCatalogue::speakerName (speaker.speaker);
        }

        /** The library's models, ordered as the editor shows them (by their
            model flag's place in the parameter table). */
        std::vector<const ModelRow*> modelsInEditorOrder()
        {
            std::vector<const ModelRow*> result;

            for (auto& model : IRSelection::models)
                result.push_back (&model);

            // Pointers are sorted, not rows, so the library table keeps its own order and the
            // results still point into it.
            std::sort (result.begin(), result.end(),
                       [] (auto* a, auto* b) { return a->modelFlag < b->modelFlag; });
            return result;
        }

        // Ignores case and returns a pointer into the library table, or null when no name matches.
        // applyMic relies on that address to recognise the chosen row.
        const ModelRow* findModel (const juce::String& name)
        {
            for (auto& model : IRSelection::models)
                if (nameOf (model).equalsIgnoreCase (name))
                    return &model;

            return nullptr;
        }

        // Points at the two speaker rows inside the given model, so the pointers are valid as long
        // as the model is, and two calls for one model give equal addresses. A row may be one the
        // library has no recordings for; callers filter with isOffered.
        std::array<const SpeakerRow*, 2> speakersOf (const ModelRow& model)
        {
            return { &model.v30, &model.g12t75 };
        }

        bool isOffered (const SpeakerRow& speaker) noexcept
        {
            return speaker.numPositions > 0;
        }

        // Positions count from 0, so a speaker with 3 positions gives "0-2" and one with a single
        // position gives "0".
        juce::String positionsText (const SpeakerRow& speaker)
        {
            return speaker.numPositions == 1 ? juce::String ("0")
                                             : "0-" + juce::String (speaker.numPositions - 1);
        }

        juce::String speakersOffered (const ModelRow& model)
        {
            juce::StringArray names;

            for (auto* speaker : speakersOf (model))
                if (isOffered (*speaker))
                    names.add (nameOf (*speaker));

            return names.joinIntoString (", ");
        }

        // A choice is an offset within one microphone's block of parameters, so the same table
        // rows serve both microphones. Callers must first rule out noChoice where a row may hold
        // it, as it stands for no parameter.
        int parameterIndex (int micNumber, IRSelection::ChoiceIndex choice) noexcept
        {
            return ParameterTable::firstChoiceIndex (micNumber) + choice;
        }

        // Reads the processor's choices afresh on each call, so the result includes whatever
        // applyMic has just set.
        IRSelection::Recording recordingOf (Speaker_QuillamoreCabsAudioProcessor& processor, int micNumber)
        {
            return IRSelection::selectRecording (processor.readMicChoices (micNumber));
        }

        juce::String micLabel (int micNumber)
        {
            return "mic" + juce::String (micNumber);
        }

        // Applies only the settings that are present, in an order that matters: model, then
        // speaker, then position, each checked against the selection left by the one before. It
        // stops at the first failure, and parameters set before that point keep their new values.
        juce::Result applyMic (int micNumber, const MicSettings& settings, Speaker_QuillamoreCabsAudioProcessor& processor)
        {
            using namespace ParameterTable;
            // Only the on and solo switches use this offset; the library choices find their
            // microphone through parameterIndex.
            const auto offset = micNumber == 1 ? 0 : mic2Offset;
            const auto label = micLabel (micNumber);

            if (settings.active.has_value())
                processor.setParameter (mic1_is_activated + offset, *settings.active ? 1.0f : 0.0f);

            if (settings.solo.has_value())
                processor.setParameter (solo1_is_selected + offset, *settings.solo ? 1.0f : 0.0f);

            if (settings.model.has_value())
            {
                const auto* chosen = findModel (*settings.model);

                // Checked before any flag is written, so an unknown name leaves the current model
                // selected.
                if (chosen == nullptr)
                    return juce::Result::fail ("unknown " + label + " model \"" + *settings.model
                                               + "\"; the library offers " + modelNames().joinIntoString (", "));

                // Writes every model's flag, not just the chosen one, so that exactly one is left
                // on. Comparing addresses works because findModel points into this same table.
                for (auto& model : IRSelection::models)
                    processor.setParameter (parameterIndex (micNumber, model.modelFlag), &model == chosen ? 1.0f : 0.0f);
            }

            if (settings.speaker.has_value())
            {
                // Read after the model step, so a speaker given together with a new model is
                // checked against the new model, and one given alone against the model already
                // selected.
                const auto selection = recordingOf (processor, micNumber);

                if (selection.model == nullptr)
                    return juce::Result::fail (label + " has no model to put on a speaker; choose one with --" + label);

                const SpeakerRow* chosen = nullptr;

                // A speaker the library knows but has no recordings of for this model is passed
                // over, and so gets the same error as a misspelt name.
                for (auto* speaker : speakersOf (*selection.model))
                    if (isOffered (*speaker) && nameOf (*speaker).equalsIgnoreCase (*settings.speaker))
                        chosen = speaker;

                if (chosen == nullptr)
                    return juce::Result::fail ("the library has no " + nameOf (*selection.model) + " on \""
                                               + *settings.speaker + "\" (" + label + "); it offers "
                                               + nameOf (*selection.model) + " on " + speakersOffered (*selection.model));

                // Turns one speaker flag on and the model's other one off. A row without a flag
                // has no parameter to write, and using noChoice as an offset would address
                // something else.
                for (auto* speaker : speakersOf (*selection.model))
                    if (speaker->speakerFlag != IRSelection::noChoice)
                        processor.setParameter (parameterIndex (micNumber, speaker->speakerFlag), speaker == chosen ? 1.0f : 0.0f);
            }

            if (settings.position.has_value())
            {
                // Read again because the speaker step may have changed the selection, and the
                // number of positions belongs to the speaker row.
                const auto selection = recordingOf (processor, micNumber);

                if (selection.speaker == nullptr)
                    return juce::Result::fail (label + " has no model and speaker to take a position; choose them with --"
                                               + label + " and --speaker" + juce::String (micNumber));

                const auto& speaker = *selection.speaker;
                const auto position = *settings.position;

                // The count itself is already out of range: with 4 positions, 3 is accepted and 4
                // is refused.
                if (position < 0 || position >= speaker.numPositions)
                    return juce::Result::fail ("the library has no position " + juce::String (position) + " for "
                                               + nameOf (*selection.model) + " on " + nameOf (speaker) + " (" + label
                                               + "); it offers " + positionsText (speaker));

                // A row with no position parameter still has its range checked above, but there is
                // nothing to set. The parameter takes the plain position number, not a fraction of
                // the range.
                if (speaker.positionValue != IRSelection::noChoice)
                    processor.setParameter (parameterIndex (micNumber, speaker.positionValue), (float) position);
            }

            if (settings.tube.has_value())
            {
                // Tube and transistor are two separate flags, so both are written, with opposite
                // values, to keep one and only one on.
                processor.setParameter (parameterIndex (micNumber, IRSelection::tubeFlag), *settings.tube ? 1.0f : 0.0f);
                processor.setParameter (parameterIndex (micNumber, IRSelection::transistorFlag), *settings.tube ? 0.0f : 1.0f);
            }

            if (settings.irFile.has_value())
            {
                // An option that is present but empty means "stop using the file": the switch is
                // turned off and the library choices apply again. An absent option leaves the
                // switch alone.
                if (settings.irFile->isEmpty())
                {
                    processor.setParameter (usesIRFileIndex (micNumber), 0.0f);
                }
                else
                {
                    // Switches the microphone to the file once it is read.
                    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*settings.irFile);
                    // A relative path is taken from the working directory, while an absolute one
                    // is used as it is. The call returns a problem text, and an empty one means
                    // success.
                    const auto problem = processor.loadMicIRFileNow (micNumber, file);

                    if (problem.isNotEmpty())
                        return juce::Result::fail ("cannot use the IR file " + file.getFullPathName() + " for "
                                                   + label + ": " + problem);
                }
            }

            return juce::Result::ok();
        }

        // Rounds to two decimals, then drops trailing zeros and a bare point: 2.5 becomes "2.50"
        // and then "2.5", while 10 becomes "10.00", "10." and "10". Zeros go first, and they stop
        // at the point, so the zero of "10" survives.
        juce::String formatValue (float value)
        {
            return juce::String (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        }

        /** "my-cab.wav (file, 44100 Hz, left of 2 channels, cut at 10.0 s)". */
        juce::String describeFile (const MicIRFiles::Status& status)
        {
            // The caller must have checked that the source is not null, as describe does.
            const auto& source = *status.source;
            juce::StringArray details;
            details.add (status.sessionCopy ? "file gone, the session's copy plays" : "file");
            details.add (juce::String ((juce::int64) std::llround (source.sampleRate)) + " Hz");

            if (source.fileChannels > 1)
                details.add ("left of " + juce::String (source.fileChannels) + " channels");

            if (source.wasCut)
                details.add ("cut at " + juce::String (source.getSeconds(), 1) + " s");

            return source.getFileName() + " (" + details.joinIntoString (", ") + ")";
        }
    }

    // Entry i names the option for parameter firstToneIndex + i and for Settings::tone[i]. A new
    // tone row needs an entry here and in the arrays in describe and listText, at the same place;
    // a missing last entry would compile as a null pointer.
    const char* const toneOptions[ParameterTable::numToneRows] {
        "--output-level", "--low-cut", "--high-cut", "--mic2-polarity", "--mic2-delay", "--mic1-delay"
    };

    // Tests whether each value is present, not what it is, so position 0, a switch set to off or
    // an empty IR file name all count as settings.
    bool Settings::isEmpty() const noexcept
    {
        for (auto& mic : mics)
            if (mic.model || mic.speaker || mic.position || mic.tube || mic.active || mic.solo || mic.irFile)
                return false;

        for (auto& value : tone)
            if (value.has_value())
                return false;

        return ! balance.has_value() && ! eco.has_value();
    }

    juce::StringArray modelNames()
    {
        juce::StringArray names;

        for (auto* model : modelsInEditorOrder())
            names.add (nameOf (*model));

        return names;
    }

    // Gives the library's own spelling for a name typed in any case, or an empty string when there
    // is no such model.
    juce::String canonicalModelName (const juce::String& name)
    {
        auto* model = findModel (name);
        return model != nullptr ? nameOf (*model) : juce::String();
    }

    // Lists every speaker in the catalogue, whatever the model; whether a given model was recorded
    // on one is decided only in applyMic.
    juce::StringArray speakerNames()
    {
        juce::StringArray names;

        for (auto speaker : IRCatalogue::speakers)
            names.add (IRCatalogue::speakerName (speaker));

        return names;
    }

    juce::String canonicalSpeakerName (const juce::String& name)
    {
        // The temporary list lives until the loop ends, and the match is returned as a copy, so no
        // reference outlives it.
        for (auto& speaker : speakerNames())
            if (speaker.equalsIgnoreCase (name))
                return speaker;

        return {};
    }

    // Handles microphone 1 fully before microphone 2, then the settings they share. A failure on
    // either microphone returns at once, so balance, eco and tone are then not applied, while what
    // was set earlier remains.
    juce::Result apply (const Settings& settings, Speaker_QuillamoreCabsAudioProcessor& processor)
    {
        for (int micNumber : { 1, 2 })
        {
            const auto applied = applyMic (micNumber, settings.mics[(size_t) (micNumber - 1)], processor);

            if (applied.failed())
                return applied;
        }

        if (settings.balance.has_value())
            processor.setParameter (ParameterTable::balance, *settings.balance);

        if (settings.eco.has_value())
            processor.setParameter (ParameterTable::eco_mode, *settings.eco ? 1.0f : 0.0f);

        // Values are passed on in the control's own units, as describe and listText print them; no
        // range is checked here.
        for (int i = 0; i < ParameterTable::numToneRows; ++i)
            if (settings.tone[(size_t) i].has_value())
                processor.setParameter (ParameterTable::firstToneIndex + i, *settings.tone[(size_t) i]);

        return juce::Result::ok();
    }

    // Reads the processor rather than a Settings, so the text also covers what was never given as
    // an option, such as the defaults or a restored state.
    juce::String describe (Speaker_QuillamoreCabsAudioProcessor& processor)
    {
        using namespace ParameterTable;
        juce::StringArray parts;

        for (int micNumber : { 1, 2 })
        {
            const auto offset = micNumber == 1 ? 0 : mic2Offset;
            const auto selection = recordingOf (processor, micNumber);
            auto text = micLabel (micNumber);

            // Only a value of exactly 1 counts as on. A microphone that is off gets just that
            // word, and its selection and solo are left out.
            if (processor.getParameter (mic1_is_activated + offset) != 1.0f)
            {
                parts.add (text + " off");
                continue;
            }

            // The file is named only when it has been loaded and the processor reports it as
            // playing; a file that is loaded but switched off falls through to the library
            // selection.
            if (const auto status = processor.getMicIRFiles().getStatus (micNumber);
                status.source != nullptr && processor.getPlayingFileName (micNumber).isNotEmpty())
            {
                text << " " << describeFile (status);
            }
            else if (selection.isComplete())
            {
                const auto tube = selection.amp == IRCatalogue::PowerAmp::tube;
                text << " " << nameOf (*selection.model) << " " << nameOf (*selection.speaker)
                     << " position " << selection.position << (tube ? " tube" : " transistor");
            }
            else
            {
                // The choices do not add up to a recording, so the file name they lead to is shown
                // instead of a model and speaker, which may be null here.
                text << " (no library file: \"" << IRSelection::fileNameOf (selection) << "\")";
            }

            if (processor.getParameter (solo1_is_selected + offset) != 0.0f)
                text << " solo";

            parts.add (text);
        }

        parts.add ("balance " + formatValue (processor.getParameter (ParameterTable::balance)));

        if (processor.getParameter (ParameterTable::eco_mode) == 1.0f)
            parts.add ("eco");

        // The tone controls that are not at their defaults.
        const char* const toneWords[ParameterTable::numToneRows] { "output level", "low cut", "high cut", "mic2 polarity inverted", "mic2 delay", "mic1 delay" };

        for (int i = 0; i < ParameterTable::numToneRows; ++i)
        {
            const auto index = ParameterTable::firstToneIndex + i;
            const auto value = processor.getParameter (index);
            const auto& range = ToneControls::of (index);

            // An exact comparison, so a control explicitly set to its default is left out just
            // like one never touched.
            if (value == ToneControls::defaultOf (index))
                continue;

            // The words for a switch already state its "on" meaning, so 1 adds no number. Any
            // other value is shown, so that the words alone don't suggest the switch is fully on.
            if (range.isSwitch)
                parts.add (value == 1.0f ? juce::String (toneWords[i]) : juce::String (toneWords[i]) + " " + formatValue (value));
            else
                parts.add (juce::String (toneWords[i]) + " " + formatValue (value) + " " + range.unit);
        }

        return parts.joinIntoString (", ");
    }

    // Builds the listing from the same tables and filters that applyMic checks against, so the
    // models, speakers and positions shown are those it accepts.
    juce::String listText()
    {
        juce::String text;
        text << "Microphones (--mic1, --mic2), their speakers (--speaker1, --speaker2) and positions (--position1, --position2):\n";

        for (auto* model : modelsInEditorOrder())
        {
            juce::StringArray speakers;

            for (auto* speaker : speakersOf (*model))
                if (isOffered (*speaker))
                    speakers.add (nameOf (*speaker) + " positions " + positionsText (*speaker));

            text << "  " << nameOf (*model).paddedRight (' ', 8) << speakers.joinIntoString ("; ") << "\n";
        }

        text << "Power amps (--amp1, --amp2): tube, transistor\n";
        text << "Tone controls:\n";

        // Follows the tone row order. The polarity entry is empty because a switch takes its text
        // from the branch below.
        const char* const toneText[ParameterTable::numToneRows] {
            "output level, before the clip guard", "low cut (high-pass on the IR sum)",
            "high cut (low-pass on the IR sum)", "", "mic2 delayed against mic1 (fractions too)",
            "mic1 delayed against mic2, for a mic2 that leads (fractions too)"
        };

        for (int i = 0; i < ParameterTable::numToneRows; ++i)
        {
            const auto row = ParameterTable::firstToneIndex + i;
            const auto& range = ToneControls::of (row);
            // The longest option, "--mic2-polarity", has 15 characters, so a width of 16 keeps at
            // least one space before the text. A longer option would need a wider column.
            text << "  " << juce::String (toneOptions[i]).paddedRight (' ', 16);

            // A switch has no useful range to print. The sentence is fixed and speaks of mic2's
            // polarity, so a second switch row would need text of its own.
            if (range.isSwitch)
                text << "mic2's IR with its sign flipped, against mic1\n";
            else
                text << formatValue (range.minimum) << " to " << formatValue (range.maximum) << " " << range.unit
                     << " (default " << formatValue (ToneControls::defaultOf (row)) << "): " << toneText[i]
                     << (ToneControls::hasOffEnd (row) ? ", off at " + formatValue (ToneControls::offValue (row)) : juce::String())
                     << "\n";
        }

        text << "Factory sounds (--sound NAME):\n";

        for (int i = 0; i < FactorySounds::count(); ++i)
            text << "  " << FactorySounds::name (i) << "\n";

        return text;
    }
}
