#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

#include "irlibrary/IRCatalogue.h"
#include "irlibrary/IRFileLoader.h"
#include "common/ParameterTable.h"
#include "irlibrary/RecordingChoices.h"

/** How one microphone's choices name a file of the IR library, and which rate
    folder a device sample rate reads.

    The file numbers come from IRCatalogue; the table `models`
    (RecordingChoices.h) adds the parameters that choose them: each model has a
    V30 and a G12T75 row, and every number exists once with the tube tag "a-"
    and once with the transistor tag "d-". selectRecording reads the choices
    once into a Recording; the file name, the renderer's words and its
    messages all come from that. The functions here are pure (no file access,
    no log) and safe for any float or double input, NaN and infinities
    included.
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

    static_assert (ParameterTable::numChoices == numChoiceValues);

    using IRCatalogue::tubeTag;
    using IRCatalogue::transistorTag;

    /** A flag counts as set for any value other than 0 (NaN counts as set). */
    bool isSet (float flagValue) noexcept;

    /** The position index for a position value: the value truncated toward
        zero, or -1 when that lies outside 0 .. numPositions-1 or the value is
        not finite. Never converts an out-of-range float to int. */
    int positionIndex (float positionValue, int numPositions) noexcept;

    /** What one microphone's choices pick: the model (the first of `models`
        whose flag is set), its speaker (V30 first), the position on it and
        the power amp (tube first). A part that the choices do not pick is
        left empty; only a complete recording names a library file. */
    struct Recording
    {
        const ModelRow* model = nullptr;        // nullptr: no model flag is set
        const SpeakerRow* speaker = nullptr;    // nullptr: no speaker of the model is picked
        int position = -1;                      // from 0; -1: none (no speaker, or outside its recordings)
        std::optional<IRCatalogue::PowerAmp> amp;

        /** The catalogue's position number ("034" is 34); 0 without a position. */
        int number() const noexcept;

        bool isComplete() const noexcept;
    };

    /** The recording the choices pick. Any float values, NaN included. */
    Recording selectRecording (const MicChoices& choices) noexcept;

    /** The choices as the editor shows them: in each group of flags that
        picks one of several (the seven model flags, each model's two speaker
        flags, the two power-amp flags) the flag that selectRecording takes
        is 1 and the group's other flags are 0; positions, and the speaker
        flag of a model that takes its speaker whatever the flag holds, are
        left as they are. A state can hold two flags of a group (SM57 and
        AT4050 both 1): the microphone plays the first, and so the editor
        must show that one. */
    MicChoices shownChoices (const MicChoices& choices) noexcept;

    /** The recording's file name (IRCatalogue::fileName, the parts it does not
        pick left out); empty without a model. Allocates the String. */
    juce::String fileNameOf (const Recording& recording);

    /** The catalogue's rate folder that a device sample rate reads (see
        rateFolderName). */
    const IRCatalogue::RateFolder& rateFolderFor (double sampleRate) noexcept;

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
