#pragma once

#include <array>
#include <string_view>

#include "irlibrary/IRCatalogue.h"
#include "common/ParameterTable.h"

/** Which parameter picks which recording of the IR catalogue: for each
    microphone model its flag, and for each of its speakers the flag and the
    position value that pick the recordings. The file selection
    (IRSelection.h), the parameters' ranges (ParameterRanges.h) and the
    renderer's words all read this one table.

    Header-only, constexpr and free of the framework, like the catalogue and
    the parameter table it joins (the LV2 Turtle tool reads it through the
    ranges).
*/
namespace IRSelection
{
    /** Index of a value inside a microphone's choice values (the parameter
        table's choice rows from firstChoiceIndex); -1 for none. */
    using ChoiceIndex = int;
    constexpr ChoiceIndex noChoice = -1;

    /** Where a microphone-1 parameter sits in the choice values (microphone 2
        passes its twins in the same order). */
    constexpr ChoiceIndex choiceIndex (ParameterTable::Index mic1Parameter) noexcept
    {
        return (ChoiceIndex) mic1Parameter - ParameterTable::firstChoiceIndex (1);
    }

    /** One speaker of one model: the flag that picks it, the position value
        that picks the recording, and the file numbers it covers. A row with
        numPositions 1 and no position parameter always gives firstNumber. */
    struct SpeakerRow
    {
        ChoiceIndex speakerFlag;    // noChoice: the speaker is always taken (SM58 on V30)
        ChoiceIndex positionValue;  // noChoice: the row has a single recording
        int firstNumber;
        int numPositions;
        IRCatalogue::Speaker speaker;
    };

    /** One microphone model: its flag, its name in the catalogue and its two
        speakers (V30 first, which wins when both flags are set). A model that
        was recorded on one speaker only has numPositions 0 in the other row. */
    struct ModelRow
    {
        ChoiceIndex modelFlag;
        const char* model;          // the catalogue's name, e.g. "SM57"
        SpeakerRow v30;
        SpeakerRow g12t75;
    };

    constexpr ChoiceIndex tubeFlag = choiceIndex (ParameterTable::poweramp1_tube_is_selected);
    constexpr ChoiceIndex transistorFlag = choiceIndex (ParameterTable::poweramp1_transistor_is_selected);

    namespace detail
    {
        using P = ParameterTable::Index;
        using IRCatalogue::Speaker;

        /** The catalogue's numbers of a model on a speaker, with the choices
            that pick them. */
        constexpr SpeakerRow speakerRow (const char* model, Speaker speaker, ChoiceIndex speakerFlag, ChoiceIndex positionValue) noexcept
        {
            const auto numbers = IRCatalogue::find (model, speaker);
            return { speakerFlag, positionValue, numbers.firstNumber, numbers.numPositions, speaker };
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

    /** The seven models in the order in which they are tested: the first one
        whose flag is set is the microphone's model. */
    inline constexpr std::array<ModelRow, 7> models {{
        { choiceIndex (detail::P::mic1_SM57_is_selected), "SM57",
          detail::row ("SM57", detail::Speaker::v30, detail::P::spkr1_SM57_V30_is_selected, detail::P::spkr1_SM57_V30_position),
          detail::row ("SM57", detail::Speaker::g12t75, detail::P::spkr1_SM57_G12T75_is_selected, detail::P::spkr1_SM57_G12T75_position) },

        { choiceIndex (detail::P::mic1_MD421_is_selected), "MD421",
          detail::row ("MD421", detail::Speaker::v30, detail::P::spkr1_MD421_V30_is_selected, detail::P::spkr1_MD421_V30_position),
          detail::row ("MD421", detail::Speaker::g12t75, detail::P::spkr1_MD421_G12T75_is_selected, detail::P::spkr1_MD421_G12T75_position) },

        { choiceIndex (detail::P::mic1_AT4050_is_selected), "AT4050",
          detail::row ("AT4050", detail::Speaker::v30, detail::P::spkr1_AT4050_V30_is_selected, detail::P::spkr1_AT4050_V30_position),
          detail::singleRow ("AT4050", detail::Speaker::g12t75, detail::P::spkr1_AT4050_G12T75_is_selected) },

        { choiceIndex (detail::P::mic1_MD21_is_selected), "MD21",
          detail::row ("MD21", detail::Speaker::v30, detail::P::spkr1_MD21_V30_is_selected, detail::P::spkr1_MD21_V30_position),
          detail::singleRow ("MD21", detail::Speaker::g12t75, detail::P::spkr1_MD21_G12T75_is_selected) },

        { choiceIndex (detail::P::mic1_i5_is_selected), "i5",
          detail::singleRow ("i5", detail::Speaker::v30, detail::P::spkr1_i5_V30_is_selected),
          detail::row ("i5", detail::Speaker::g12t75, detail::P::spkr1_i5_G12T75_is_selected, detail::P::spkr1_i5_G12T75_position) },

        { choiceIndex (detail::P::mic1_SM7_is_selected), "SM7",
          detail::row ("SM7", detail::Speaker::v30, detail::P::spkr1_SM7_V30_is_selected, detail::P::spkr1_SM7_V30_position),
          detail::row ("SM7", detail::Speaker::g12t75, detail::P::spkr1_SM7_G12T75_is_selected, detail::P::spkr1_SM7_G12T75_position) },

        // The SM58 was recorded on the V30 only, and takes it whatever its
        // speaker flag holds.
        { choiceIndex (detail::P::mic1_SM58_is_selected), "SM58",
          detail::alwaysRow ("SM58", detail::Speaker::v30),
          detail::alwaysRow ("SM58", detail::Speaker::g12t75) },
    }};

    // The compile-time code below compares no addresses (a sanitized build
    // cannot compare a static's address with null at compile time), so it
    // walks the table by index.

    /** A model's V30 row (0) or G12T75 row (1). */
    constexpr const SpeakerRow& speakerRowOf (const ModelRow& model, int which) noexcept
    {
        return which == 0 ? model.v30 : model.g12t75;
    }

    /** The number of recordings on the speaker row whose position a choice
        value picks; 0 for a value that is no position. */
    constexpr int positionCount (ChoiceIndex choice) noexcept
    {
        for (auto& model : models)
            for (int which = 0; which < 2; ++which)
                if (choice != noChoice && speakerRowOf (model, which).positionValue == choice)
                    return speakerRowOf (model, which).numPositions;

        return 0;
    }

    namespace detail
    {
        /** The index in `models` of a catalogue row's model; -1 for none. */
        constexpr int modelOf (const IRCatalogue::Row& row) noexcept
        {
            for (int i = 0; i < (int) models.size(); ++i)
                if (IRCatalogue::sameText (models[(std::size_t) i].model, row.model))
                    return i;

            return -1;
        }

        /** Every recording of the catalogue can be chosen: its model is one
            of `models`, whose speaker row holds the catalogue's numbers (a
            misspelt model name there finds none), and a speaker of several
            positions has a position value to choose them with. */
        constexpr bool everyRecordingIsChosen() noexcept
        {
            for (auto& row : IRCatalogue::rows)
            {
                const auto model = modelOf (row);

                if (model < 0)
                    return false;

                auto& speaker = speakerRowOf (models[(std::size_t) model], row.speaker == Speaker::v30 ? 0 : 1);

                if (speaker.firstNumber != row.firstNumber || speaker.numPositions != row.numPositions)
                    return false;

                if (speaker.numPositions > 1 && speaker.positionValue == noChoice)
                    return false;
            }

            return true;
        }

        constexpr std::string_view positionSuffix = "_position";

        /** "spkr1_<model>_<speaker>_position" is the position value of that
            model's row on that speaker. */
        constexpr bool isNamedFor (std::string_view identifier, const ModelRow& model, const SpeakerRow& speaker) noexcept
        {
            const std::string_view prefix = "spkr1_", modelName = model.model, speakerName = IRCatalogue::speakerName (speaker.speaker);

            return identifier.size() == prefix.size() + modelName.size() + 1 + speakerName.size() + positionSuffix.size()
                && identifier.substr (0, prefix.size()) == prefix
                && identifier.substr (prefix.size(), modelName.size()) == modelName
                && identifier[prefix.size() + modelName.size()] == '_'
                && identifier.substr (prefix.size() + modelName.size() + 1, speakerName.size()) == speakerName
                && identifier.substr (identifier.size() - positionSuffix.size()) == positionSuffix;
        }

        /** Each of microphone 1's "..._position" rows is the position value of
            the one speaker row it is named for, and no other value is one. */
        constexpr bool positionsAreTheirRecordings() noexcept
        {
            for (ChoiceIndex choice = 0; choice < ParameterTable::numChoices; ++choice)
            {
                const std::string_view identifier = ParameterTable::rows[(std::size_t) (ParameterTable::firstChoiceIndex (1) + choice)].identifier;
                const auto namedPosition = identifier.size() > positionSuffix.size()
                                        && identifier.substr (identifier.size() - positionSuffix.size()) == positionSuffix;
                int found = 0;
                bool named = false;

                for (auto& model : models)
                {
                    for (int which = 0; which < 2; ++which)
                    {
                        if (speakerRowOf (model, which).positionValue == choice)
                        {
                            ++found;
                            named = isNamedFor (identifier, model, speakerRowOf (model, which));
                        }
                    }
                }

                if (namedPosition != (found > 0) || found > 1 || (found == 1 && ! named))
                    return false;
            }

            return true;
        }

        static_assert (everyRecordingIsChosen(), "a recording of IRCatalogue has no model or position choice here");
        static_assert (positionsAreTheirRecordings(), "a position parameter is not the position value of the recording it is named for");
    }
}
