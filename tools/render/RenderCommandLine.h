#pragma once

#include "SoundChoices.h"

#include <vector>

/** The command line of Speaker_QuillamoreCabs-render, read into a request.

        render [options] IN... OUT    IN through the processor into OUT (a
                                      file, or a folder for one or more IN)
        ir [options] OUT              the IR sum as a mono WAV
        state [options] OUT           the state document of the sound, as the
                                      application or a plug-in saves it
        list                          the library's choices
        help                          usage (also -h, --help)

    Options may stand anywhere after the verb, a value after its option or
    joined to it by '=' ("--mic1=SM57"); after "--" every argument is a
    path, even one that starts with "--". Options that choose the sound
    and come after --state (or --sound, a factory sound) override what the
    state holds; those before it are overridden by it where it carries
    them. --save-state FILE writes
    the state document beside what render or ir make.
*/
struct RenderRequest
{
    /** `sound`: no verb, only the options that choose the sound
        (parseSoundOptions). */
    enum class Verb { render, ir, state, list, help, sound };

    Verb verb = Verb::help;
    juce::StringArray paths;                 // the verb's arguments, as given

    SoundChoices::Settings beforeState;      // all of them when there is no --state
    juce::String stateFile;                  // empty: none
    int factorySound = -1;                   // --sound: FactorySounds' index; -1: none
    SoundChoices::Settings afterState;

    juce::String saveStateFile;              // --save-state; the state verb's OUT; empty: none

    int blockSize = 64;
    bool tail = true;
    bool floatOutput = false;
    double inputGainDb = 0.0;                // render: applied to the input
    double irRate = 48000.0;
    bool verbose = false;
    bool force = false;                      // --force: a write-protected output is replaced
    int jobs = 0;                            // --jobs: inputs rendered at a time; 0: the default

    /** A file the command reads, with the words that name it in a message. */
    struct FileRead
    {
        juce::String path;                   // as given
        juce::String what;                   // "the input", "the state file"
    };

    /** Every file the command reads, which no output may replace: the state
        file and the inputs. An option that names a file to read adds it
        here. */
    std::vector<FileRead> filesRead() const;

    /** Reads the arguments (without the program name). On a usage error
        returns false and sets `error` to a one-line message. */
    static bool parse (const juce::StringArray& arguments, RenderRequest& request, juce::String& error);

    /** Reads options that choose the sound and nothing else (the --state
        file, the microphones, the mix and tone options), as the render verb
        reads them, for a front end that takes the rest its own way: the
        verb is `sound`, and any other option or a path is an error. */
    static bool parseSoundOptions (const juce::StringArray& options, RenderRequest& request, juce::String& error);

    /** The own IR files that --ir1 and --ir2 name, as given, in command-line
        order: files the command reads, as the inputs and the state file. */
    juce::StringArray irFiles() const;

    /** The usage text of --help. */
    static juce::String usageText();

    static constexpr int maxBlockSize = 65536;

    /** --jobs takes 1 to this. */
    static constexpr int maxJobs = 128;

private:
    static bool parseOptions (const juce::StringArray& arguments, int first, RenderRequest& request, juce::String& error);

public:

    /** --input-gain takes dB from -100 to this. */
    static constexpr double maxInputGainDb = 60.0;
    static constexpr double minInputGainDb = -100.0;

    /** The gain of inputGainDb as a factor; exactly 1 for 0 dB. */
    float inputGain() const noexcept;

    /** True when --block was given: the guard and the processor then play
        blocks of exactly that size. */
    bool blockSizeGiven = false;
};
