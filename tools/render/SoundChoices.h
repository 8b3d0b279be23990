#pragma once

#include "processor/PluginProcessor.h"

#include <array>
#include <optional>

#include "common/ParameterTable.h"

/** The sound a render uses, named in words (model, speaker, position, power
    amp, switches, balance, eco mode), and how those words become the
    processor's parameters.

    The words are the library's own: the model and speaker names of its file
    names (IRCatalogue, through IRSelection's table), positions counted from 0 as the editor's
    sliders show them, and "tube" or "transistor". The only files read here
    are the own IR files a microphone is given instead of the library.
*/
namespace SoundChoices
{
    /** What the options say about one microphone; unset fields leave the
        parameters as they are. */
    struct MicSettings
    {
        std::optional<juce::String> model;     // "SM57" ... as in the library's file names
        std::optional<juce::String> speaker;   // "V30" or "G12T75"
        std::optional<int> position;           // from 0
        std::optional<bool> tube;              // true: tube, false: transistor
        std::optional<bool> active;
        std::optional<bool> solo;
        /** An own IR file to play instead of the library choice (a path,
            relative to the working folder); empty: back to the library. */
        std::optional<juce::String> irFile;
    };

    /** One group of options, applied together. */
    struct Settings
    {
        std::optional<float> balance;
        std::optional<bool> eco;
        std::array<MicSettings, 2> mics;
        /** The tone controls in table order from "output_level", in their
            units (dB, Hz, Hz, 0 or 1, ms). */
        std::array<std::optional<float>, ParameterTable::numToneRows> tone;

        bool isEmpty() const noexcept;
    };

    /** The library's model names in the order the editor shows them
        ("SM57", "SM58", "SM7", "i5", "MD421", "MD21", "AT4050"). */
    juce::StringArray modelNames();

    /** The library's speaker names ("V30", "G12T75"). */
    juce::StringArray speakerNames();

    /** A model or speaker name as the library spells it, for a name given in
        any letter case; empty when there is no such name. */
    juce::String canonicalModelName (const juce::String& name);
    juce::String canonicalSpeakerName (const juce::String& name);

    /** Writes the settings into the processor's parameters with setParameter,
        as the editor does, for each microphone in this order: switches,
        model, speaker, position, power amp; then balance and eco mode. A
        speaker is set on the microphone's model as it is after the model
        option, a position on its speaker.

        An own IR file is read last for its microphone, with
        loadMicIRFileNow: it plays from the next prepareToPlay, which
        prepares it for the rate.

        Fails, with a one-line message that names what the library offers,
        for a speaker the model was not recorded on or a position outside the
        speaker's recordings, and with the file and the reason for an own IR
        file that cannot be used; parameters set before the failure stay set.
        Raises no request: the processor loads what the parameters name when
        it is next prepared. */
    juce::Result apply (const Settings& settings, Speaker_QuillamoreCabsAudioProcessor& processor);

    /** The processor's current choices in words, for the summary line: for
        example "mic1 SM7 V30 position 2 tube, mic2 SM57 G12T75 position 2
        transistor, balance -0.5". A microphone whose choices name no library
        file shows that file name's incomplete form; one that plays its own
        IR file shows the file ("mic1 my-cab.wav (file, 44100 Hz, left of 2
        channels, cut at 10.0 s)"), and says when the session's copy plays
        because the file is gone. */
    juce::String describe (Speaker_QuillamoreCabsAudioProcessor& processor);

    /** The command-line option of each tone control, in table order from
        "output_level": "--output-level", "--low-cut", "--high-cut",
        "--mic2-polarity" (a switch: inverted), "--mic2-delay". */
    extern const char* const toneOptions[ParameterTable::numToneRows];

    /** Every choice the library offers, in the names the options take, for
        the "list" verb: one line per model with its speakers and positions,
        then the power amps, the tone controls with their ranges and the
        factory sounds that --sound takes. */
    juce::String listText();
}
