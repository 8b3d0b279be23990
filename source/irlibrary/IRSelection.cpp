#include "irlibrary/IRSelection.h"

#include <cmath>

namespace IRSelection
{
    namespace
    {
        using P = ParameterTable::Index;
        using IRCatalogue::Speaker;

        constexpr const char* v30Part = "V30-4x12.wav";
        constexpr const char* g12t75Part = "G12T75-4x12.wav";

        /** The catalogue's numbers of a model on a speaker, with the choices
            that pick them. */
        constexpr SpeakerRow speakerRow (const char* model, Speaker speaker, ChoiceIndex speakerFlag, ChoiceIndex positionValue) noexcept
        {
            const auto numbers = IRCatalogue::find (model, speaker);
            return { speakerFlag, positionValue, numbers.firstNumber, numbers.numPositions,
                     speaker == Speaker::v30 ? v30Part : g12t75Part };
        }

        /** A speaker chosen by its flag, its recordings by a position value. */
        constexpr SpeakerRow row (const char* model, Speaker speaker, P speakerFlag, P positionValue) noexcept
        {
            return speakerRow (model, speaker, choiceIndex (speakerFlag), choiceIndex (positionValue));
        }

        /** A speaker with a single recording: its flag alone picks it. */
        constexpr SpeakerRow singleRow (const char* model, Speaker speaker, P speakerFlag) noexcept
        {
            return speakerRow (model, speaker, choiceIndex (speakerFlag), noChoice);
        }

        /** A speaker that is always taken, whatever its flag holds; no
            recordings when the model was not recorded on it. */
        constexpr SpeakerRow alwaysRow (const char* model, Speaker speaker) noexcept
        {
            return speakerRow (model, speaker, noChoice, noChoice);
        }
    }

    // The model parts are the catalogue's model names with a dash.
    constexpr std::array<ModelRow, 7> models {{
        { choiceIndex (P::mic1_SM57_is_selected), "SM57-",
          row ("SM57", Speaker::v30, P::spkr1_SM57_V30_is_selected, P::spkr1_SM57_V30_position),
          row ("SM57", Speaker::g12t75, P::spkr1_SM57_G12T75_is_selected, P::spkr1_SM57_G12T75_position) },

        { choiceIndex (P::mic1_MD421_is_selected), "MD421-",
          row ("MD421", Speaker::v30, P::spkr1_MD421_V30_is_selected, P::spkr1_MD421_V30_position),
          row ("MD421", Speaker::g12t75, P::spkr1_MD421_G12T75_is_selected, P::spkr1_MD421_G12T75_position) },

        { choiceIndex (P::mic1_AT4050_is_selected), "AT4050-",
          row ("AT4050", Speaker::v30, P::spkr1_AT4050_V30_is_selected, P::spkr1_AT4050_V30_position),
          singleRow ("AT4050", Speaker::g12t75, P::spkr1_AT4050_G12T75_is_selected) },

        { choiceIndex (P::mic1_MD21_is_selected), "MD21-",
          row ("MD21", Speaker::v30, P::spkr1_MD21_V30_is_selected, P::spkr1_MD21_V30_position),
          singleRow ("MD21", Speaker::g12t75, P::spkr1_MD21_G12T75_is_selected) },

        { choiceIndex (P::mic1_i5_is_selected), "i5-",
          singleRow ("i5", Speaker::v30, P::spkr1_i5_V30_is_selected),
          row ("i5", Speaker::g12t75, P::spkr1_i5_G12T75_is_selected, P::spkr1_i5_G12T75_position) },

        { choiceIndex (P::mic1_SM7_is_selected), "SM7-",
          row ("SM7", Speaker::v30, P::spkr1_SM7_V30_is_selected, P::spkr1_SM7_V30_position),
          row ("SM7", Speaker::g12t75, P::spkr1_SM7_G12T75_is_selected, P::spkr1_SM7_G12T75_position) },

        // The SM58 was recorded on the V30 only, and takes it whatever its
        // speaker flag holds.
        { choiceIndex (P::mic1_SM58_is_selected), "SM58-",
          alwaysRow ("SM58", Speaker::v30),
          alwaysRow ("SM58", Speaker::g12t75) },
    }};

    namespace
    {
        constexpr bool isModelPart (const char* part, const char* model) noexcept
        {
            while (*model != 0 && *part == *model)
            {
                ++part;
                ++model;
            }

            return *model == 0 && part[0] == '-' && part[1] == 0;
        }

        constexpr const ModelRow* modelOf (const IRCatalogue::Row& row) noexcept
        {
            for (auto& model : models)
                if (isModelPart (model.modelPart, row.model))
                    return &model;

            return nullptr;
        }

        /** Every recording of the catalogue can be chosen: its model is one
            of `models`, whose speaker row holds the catalogue's numbers (a
            misspelt model name there finds none), and a speaker of several
            positions has a position value to choose them with. */
        constexpr bool everyRecordingIsChosen() noexcept
        {
            for (auto& row : IRCatalogue::rows)
            {
                auto* model = modelOf (row);

                if (model == nullptr)
                    return false;

                auto& speaker = row.speaker == Speaker::v30 ? model->v30 : model->g12t75;

                if (speaker.firstNumber != row.firstNumber || speaker.numPositions != row.numPositions)
                    return false;

                if (speaker.numPositions > 1 && speaker.positionValue == noChoice)
                    return false;
            }

            return true;
        }

        static_assert (everyRecordingIsChosen(), "a recording of IRCatalogue has no model or position choice here");
    }

    bool isSet (float flagValue) noexcept
    {
        return flagValue != 0.0f;
    }

    int positionIndex (float positionValue, int numPositions) noexcept
    {
        if (! std::isfinite (positionValue))
            return -1;

        // Compared as a float first, so that no out-of-range value reaches the
        // int conversion; -0.5 truncates to -0, which is position 0.
        const auto truncated = std::trunc (positionValue);

        if (truncated < 0.0f || truncated >= (float) numPositions)
            return -1;

        return (int) truncated;
    }

    static const SpeakerRow* chooseSpeaker (const ModelRow& model, const MicChoices& choices) noexcept
    {
        for (auto* speaker : { &model.v30, &model.g12t75 })
        {
            if (speaker->numPositions == 0)
                continue;

            if (speaker->speakerFlag == noChoice || isSet (choices[(size_t) speaker->speakerFlag]))
                return speaker;
        }

        return nullptr;
    }

    juce::String composeIRFileName (const MicChoices& choices)
    {
        const ModelRow* model = nullptr;

        for (auto& candidate : models)
        {
            if (isSet (choices[(size_t) candidate.modelFlag]))
            {
                model = &candidate;
                break;
            }
        }

        if (model == nullptr)
            return {};

        juce::String name;
        auto* speaker = chooseSpeaker (*model, choices);

        if (speaker != nullptr)
        {
            const auto index = speaker->positionValue == noChoice
                                 ? 0
                                 : positionIndex (choices[(size_t) speaker->positionValue], speaker->numPositions);

            if (index >= 0)
                name << juce::String (speaker->firstNumber + index).paddedLeft ('0', 3);
        }

        if (isSet (choices[(size_t) tubeFlag]))
            name << tubeTag;
        else if (isSet (choices[(size_t) transistorFlag]))
            name << transistorTag;

        name << model->modelPart;

        if (speaker != nullptr)
            name << speaker->speakerPart;

        return name;
    }

    std::vector<juce::String> libraryFileNames()
    {
        std::vector<juce::String> names;

        for (auto& model : models)
            for (auto* speaker : { &model.v30, &model.g12t75 })
                for (int index = 0; index < speaker->numPositions; ++index)
                    for (auto* tag : { tubeTag, transistorTag })
                        names.push_back (juce::String (speaker->firstNumber + index).paddedLeft ('0', 3)
                                         + tag + model.modelPart + speaker->speakerPart);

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

                for (auto* c = IRCatalogue::rateFolders[i].name; *c != 0 && length + 2 < sizeof (FolderPath::text); ++c)
                    paths[i].text[length++] = *c;

                paths[i].text[length] = '/';
            }

            return paths;
        }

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

    const char* rateFolderName (double sampleRate) noexcept
    {
        return folderPaths[rateFolderIndex (sampleRate)].text;
    }

    double rateFolderSampleRate (double sampleRate) noexcept
    {
        return (double) IRCatalogue::rateFolders[rateFolderIndex (sampleRate)].sampleRate;
    }

    IRFileLoader::RateConversion rateConversionFor (double sampleRate) noexcept
    {
        const auto folderRate = rateFolderSampleRate (sampleRate);

        if (std::trunc (sampleRate) == folderRate)
            return {};

        return { folderRate, sampleRate };
    }
}
