#include "RenderCommandLine.h"

#include "SoundChoices.h"
#include "processor/ParameterRanges.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
    /** A whole decimal number, nothing else around it. */
    bool parseInteger (const juce::String& text, int minimum, int maximum, int& result)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || trimmed.length() > 9 || ! trimmed.containsOnly ("0123456789"))
            return false;

        const auto value = trimmed.getIntValue();

        if (value < minimum || value > maximum)
            return false;

        result = value;
        return true;
    }

    /** A finite decimal number, nothing else around it. */
    bool parseNumber (const juce::String& text, double& result)
    {
        const auto utf8 = text.trim().toStdString();

        if (utf8.empty())
            return false;

        char* end = nullptr;
        const auto value = std::strtod (utf8.c_str(), &end);

        if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return false;

        result = value;
        return true;
    }

    /** The tone control an option sets (0 for "--output-level" ...), or -1. */
    int toneOptionOf (const juce::String& argument)
    {
        for (int i = 0; i < ParameterTable::numToneRows; ++i)
            if (argument == SoundChoices::toneOptions[i])
                return i;

        return -1;
    }

    /** The value at which a tone control is off, for the cuts (their
        defaults, at one end of the range); nothing for the others. */
    std::optional<float> offValue (int tone)
    {
        const auto index = ParameterTable::firstToneIndex + tone;

        if (index == ParameterTable::low_cut || index == ParameterTable::high_cut)
            return ParameterTable::rows[(size_t) index].defaultValue;

        return std::nullopt;
    }

    bool isVerb (const juce::String& word, RenderRequest::Verb& verb)
    {
        if (word == "render")  { verb = RenderRequest::Verb::render; return true; }
        if (word == "ir")      { verb = RenderRequest::Verb::ir;     return true; }
        if (word == "state")   { verb = RenderRequest::Verb::state;  return true; }
        if (word == "list")    { verb = RenderRequest::Verb::list;   return true; }

        if (word == "help" || word == "-h" || word == "--help")
        {
            verb = RenderRequest::Verb::help;
            return true;
        }

        return false;
    }

    /** "--mic1" gives 1, "--amp2" gives 2, for the given option stem. */
    int micNumberOf (const juce::String& option, const juce::String& stem)
    {
        if (option == "--" + stem + "1") return 1;
        if (option == "--" + stem + "2") return 2;
        return 0;
    }
}

bool RenderRequest::parse (const juce::StringArray& arguments, RenderRequest& request, juce::String& error)
{
    request = {};

    if (arguments.isEmpty())
    {
        error = "no verb given: render, ir, state, list or help";
        return false;
    }

    if (! isVerb (arguments[0], request.verb))
    {
        error = "unknown verb \"" + arguments[0] + "\": use render, ir, state, list or help";
        return false;
    }

    // "render --help" and the like: a user asking for help anywhere gets it,
    // whatever else the line holds.
    for (int i = 1; i < arguments.size() && arguments[i] != "--"; ++i)
    {
        if (arguments[i] == "--help" || arguments[i] == "-h")
        {
            request.verb = Verb::help;
            return true;
        }
    }

    return parseOptions (arguments, 1, request, error);
}

bool RenderRequest::parseSoundOptions (const juce::StringArray& options, RenderRequest& request, juce::String& error)
{
    request = {};
    request.verb = Verb::sound;
    return parseOptions (options, 0, request, error);
}

bool RenderRequest::parseOptions (const juce::StringArray& arguments, int first, RenderRequest& request, juce::String& error)
{
    bool stateSeen = false, optionsEnded = false;
    bool renderOnlyOption = false, irOnlyOption = false, anyOption = false;
    juce::String lastRenderOnly, lastIrOnly, firstOption;
    juce::String lastPlayingOnly;   // an option of render and ir only (not of state)
    juce::String lastToolOption;    // --verbose or --force: of the command, not of the sound

    for (int i = first; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];

        if (optionsEnded || ! argument.startsWith ("--"))
        {
            request.paths.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--option=value"
        std::optional<juce::String> joinedValue;

        if (argument.containsChar ('='))
        {
            joinedValue = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
        }

        if (! anyOption)
            firstOption = argument;

        anyOption = true;
        auto* settings = stateSeen ? &request.afterState : &request.beforeState;

        auto takeValue = [&] (juce::String& value) -> bool
        {
            if (joinedValue.has_value())
            {
                value = *joinedValue;
                joinedValue.reset();
                return true;
            }

            if (i + 1 >= arguments.size())
            {
                error = argument + " needs a value";
                return false;
            }

            value = arguments[++i];
            return true;
        };

        juce::String value;

        if (argument == "--state")
        {
            if (stateSeen)
            {
                error = "--state may be given once";
                return false;
            }

            if (! takeValue (value))
                return false;

            request.stateFile = value;
            stateSeen = true;
        }
        else if (const auto m = micNumberOf (argument, "mic"); m != 0)
        {
            if (! takeValue (value))
                return false;

            const auto name = SoundChoices::canonicalModelName (value);

            if (name.isEmpty())
            {
                error = "unknown model \"" + value + "\" for " + argument
                      + "; the library offers " + SoundChoices::modelNames().joinIntoString (", ");
                return false;
            }

            settings->mics[(size_t) (m - 1)].model = name;
        }
        else if (const auto s = micNumberOf (argument, "speaker"); s != 0)
        {
            if (! takeValue (value))
                return false;

            const auto name = SoundChoices::canonicalSpeakerName (value);

            if (name.isEmpty())
            {
                error = "unknown speaker \"" + value + "\" for " + argument
                      + "; the library offers " + SoundChoices::speakerNames().joinIntoString (", ");
                return false;
            }

            settings->mics[(size_t) (s - 1)].speaker = name;
        }
        else if (const auto p = micNumberOf (argument, "position"); p != 0)
        {
            int position = 0;

            if (! takeValue (value))
                return false;

            if (! parseInteger (value, 0, 999, position))
            {
                error = argument + " needs a position number from 0 (see the list verb), not \"" + value + "\"";
                return false;
            }

            settings->mics[(size_t) (p - 1)].position = position;
        }
        else if (const auto a = micNumberOf (argument, "amp"); a != 0)
        {
            if (! takeValue (value))
                return false;

            if (value.equalsIgnoreCase ("tube"))
                settings->mics[(size_t) (a - 1)].tube = true;
            else if (value.equalsIgnoreCase ("transistor"))
                settings->mics[(size_t) (a - 1)].tube = false;
            else
            {
                error = "unknown power amp \"" + value + "\" for " + argument + "; the library offers tube, transistor";
                return false;
            }
        }
        else if (const auto f = micNumberOf (argument, "ir"); f != 0)
        {
            if (! takeValue (value))
                return false;

            if (value.isEmpty())
            {
                error = argument + " needs an IR file";
                return false;
            }

            settings->mics[(size_t) (f - 1)].irFile = value;
        }
        else if (const auto l = micNumberOf (argument, "library"); l != 0)
        {
            settings->mics[(size_t) (l - 1)].irFile = juce::String();
        }
        else if (argument == "--save-state")
        {
            if (request.saveStateFile.isNotEmpty())
            {
                error = "--save-state may be given once";
                return false;
            }

            if (! takeValue (value))
                return false;

            if (value.isEmpty())
            {
                error = "--save-state needs a file";
                return false;
            }

            request.saveStateFile = value;
            lastPlayingOnly = argument;
        }
        else if (argument == "--mic1-off" || argument == "--mic2-off"
                 || argument == "--mic1-on" || argument == "--mic2-on")
        {
            settings->mics[argument.startsWith ("--mic1") ? 0 : 1].active = argument.endsWith ("-on");
        }
        else if (argument == "--solo1" || argument == "--solo2")
        {
            settings->mics[argument == "--solo1" ? 0 : 1].solo = true;
        }
        else if (argument == "--no-solo")
        {
            settings->mics[0].solo = false;
            settings->mics[1].solo = false;
        }
        else if (argument == "--balance")
        {
            double balance = 0.0;

            if (! takeValue (value))
                return false;

            if (! parseNumber (value, balance) || balance < -1.0 || balance > 1.0)
            {
                error = "--balance needs a number from -1 (mic1 only) to 1 (mic2 only), not \"" + value + "\"";
                return false;
            }

            settings->balance = (float) balance;
        }
        else if (const auto tone = toneOptionOf (argument); tone >= 0)
        {
            const auto& range = ParameterRanges::toneRanges[tone];

            if (range.wholeNumbers)
            {
                settings->tone[(size_t) tone] = 1.0f;
            }
            else
            {
                double number = 0.0;

                if (! takeValue (value))
                    return false;

                // The cuts are off at one end of their range, and take "off"
                // for it as the editor does.
                if (const auto off = offValue (tone); off.has_value() && value.trim().equalsIgnoreCase ("off"))
                    number = (double) *off;
                else if (! parseNumber (value, number) || number < range.minimum || number > range.maximum)
                {
                    error = argument + " needs a number from " + juce::String (range.minimum) + " to "
                          + juce::String (range.maximum) + " (" + range.unit + ")"
                          + (offValue (tone).has_value() ? juce::String (" or off") : juce::String())
                          + ", not \"" + value + "\"";
                    return false;
                }

                settings->tone[(size_t) tone] = (float) number;
            }
        }
        else if (argument == "--no-mic2-polarity")
        {
            settings->tone[(size_t) (ParameterTable::mic2_polarity_inverted - ParameterTable::firstToneIndex)] = 0.0f;
        }
        else if (argument == "--eco" || argument == "--no-eco")
        {
            settings->eco = argument == "--eco";
        }
        else if (argument == "--block")
        {
            if (! takeValue (value))
                return false;

            if (! parseInteger (value, 1, maxBlockSize, request.blockSize))
            {
                error = "--block needs a whole number of samples from 1 to " + juce::String (maxBlockSize)
                      + ", not \"" + value + "\"";
                return false;
            }

            request.blockSizeGiven = true;
            lastPlayingOnly = argument;
        }
        else if (argument == "--tail" || argument == "--no-tail" || argument == "--float")
        {
            if (argument == "--float")
                request.floatOutput = true;
            else
                request.tail = argument == "--tail";

            renderOnlyOption = true;
            lastRenderOnly = argument;
        }
        else if (argument == "--rate")
        {
            if (! takeValue (value))
                return false;

            if (! parseNumber (value, request.irRate) || request.irRate < 1.0 || request.irRate > 1.0e6)
            {
                error = "--rate needs a sample rate in Hz from 1 to 1000000, not \"" + value + "\"";
                return false;
            }

            irOnlyOption = true;
            lastIrOnly = argument;
        }
        else if (argument == "--verbose")
        {
            request.verbose = true;
            lastToolOption = argument;
        }
        else if (argument == "--force")
        {
            request.force = true;
            lastToolOption = argument;
        }
        else if (argument == "--input-gain")
        {
            if (! takeValue (value))
                return false;

            if (! parseNumber (value, request.inputGainDb) || request.inputGainDb < minInputGainDb
                || request.inputGainDb > maxInputGainDb)
            {
                error = "--input-gain needs a number of dB from " + juce::String ((int) minInputGainDb) + " to "
                      + juce::String ((int) maxInputGainDb) + ", not \"" + value + "\"";
                return false;
            }

            renderOnlyOption = true;
            lastRenderOnly = argument;
        }
        else
        {
            error = "unknown option " + argument;
            return false;
        }

        if (joinedValue.has_value())
        {
            error = argument + " takes no value";
            return false;
        }
    }

    switch (request.verb)
    {
        case Verb::render:
            if (irOnlyOption)
            {
                error = lastIrOnly + " applies to the ir verb only";
                return false;
            }

            if (request.paths.size() < 2)
            {
                error = "render needs an input and an output: render [options] IN... OUT";
                return false;
            }
            break;

        case Verb::ir:
            if (renderOnlyOption)
            {
                error = lastRenderOnly + " applies to the render verb only";
                return false;
            }

            if (request.paths.size() != 1)
            {
                error = "ir needs one output file: ir [options] OUT";
                return false;
            }
            break;

        case Verb::sound:
            if (renderOnlyOption || irOnlyOption || lastPlayingOnly.isNotEmpty() || lastToolOption.isNotEmpty())
            {
                error = (renderOnlyOption ? lastRenderOnly : irOnlyOption ? lastIrOnly
                         : lastPlayingOnly.isNotEmpty() ? lastPlayingOnly : lastToolOption)
                      + " is not an option of the sound";
                return false;
            }

            if (! request.paths.isEmpty())
            {
                error = "\"" + request.paths[0] + "\" is not an option of the sound (they start with --)";
                return false;
            }
            break;

        case Verb::state:
            if (renderOnlyOption || irOnlyOption || lastPlayingOnly.isNotEmpty())
            {
                error = (renderOnlyOption ? lastRenderOnly : irOnlyOption ? lastIrOnly : lastPlayingOnly)
                      + " applies to render and ir, not to state";
                return false;
            }

            if (request.paths.size() != 1)
            {
                error = "state needs one output file: state [options] OUT";
                return false;
            }

            request.saveStateFile = request.paths[0];
            break;

        case Verb::list:
        case Verb::help:
            if (anyOption || ! request.paths.isEmpty())
            {
                error = juce::String (request.verb == Verb::list ? "list" : "help") + " takes no "
                      + (anyOption ? "option " + firstOption : "argument \"" + request.paths[0] + "\"");
                return false;
            }
            break;
    }

    return true;
}

std::vector<RenderRequest::FileRead> RenderRequest::filesRead() const
{
    std::vector<FileRead> files;

    if (stateFile.isNotEmpty())
        files.push_back ({ stateFile, "the state file" });

    if (verb == Verb::render)
        for (int i = 0; i < paths.size() - 1; ++i)
            files.push_back ({ paths[i], "the input" });

    for (const auto& file : irFiles())
        files.push_back ({ file, "the IR file" });

    return files;
}

juce::StringArray RenderRequest::irFiles() const
{
    juce::StringArray files;

    for (const auto* settings : { &beforeState, &afterState })
        for (const auto& mic : settings->mics)
            if (mic.irFile.has_value() && mic.irFile->isNotEmpty())
                files.add (*mic.irFile);

    return files;
}

float RenderRequest::inputGain() const noexcept
{
    return inputGainDb == 0.0 ? 1.0f : (float) std::pow (10.0, inputGainDb / 20.0);
}

namespace
{
    /** "a, b or c". */
    juce::String oneOf (const juce::StringArray& names)
    {
        juce::StringArray allButLast (names);
        allButLast.remove (names.size() - 1);
        return allButLast.joinIntoString (", ") + " or " + names[names.size() - 1];
    }
}

juce::String RenderRequest::usageText()
{
    const auto models = SoundChoices::modelNames();

    return juce::String()
        + "Usage:\n"
        "  Speaker_QuillamoreCabs-render render [options] IN OUT\n"
        "  Speaker_QuillamoreCabs-render render [options] IN... OUT-FOLDER\n"
        "  Speaker_QuillamoreCabs-render ir [options] OUT\n"
        "  Speaker_QuillamoreCabs-render state [options] OUT\n"
        "  Speaker_QuillamoreCabs-render list\n"
        "\n"
        "render runs audio files (WAV, AIFF, FLAC, Ogg Vorbis; mono or stereo; 1 kHz to 1 MHz) through\n"
        "the cabinet processor and writes what OUT's name asks for (.wav, .aif/.aiff or .flac; into\n"
        "a folder .wav); ir writes the IR sum as a mono 32-bit float WAV;\n"
        "state writes the state document of the sound (own IR files embedded), which the\n"
        "application and the plug-ins open and --state reads; list prints the choices below.\n"
        "\n"
        "The sound (for render, ir and state):\n"
        "  --state FILE            a state file saved by the application or a host; the options\n"
        "                          below given after it override what it holds\n"
        "  --mic1 MODEL            " + oneOf (models) + " (--mic2 the same)\n"
        "  --speaker1 SPEAKER      " + oneOf (SoundChoices::speakerNames()) + ", on the microphone's model\n"
        "  --position1 N           position from 0, on the model and speaker\n"
        "  --amp1 tube|transistor  power amp\n"
        "  --ir1 FILE              mic1 plays this IR file (WAV, AIFF or FLAC, any rate; channel 0,\n"
        "                          the left of a stereo file) instead of its library choice (--ir2)\n"
        "  --library1              mic1 back to its library choice, for a state that holds a file\n"
        "                          (--library2)\n"
        "  --mic1-off, --mic1-on   switch microphone 1 off or on (mic2 the same)\n"
        "  --solo1, --solo2        solo a microphone; --no-solo clears both\n"
        "  --balance X             -1 (mic1 only) to 1 (mic2 only)\n"
        "  --eco, --no-eco         eco mode\n"
        "  --output-level DB       -24 to 12 dB (default 0), before the clip guard\n"
        "  --low-cut HZ            20 to 300 Hz high-pass on the IR sum, or off (default; 20 is off)\n"
        "  --high-cut HZ           2000 to 20000 Hz low-pass on the IR sum, or off (default; 20000 is off)\n"
        "  --mic2-polarity         mic2's IR with its sign flipped (--no-mic2-polarity: not flipped)\n"
        "  --mic2-delay MS         mic2 delayed against mic1 by 0 to 2 ms\n"
        "  --mic1-delay MS         mic1 delayed against mic2 by 0 to 2 ms, for a mic2 that leads\n"
        "\n"
        "Processing:\n"
        "  --block B               block size in samples (default 64): the clip guard silences whole\n"
        "                          blocks, and eco mode's sound depends on it; without it, outside\n"
        "                          eco mode, the processor plays larger blocks and the guard still\n"
        "                          judges blocks of 64\n"
        "  --tail, --no-tail       render until the IR sum's tail has played out (default),\n"
        "                          or keep the input's length (render only)\n"
        "  --float                 write 32-bit float samples instead of 24-bit integers (render only)\n"
        "  --input-gain DB         raise or lower the input by DB before the processor (render only)\n"
        "  --rate HZ               the sample rate of the IR sum (ir only; default 48000)\n"
        "  --save-state FILE       also write the state document of the sound, as state does\n"
        "                          (render and ir)\n"
        "  --verbose               the processor's diagnostic log on standard error\n"
        "  --force                 replace a write-protected output file (it keeps its permissions);\n"
        "                          a file the command reads is never replaced\n"
        "\n"
        "A value may also follow its option after '=' (--mic1=" + models[0] + "); after -- every argument is a\n"
        "path, even one that starts with --.\n"
        "\n"
        "Exit codes: 0 done, 1 a file could not be read or written, 2 a usage error.\n";
}
