#pragma once

#include "SoundChoices.h"

/** The command line of Speaker_QuillamoreCabs-render, read into a request.

        render [options] IN... OUT    IN through the processor into OUT (a
                                      file, or a folder for one or more IN)
        ir [options] OUT              the IR sum as a mono WAV
        list                          the library's choices
        help                          usage (also -h, --help)

    Options may stand anywhere after the verb. Options that choose the sound
    and come after --state override what the state holds; those before it
    are overridden by it where it carries them.
*/
struct RenderRequest
{
    enum class Verb { render, ir, list, help };

    Verb verb = Verb::help;
    juce::StringArray paths;                 // the verb's arguments, as given

    SoundChoices::Settings beforeState;      // all of them when there is no --state
    juce::String stateFile;                  // empty: none
    SoundChoices::Settings afterState;

    int blockSize = 64;
    bool tail = true;
    bool floatOutput = false;
    double irRate = 48000.0;
    bool verbose = false;

    /** Reads the arguments (without the program name). On a usage error
        returns false and sets `error` to a one-line message. */
    static bool parse (const juce::StringArray& arguments, RenderRequest& request, juce::String& error);

    /** The usage text of --help. */
    static juce::String usageText();

    static constexpr int maxBlockSize = 65536;
};
