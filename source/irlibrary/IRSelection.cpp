/*
 * Turns an array of float choice values into one catalogue recording and its file name, and a
 * device rate into the folder to read and the conversion its files need. selectRecording does the
 * choosing, and both the composed file name and the choices shown back come from its result, so
 * display and playback follow the same precedence. Missing choices don't stop it: they leave parts
 * of the Recording unset, which isComplete reports. The functions keep no state between calls, so
 * they need no particular order.
 */
#include "irlibrary/IRSelection.h"

#include <cmath>

namespace IRSelection
{
    // Exactly zero (or -0) is off; 0.5, a negative value and even NaN count as on.
    bool isSet (float flagValue) noexcept
    {
        return flagValue != 0.0f;
    }

    // Gives the zero-based position, or -1 when the value names none: with 3 positions, 2.9 gives
    // 2 and 3.0 gives -1.
    int positionIndex (float positionValue, int numPositions) noexcept
    {
        // NaN compares false with both bounds below, so without this test it would reach the int
        // conversion.
        if (! std::isfinite (positionValue))
            return -1;

        // Compared as a float first, so that no out-of-range value reaches the
        // int conversion; -0.5 truncates to -0, which is position 0.
        const auto truncated = std::trunc (positionValue);

        if (truncated < 0.0f || truncated >= (float) numPositions)
            return -1;

        return (int) truncated;
    }

    // The v30 row wins when both flags are set. The result points into `model`, and is null when
    // no row with positions is chosen.
    static const SpeakerRow* chooseSpeaker (const ModelRow& model, const MicChoices& choices) noexcept
    {
        for (auto* speaker : { &model.v30, &model.g12t75 })
        {
            if (speaker->numPositions == 0)
                continue;

            // noChoice has to be tested first, as it is no index into `choices`; a row without a
            // flag is taken as soon as it is reached.
            if (speaker->speakerFlag == noChoice || isSet (choices[(size_t) speaker->speakerFlag]))
                return speaker;
        }

        return nullptr;
    }

    // 0 means no number; a first number of 5 with position 2 gives 7.
    int Recording::number() const noexcept
    {
        return speaker != nullptr && position >= 0 ? speaker->firstNumber + position : 0;
    }

    bool Recording::isComplete() const noexcept
    {
        return model != nullptr && speaker != nullptr && position >= 0 && amp.has_value();
    }

    // Where several flags are set, tube goes before transistor and the earliest model in the table
    // wins.
    Recording selectRecording (const MicChoices& choices) noexcept
    {
        Recording recording;

        if (isSet (choices[(size_t) tubeFlag]))
            recording.amp = IRCatalogue::PowerAmp::tube;
        else if (isSet (choices[(size_t) transistorFlag]))
            recording.amp = IRCatalogue::PowerAmp::transistor;

        for (auto& candidate : models)
        {
            if (isSet (choices[(size_t) candidate.modelFlag]))
            {
                recording.model = &candidate;
                break;
            }
        }

        // The amp chosen above is still returned, so shownChoices can show it without a model.
        if (recording.model == nullptr)
            return recording;

        recording.speaker = chooseSpeaker (*recording.model, choices);

        // A row without a position value has its position fixed at 0; an out-of-range value gives
        // -1, which leaves the recording incomplete.
        if (recording.speaker != nullptr)
            recording.position = recording.speaker->positionValue == noChoice
                                   ? 0
                                   : positionIndex (choices[(size_t) recording.speaker->positionValue], recording.speaker->numPositions);

        return recording;
    }

    MicChoices shownChoices (const MicChoices& choices) noexcept
    {
        // Starting from a copy keeps the entries that are not rewritten below, such as position
        // values.
        auto shown = choices;
        const auto recording = selectRecording (choices);
        const auto show = [&shown] (ChoiceIndex flag, bool on)
        {
            if (flag != noChoice)
                shown[(size_t) flag] = on ? 1.0f : 0.0f;
        };

        // An empty amp equals neither value, so both flags are then shown as off.
        show (tubeFlag, recording.amp == IRCatalogue::PowerAmp::tube);
        show (transistorFlag, recording.amp == IRCatalogue::PowerAmp::transistor);

        // Every model's speakers, not only the chosen model's: choosing
        // another model plays the speaker shown under it.
        for (auto& model : models)
        {
            show (model.modelFlag, recording.model == &model);

            const auto* speaker = chooseSpeaker (model, choices);

            for (auto* row : { &model.v30, &model.g12t75 })
                if (row->numPositions > 0)
                    show (row->speakerFlag, speaker == row);
        }

        return shown;
    }

    // Only a missing model gives an empty string; other missing parts are handed on as number 0 or
    // an empty optional.
    juce::String fileNameOf (const Recording& recording)
    {
        if (recording.model == nullptr)
            return {};

        std::optional<IRCatalogue::Speaker> speaker;

        if (recording.speaker != nullptr)
            speaker = recording.speaker->speaker;

        return IRCatalogue::fileName ({ recording.number(), recording.amp, recording.model->model, speaker }).c_str();
    }

    juce::String composeIRFileName (const MicChoices& choices)
    {
        return fileNameOf (selectRecording (choices));
    }

    // A row with 3 positions adds 6 names, tube before transistor at each position; a row with
    // none adds nothing.
    std::vector<juce::String> libraryFileNames()
    {
        std::vector<juce::String> names;

        for (auto& model : models)
            for (auto* speaker : { &model.v30, &model.g12t75 })
                for (int index = 0; index < speaker->numPositions; ++index)
                    for (auto amp : { IRCatalogue::PowerAmp::tube, IRCatalogue::PowerAmp::transistor })
                        names.push_back (IRCatalogue::fileName (speaker->firstNumber + index, amp, model.model, speaker->speaker).c_str());

        return names;
    }

    namespace
    {
        /** A rate folder's name with the trailing slash of a path. */
        struct FolderPath
        {
            char text[16] {};
        };

        constexpr std::array<FolderPath, IRCatalogue::rateFolders.size()> makeFolderPaths() noexcept
        {
            std::array<FolderPath, IRCatalogue::rateFolders.size()> paths {};

            for (size_t i = 0; i < paths.size(); ++i)
            {
                size_t length = 0;

                // The 2 keeps room for the slash and the closing zero, so at most 14 of the 16
                // characters come from the name.
                for (auto* c = IRCatalogue::rateFolders[i].name; *c != 0 && length + 2 < sizeof (FolderPath::text); ++c)
                    paths[i].text[length++] = *c;

                paths[i].text[length] = '/';
            }

            return paths;
        }

        // Static storage keeps the pointers that rateFolderName returns valid after the call.
        constexpr auto folderPaths = makeFolderPaths();

        /** The rate folder a device rate reads: the one whose rate is the device
            rate truncated toward zero, otherwise the first. */
        size_t rateFolderIndex (double sampleRate) noexcept
        {
            // Compared as doubles: the same as truncating to an integer for every
            // rate that has one, and NaN, infinities and huge rates never reach a
            // conversion; they fall through to the default folder.
            const auto truncated = std::trunc (sampleRate);

            for (size_t i = 0; i < IRCatalogue::rateFolders.size(); ++i)
                if (truncated == (double) IRCatalogue::rateFolders[i].sampleRate)
                    return i;

            return 0;
        }
    }

    const IRCatalogue::RateFolder& rateFolderFor (double sampleRate) noexcept
    {
        return IRCatalogue::rateFolders[rateFolderIndex (sampleRate)];
    }

    const char* rateFolderName (double sampleRate) noexcept
    {
        return folderPaths[rateFolderIndex (sampleRate)].text;
    }

    double rateFolderSampleRate (double sampleRate) noexcept
    {
        return (double) rateFolderFor (sampleRate).sampleRate;
    }

    // A device at 44100.5 Hz uses a 44100 folder's samples unchanged, since only the whole part is
    // compared. A NaN rate does yield a conversion, but RateConversion::isNeeded turns it down.
    IRFileLoader::RateConversion rateConversionFor (double sampleRate) noexcept
    {
        const auto folderRate = rateFolderSampleRate (sampleRate);

        if (std::trunc (sampleRate) == folderRate)
            return {};

        return { folderRate, sampleRate };
    }
}
