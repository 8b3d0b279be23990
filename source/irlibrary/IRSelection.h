#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

#include "irlibrary/IRCatalogue.h"
#include "irlibrary/IRFileLoader.h"
#include "processor/ParameterTable.h"

/** How one microphone's choices name a file of the IR library, and which rate
    folder a device sample rate reads.

    The file numbers come from IRCatalogue; the table `models` below adds the
    parameters that choose them: each model has a V30 and a G12T75 row, and
    every number exists once with the tube tag "a-" and once with the
    transistor tag "d-". The functions here are pure (no file access, no log)
    and safe for any float or double input, NaN and infinities included.
*/
namespace IRSelection
{
    /** Number of choice values of one microphone: the seven model flags, the
        22 speaker flags and positions, and the two power-amp flags. */
    constexpr int numChoiceValues = 31;

    /** One microphone's choice values, in the order of its parameters
        (ParameterTable::firstChoiceIndex on). A struct rather than an alias,
        so that the engine's header can name it without including this one. */
    struct MicChoices : std::array<float, numChoiceValues> {};

    /** Index of a value inside MicChoices; -1 for none. */
    using ChoiceIndex = int;
    constexpr ChoiceIndex noChoice = -1;

    /** Where a microphone-1 parameter sits in the choice values (microphone 2
        passes its twins in the same order). */
    constexpr ChoiceIndex choiceIndex (ParameterTable::Index mic1Parameter) noexcept
    {
        return (ChoiceIndex) mic1Parameter - ParameterTable::firstChoiceIndex (1);
    }

    static_assert (ParameterTable::numChoices == numChoiceValues);

    /** One speaker of one model: the flag that picks it, the position value
        that picks the recording, and the file numbers it covers. A row with
        numPositions 1 and no position parameter always gives firstNumber. */
    struct SpeakerRow
    {
        ChoiceIndex speakerFlag;    // noChoice: the speaker is always taken (SM58 on V30)
        ChoiceIndex positionValue;  // noChoice: the row has a single recording
        int firstNumber;
        int numPositions;
        const char* speakerPart;
    };

    /** One microphone model: its flag, its part of the file name and its two
        speakers (V30 first, which wins when both flags are set). A model that
        was recorded on one speaker only has numPositions 0 in the other row. */
    struct ModelRow
    {
        ChoiceIndex modelFlag;
        const char* modelPart;
        SpeakerRow v30;
        SpeakerRow g12t75;
    };

    /** The seven models in the order in which they are tested: the first one
        whose flag is set is the microphone's model. */
    extern const std::array<ModelRow, 7> models;

    constexpr ChoiceIndex tubeFlag = choiceIndex (ParameterTable::poweramp1_tube_is_selected);
    constexpr ChoiceIndex transistorFlag = choiceIndex (ParameterTable::poweramp1_transistor_is_selected);

    using IRCatalogue::tubeTag;
    using IRCatalogue::transistorTag;

    /** A flag counts as set for any value other than 0 (NaN counts as set). */
    bool isSet (float flagValue) noexcept;

    /** The position index for a position value: the value truncated toward
        zero, or -1 when that lies outside 0 .. numPositions-1 or the value is
        not finite. Never converts an out-of-range float to int. */
    int positionIndex (float positionValue, int numPositions) noexcept;

    /** The file-name part of one microphone's IR path (everything after the
        rate folder): position number, power-amp tag, model part and speaker
        part. Choices that name no library file give an incomplete name (no
        model: empty; no speaker: ends in the model part); numbers and tags
        that cannot be chosen are left out. Allocates the String. */
    juce::String composeIRFileName (const MicChoices& choices);

    /** Every file name of a rate folder (IRCatalogue::numFiles()), in the order of
        `models`: each speaker row's numbers in turn, the tube file before the
        transistor file. These are the names composeIRFileName gives for
        choices that pick a model, a speaker, a position and an amp. Allocates. */
    std::vector<juce::String> libraryFileNames();

    /** The rate folder for a device sample rate, with a trailing slash
        ("48000/"): the folder of IRCatalogue::rateFolders whose rate is the
        device rate truncated toward zero, the first folder ("44100/") for every
        other rate (NaN, infinities and huge values included). */
    const char* rateFolderName (double sampleRate) noexcept;

    /** The sample rate the files of that folder were made at. */
    double rateFolderSampleRate (double sampleRate) noexcept;

    /** How the files of the rate folder are converted for a device rate: from
        the folder's rate to the device's, when the device's rate truncated
        toward zero is not the folder's (88200, 192000, 22050 Hz ... read the
        44100 files); no conversion otherwise. */
    IRFileLoader::RateConversion rateConversionFor (double sampleRate) noexcept;
}
