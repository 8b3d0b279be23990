/*
 * Turns a command line into a RenderRequest and supplies the usage text. parse() resolves the verb
 * and parseSoundOptions() sets one of its own; both hand the rest to parseOptions(), which looks
 * each option up in a table and calls the row's apply function with a shared Parse. That function
 * writes into the request, for sound options into the settings group Parse points to at that
 * moment, so the order of options matters. Once the line is read, the verb decides which options
 * and how many paths are valid. A failure returns false with a message for the user.
 */
#include "RenderCommandLine.h"

#include "SoundChoices.h"
#include "processor/FactorySounds.h"
#include "common/ToneControls.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace
{
    /** A whole decimal number, nothing else around it. */
    bool parseInteger (const juce::String& text, int minimum, int maximum, int& result)
    {
        const auto trimmed = text.trim();

        // At most nine digits keep the value within int (999999999 is below 2147483647), so
        // getIntValue() cannot overflow. Signs are refused along with everything else that is not
        // a digit.
        if (trimmed.isEmpty() || trimmed.length() > 9 || ! trimmed.containsOnly ("0123456789"))
            return false;

        const auto value = trimmed.getIntValue();

        if (value < minimum || value > maximum)
            return false;

        // Written only on success, so a default already in result survives a refused value.
        result = value;
        return true;
    }

    /** A finite decimal number, nothing else around it. */
    bool parseNumber (const juce::String& text, double& result)
    {
        // Kept in a variable because end points into this string until the check below.
        const auto utf8 = text.trim().toStdString();

        if (utf8.empty())
            return false;

        char* end = nullptr;
        const auto value = std::strtod (utf8.c_str(), &end);

        // strtod stops at the first character it cannot use, so "3.5x" leaves end short of the
        // text's end and is refused. "inf", "nan" and an overflowing "1e999" do parse, and
        // isfinite catches them; callers can therefore rely on plain range comparisons.
        if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return false;

        result = value;
        return true;
    }

    /** The value at which a tone control is off, for the cuts (their
        defaults, at one end of the range); nothing for the others. */
    std::optional<float> offValue (int tone)
    {
        // tone counts from the first tone row, as the controls array does, while these
        // ToneControls functions take an index into the whole parameter table.
        const auto index = ParameterTable::firstToneIndex + tone;

        if (ToneControls::hasOffEnd (index))
            return ToneControls::offValue (index);

        return std::nullopt;
    }

    // Matches the verb word exactly, case included, and leaves verb alone when nothing matches.
    // Verb::sound has no word here, so a command line cannot ask for it; only parseSoundOptions()
    // sets it.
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
}

bool RenderRequest::parse (const juce::StringArray& arguments, RenderRequest& request, juce::String& error)
{
    // A request used before keeps nothing from its last parse. After a false return it may be
    // partly filled, so only error is meaningful then.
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
        // The scan does not know which options take values, so "render --state --help" is a
        // request for help too. It stops at "--", after which "--help" is a path. The remaining
        // arguments are not parsed, and mistakes among them are not reported.
        if (arguments[i] == "--help" || arguments[i] == "-h")
        {
            request.verb = Verb::help;
            return true;
        }
    }

    return parseOptions (arguments, 1, request, error);
}

// Parses options that have no verb word in front, hence the start at index 0. With Verb::sound,
// parseOptions() refuses paths and every option outside Scope::sound.
bool RenderRequest::parseSoundOptions (const juce::StringArray& options, RenderRequest& request, juce::String& error)
{
    request = {};
    request.verb = Verb::sound;
    return parseOptions (options, 0, request, error);
}

namespace
{
    /** Which verbs an option belongs to. */
    enum class Scope
    {
        sound,        // render, ir, state, and the sound options of a front end
        playing,      // render and ir
        renderOnly,
        irOnly,
        tool,         // of the command, not of the sound: render, ir and state
        // Sizes the array in parseOptions() that is indexed by scope, so it has to stay last.
        numScopes
    };

    /** What a parse has read so far. */
    struct Parse
    {
        RenderRequest& request;
        // Points into request: at beforeState from the start, and at afterState once applyState()
        // has run. Without --state or --sound, every sound option therefore lands in beforeState.
        SoundChoices::Settings* settings;   // the group before or after the state
        // Apply functions that serve several options tell them apart by this name, and messages
        // quote it.
        juce::String option;                // as given, without a joined value
        juce::String error;

        // Stores the message and returns false, so that an apply function can report and leave in
        // one statement.
        bool fail (const juce::String& message)
        {
            error = message;
            return false;
        }
    };

    /** One option: its name, the microphone or tone control it is about (1
        or 2 for --mic1 and --mic2 ...; the tone control's index for those;
        otherwise 0), whether it takes a value and what it does with it. A
        row marked `once` may stand once on a command line. */
    struct OptionRow
    {
        juce::String name;
        int number;
        bool takesValue;
        Scope scope;
        bool once;
        // Returns false after setting Parse::error. For an option without a value, the string
        // passed is empty.
        bool (*apply) (Parse&, int number, const juce::String& value);
    };

    // Microphone numbers start at 1 and the array at 0. The number must be 1 or 2; rows that are
    // not about a microphone carry 0 and must not come here.
    SoundChoices::MicSettings& micOf (Parse& p, int number)
    {
        return p.settings->mics[(size_t) (number - 1)];
    }

    // Serves --state and --sound. A state file is only noted by name, while a factory sound is
    // looked up at once, so that a wrong name fails during parsing with the list of valid ones.
    bool applyState (Parse& p, int, const juce::String& value)
    {
        // The table's `once` flag catches the same option given twice; this catches one of each. A
        // negative factorySound means none was chosen.
        if (p.request.stateFile.isNotEmpty() || p.request.factorySound >= 0)
            return p.fail ("--state and --sound each give a whole sound: give one of them");

        if (p.option == "--sound")
        {
            p.request.factorySound = FactorySounds::find (value);

            if (p.request.factorySound < 0)
            {
                juce::StringArray names;

                for (int i = 0; i < FactorySounds::count(); ++i)
                    names.add (FactorySounds::name (i));

                return p.fail ("unknown sound \"" + value + "\" for --sound; the factory sounds are "
                               + names.joinIntoString (", "));
            }
        }
        else
        {
            p.request.stateFile = value;
        }

        // From here on sound options go to the second group. With "--eco --state FILE --no-eco",
        // beforeState.eco becomes true and afterState.eco false, and both are kept.
        p.settings = &p.request.afterState;
        return true;
    }

    /** A model or speaker word: the library's own spelling of it, or the
        option's message naming what the library offers. */
    bool applyLibraryName (Parse& p, int number, const juce::String& value, const char* what,
                           juce::String (*canonical) (const juce::String&), juce::StringArray (*offered)(),
                           std::optional<juce::String> SoundChoices::MicSettings::* field)
    {
        // An empty result from canonical() means that the library does not know the word. Storing
        // the canonical spelling rather than the user's keeps one form of each name in the
        // settings.
        const auto name = canonical (value);

        if (name.isEmpty())
            return p.fail ("unknown " + juce::String (what) + " \"" + value + "\" for " + p.option
                           + "; the library offers " + offered().joinIntoString (", "));

        // field is a pointer to member, which lets one function fill either the model or the
        // speaker of the chosen microphone.
        micOf (p, number).*field = name;
        return true;
    }

    bool applyModel (Parse& p, int number, const juce::String& value)
    {
        return applyLibraryName (p, number, value, "model", SoundChoices::canonicalModelName,
                                 SoundChoices::modelNames, &SoundChoices::MicSettings::model);
    }

    bool applySpeaker (Parse& p, int number, const juce::String& value)
    {
        return applyLibraryName (p, number, value, "speaker", SoundChoices::canonicalSpeakerName,
                                 SoundChoices::speakerNames, &SoundChoices::MicSettings::speaker);
    }

    bool applyPosition (Parse& p, int number, const juce::String& value)
    {
        int position = 0;

        // This checks the number's form and a general upper bound. Whether the chosen model and
        // speaker have such a position is not decided here, since those options may still follow.
        if (! parseInteger (value, 0, 999, position))
            return p.fail (p.option + " needs a position number from 0 (see the list verb), not \"" + value + "\"");

        micOf (p, number).position = position;
        return true;
    }

    bool applyAmp (Parse& p, int number, const juce::String& value)
    {
        if (value.equalsIgnoreCase ("tube"))
            micOf (p, number).tube = true;
        else if (value.equalsIgnoreCase ("transistor"))
            micOf (p, number).tube = false;
        else
            return p.fail ("unknown power amp \"" + value + "\" for " + p.option + "; the library offers tube, transistor");

        return true;
    }

    // Stores the path as given. An empty one is refused because an empty irFile already has a
    // meaning: applyLibrary() uses it for "back to the library choice".
    bool applyIRFile (Parse& p, int number, const juce::String& value)
    {
        if (value.isEmpty())
            return p.fail (p.option + " needs an IR file");

        micOf (p, number).irFile = value;
        return true;
    }

    bool applyLibrary (Parse& p, int number, const juce::String&)
    {
        // An empty string, not an empty optional: the optional without a value means that the
        // option was not given, while this one records a choice. irFiles() skips it, as there is
        // no file to read.
        micOf (p, number).irFile = juce::String();
        return true;
    }

    bool applyMicOn (Parse& p, int number, const juce::String&)
    {
        // The table has a "-on" and a "-off" row for each microphone, and the ending of the
        // option's name tells them apart.
        micOf (p, number).active = p.option.endsWith ("-on");
        return true;
    }

    bool applySolo (Parse& p, int number, const juce::String&)
    {
        // Number 0 is the --no-solo row. It has to be handled before micOf(), which would index
        // element -1.
        if (number == 0)
        {
            p.settings->mics[0].solo = false;
            p.settings->mics[1].solo = false;
        }
        else
        {
            // The other microphone's solo is left as it is, so --solo1 and --solo2 can both be in
            // force.
            micOf (p, number).solo = true;
        }

        return true;
    }

    bool applyBalance (Parse& p, int, const juce::String& value)
    {
        double balance = 0.0;

        // parseNumber() has already refused NaN, for which both comparisons would be false and let
        // it through.
        if (! parseNumber (value, balance) || balance < -1.0 || balance > 1.0)
            return p.fail ("--balance needs a number from -1 (mic1 only) to 1 (mic2 only), not \"" + value + "\"");

        p.settings->balance = (float) balance;
        return true;
    }

    // Handles every tone row. tone is the row's number in the table and indexes both the controls
    // array and the settings' tone array, so the two must keep the same order.
    bool applyTone (Parse& p, int tone, const juce::String& value)
    {
        const auto& range = ToneControls::controls[tone];

        // A tone switch takes no value, so giving the option means on. Only the polarity switch
        // has a counterpart for off, applyNoPolarity().
        if (range.isSwitch)
        {
            p.settings->tone[(size_t) tone] = 1.0f;
            return true;
        }

        double number = 0.0;

        // The cuts are off at one end of their range, and take "off" for it
        // as the editor does.
        if (const auto off = offValue (tone); off.has_value() && value.trim().equalsIgnoreCase (ToneControls::offText))
            number = (double) *off;
        else if (! parseNumber (value, number) || number < range.minimum || number > range.maximum)
            return p.fail (p.option + " needs a number from " + juce::String (range.minimum) + " to "
                           + juce::String (range.maximum) + " (" + range.unit + ")"
                           + (offValue (tone).has_value() ? " or " + juce::String (ToneControls::offText) : juce::String())
                           + ", not \"" + value + "\"");

        p.settings->tone[(size_t) tone] = (float) number;
        return true;
    }

    bool applyNoPolarity (Parse& p, int, const juce::String&)
    {
        // Writes an explicit 0 instead of clearing the entry, so that the option given after
        // --state is a setting in its own right. The subtraction turns the table index into one
        // counted from the first tone row.
        p.settings->tone[(size_t) (ParameterTable::mic2_polarity_inverted - ParameterTable::firstToneIndex)] = 0.0f;
        return true;
    }

    bool applyEco (Parse& p, int, const juce::String&)
    {
        // One function for both names: "--eco" gives true and "--no-eco" false. The last one given
        // in a group wins.
        p.settings->eco = p.option == "--eco";
        return true;
    }

    bool applySaveState (Parse& p, int, const juce::String& value)
    {
        if (value.isEmpty())
            return p.fail ("--save-state needs a file");

        p.request.saveStateFile = value;
        return true;
    }

    bool applyBlock (Parse& p, int, const juce::String& value)
    {
        // parseInteger() writes blockSize only when it accepts the value, so the default stays in
        // place otherwise.
        if (! parseInteger (value, 1, RenderRequest::maxBlockSize, p.request.blockSize))
            return p.fail ("--block needs a whole number of samples from 1 to " + juce::String (RenderRequest::maxBlockSize)
                           + ", not \"" + value + "\"");

        // Lets later code tell an explicit "--block 64" from the default of the same size; the
        // usage text describes how the two differ in processing.
        p.request.blockSizeGiven = true;
        return true;
    }

    bool applyTail (Parse& p, int, const juce::String&)
    {
        // Shared by --tail and --no-tail; the later of the two decides.
        p.request.tail = p.option == "--tail";
        return true;
    }

    bool applyFloat (Parse& p, int, const juce::String&)
    {
        p.request.floatOutput = true;
        return true;
    }

    bool applyInputGain (Parse& p, int, const juce::String& value)
    {
        // A reference to the request's field, so parseNumber() writes there directly, before the
        // range is checked. On failure the whole parse ends and the request is not used.
        auto& gain = p.request.inputGainDb;

        if (! parseNumber (value, gain) || gain < RenderRequest::minInputGainDb || gain > RenderRequest::maxInputGainDb)
            return p.fail ("--input-gain needs a number of dB from " + juce::String ((int) RenderRequest::minInputGainDb)
                           + " to " + juce::String ((int) RenderRequest::maxInputGainDb) + ", not \"" + value + "\"");

        return true;
    }

    bool applyJobs (Parse& p, int, const juce::String& value)
    {
        // The upper bound comes from the request's own constant, which the message prints as well,
        // so changing it there changes both.
        if (! parseInteger (value, 1, RenderRequest::maxJobs, p.request.jobs))
            return p.fail ("--jobs needs a whole number of threads from 1 to " + juce::String (RenderRequest::maxJobs)
                           + ", not \"" + value + "\"");

        return true;
    }

    bool applyRate (Parse& p, int, const juce::String& value)
    {
        auto& rate = p.request.irRate;

        // Fractions of a hertz are accepted, since the rate is read as a double.
        if (! parseNumber (value, rate) || rate < 1.0 || rate > 1.0e6)
            return p.fail ("--rate needs a sample rate in Hz from 1 to 1000000, not \"" + value + "\"");

        return true;
    }

    bool applyVerbose (Parse& p, int, const juce::String&)
    {
        p.request.verbose = true;
        return true;
    }

    bool applyForce (Parse& p, int, const juce::String&)
    {
        p.request.force = true;
        return true;
    }

    /** Every option; the usage text (RenderRequest::usageText) says what
        each does.

        A table of our own rather than CLI11's or cxxopts': the sound options
        apply in two groups, those before --state and those after it, in
        command-line order, and every message a mistake gives ("--balance
        needs a value", "--eco takes no value", "unknown option --x") is the
        user's interface; both libraries take "--eco=1" for a switch and word
        their own errors, which would have to be caught and rewritten one
        by one. What they would save (the "=" and "--" forms) is the loop
        below. */
    const std::vector<OptionRow>& optionTable()
    {
        // Built by the lambda on the first call and never changed afterwards, so the row pointers
        // that findOption() hands out stay valid. C++ makes this initialisation of a local static
        // thread-safe.
        static const auto table = []
        {
            // Names for the two bool columns, so that the rows below read as words.
            constexpr bool value = true, noValue = false, once = true, anyTimes = false;
            std::vector<OptionRow> rows {
                { "--state",            0, value,   Scope::sound,      once,     applyState },
                { "--sound",            0, value,   Scope::sound,      once,     applyState },
                { "--balance",          0, value,   Scope::sound,      anyTimes, applyBalance },
                { "--no-solo",          0, noValue, Scope::sound,      anyTimes, applySolo },
                { "--no-mic2-polarity", 0, noValue, Scope::sound,      anyTimes, applyNoPolarity },
                { "--eco",              0, noValue, Scope::sound,      anyTimes, applyEco },
                { "--no-eco",           0, noValue, Scope::sound,      anyTimes, applyEco },
                { "--save-state",       0, value,   Scope::playing,    once,     applySaveState },
                { "--block",            0, value,   Scope::playing,    anyTimes, applyBlock },
                { "--tail",             0, noValue, Scope::renderOnly, anyTimes, applyTail },
                { "--no-tail",          0, noValue, Scope::renderOnly, anyTimes, applyTail },
                { "--float",            0, noValue, Scope::renderOnly, anyTimes, applyFloat },
                { "--input-gain",       0, value,   Scope::renderOnly, anyTimes, applyInputGain },
                { "--jobs",             0, value,   Scope::renderOnly, anyTimes, applyJobs },
                { "--rate",             0, value,   Scope::irOnly,     anyTimes, applyRate },
                { "--verbose",          0, noValue, Scope::tool,       anyTimes, applyVerbose },
                { "--force",            0, noValue, Scope::tool,       anyTimes, applyForce },
            };

            // The options of each microphone: "--mic1" and "--mic2" ...
            const struct { const char* stem; const char* suffix; bool takesValue; decltype (&applyModel) apply; } perMic[] {
                { "--mic", "", value, applyModel },         { "--speaker", "", value, applySpeaker },
                { "--position", "", value, applyPosition }, { "--amp", "", value, applyAmp },
                { "--ir", "", value, applyIRFile },         { "--library", "", noValue, applyLibrary },
                { "--mic", "-off", noValue, applyMicOn },   { "--mic", "-on", noValue, applyMicOn },
                { "--solo", "", noValue, applySolo },
            };

            // Joins stem, number and suffix: "--mic", 2 and "-off" give "--mic2-off" with number
            // 2. Nine entries for two microphones make 18 rows, and a new per-microphone option
            // needs one entry here.
            for (const auto& option : perMic)
                for (int m = 1; m <= 2; ++m)
                    rows.push_back ({ option.stem + juce::String (m) + option.suffix, m, option.takesValue,
                                      Scope::sound, anyTimes, option.apply });

            // Here the number is the tone index from 0, not a microphone. The names come from
            // SoundChoices::toneOptions, which must list them in the order of the controls array.
            // A switch gets a row without a value.
            for (int tone = 0; tone < ParameterTable::numToneRows; ++tone)
                rows.push_back ({ SoundChoices::toneOptions[tone], tone, ! ToneControls::controls[tone].isSwitch,
                                  Scope::sound, anyTimes, applyTone });

            return rows;
        }();

        return table;
    }

    // A linear search for the exact, case-sensitive name; abbreviations are not matched. Null
    // means that the option is unknown.
    const OptionRow* findOption (const juce::String& name)
    {
        for (const auto& row : optionTable())
            if (row.name == name)
                return &row;

        return nullptr;
    }
}

// Reads the arguments from index first on, in order, and applies each option as it comes. What
// depends on the whole line, such as the number of paths or an option that does not suit the verb,
// is checked after the loop. The first mistake ends the parse.
bool RenderRequest::parseOptions (const juce::StringArray& arguments, int first, RenderRequest& request, juce::String& error)
{
    Parse p { request, &request.beforeState, {}, {} };
    bool optionsEnded = false;
    // Kept for list and help, which take no options and name the first one in their message.
    juce::String firstOption;
    std::array<juce::String, (size_t) Scope::numScopes> lastOf;   // the last option given of each scope
    juce::StringArray given;

    for (int i = first; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];

        // Anything without two leading dashes is a path, including "-" and "-x". Paths and options
        // may be mixed; the paths keep their order, which matters for render, where the last one
        // is the output.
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
            // Splits at the first "=" only, so "--ir1=a=b.wav" gives the value "a=b.wav". "--ir1="
            // gives an empty value, which is still a value; the apply function decides whether to
            // accept it.
            joinedValue = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
        }

        if (firstOption.isEmpty())
            firstOption = argument;

        const auto* row = findOption (argument);

        if (row == nullptr)
        {
            error = "unknown option " + argument;
            return false;
        }

        p.option = argument;

        // Compares names without their values, since argument has lost its "=..." part by now.
        if (row->once && given.contains (argument))
        {
            error = argument + " may be given once";
            return false;
        }

        given.add (argument);
        juce::String value;

        if (row->takesValue)
        {
            // Taking the joined value out empties joinedValue, so that the check after apply()
            // finds it set only when the option had no use for it.
            if (joinedValue.has_value())
                value = *std::exchange (joinedValue, std::nullopt);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
            {
                error = argument + " needs a value";
                return false;
            }
        }

        if (! row->apply (p, row->number, value))
        {
            error = p.error;
            return false;
        }

        // Still set only for a switch written like "--eco=1". The switch has been applied by then,
        // which does no harm because the parse fails.
        if (joinedValue.has_value())
        {
            error = argument + " takes no value";
            return false;
        }

        // Later options of the same scope replace earlier ones, so a message names the last: "ir
        // --tail --float OUT" complains about --float.
        lastOf[(size_t) row->scope] = argument;
    }

    const auto& renderOnly = lastOf[(size_t) Scope::renderOnly];
    const auto& irOnly = lastOf[(size_t) Scope::irOnly];
    const auto& playing = lastOf[(size_t) Scope::playing];
    const auto& tool = lastOf[(size_t) Scope::tool];

    switch (request.verb)
    {
        case Verb::render:
            if (irOnly.isNotEmpty())
            {
                error = irOnly + " applies to the ir verb only";
                return false;
            }

            // The last path is the output and all before it are inputs, the same split that
            // filesRead() makes.
            if (request.paths.size() < 2)
            {
                error = "render needs an input and an output: render [options] IN... OUT";
                return false;
            }
            break;

        case Verb::ir:
            if (renderOnly.isNotEmpty())
            {
                error = renderOnly + " applies to the render verb only";
                return false;
            }

            if (request.paths.size() != 1)
            {
                error = "ir needs one output file: ir [options] OUT";
                return false;
            }
            break;

        case Verb::sound:
            // Checks the four scopes that do not describe the sound. The first one in this order
            // that was used is reported, wherever it stood among the options.
            for (const auto* option : { &renderOnly, &irOnly, &playing, &tool })
            {
                if (option->isNotEmpty())
                {
                    error = *option + " is not an option of the sound";
                    return false;
                }
            }

            if (! request.paths.isEmpty())
            {
                error = "\"" + request.paths[0] + "\" is not an option of the sound (they start with --)";
                return false;
            }
            break;

        case Verb::state:
            if (renderOnly.isNotEmpty() || irOnly.isNotEmpty())
            {
                error = renderOnly.isNotEmpty() ? renderOnly + " applies to the render verb only"
                                                : irOnly + " applies to the ir verb only";
                return false;
            }

            if (playing.isNotEmpty())
            {
                error = playing + " applies to render and ir, not to state";
                return false;
            }

            if (request.paths.size() != 1)
            {
                error = "state needs one output file: state [options] OUT";
                return false;
            }

            // The state verb's output goes into the field that --save-state fills for the other
            // verbs. The two cannot collide, because --save-state is in the playing scope and was
            // refused above.
            request.saveStateFile = request.paths[0];
            break;

        case Verb::list:
        case Verb::help:
            // help comes here only as the first word; a "--help" further on has already returned
            // from parse(). A bare "--" is neither an option nor a path and passes.
            if (firstOption.isNotEmpty() || ! request.paths.isEmpty())
            {
                error = juce::String (request.verb == Verb::list ? "list" : "help") + " takes no "
                      + (firstOption.isNotEmpty() ? "option " + firstOption : "argument \"" + request.paths[0] + "\"");
                return false;
            }
            break;
    }

    return true;
}

// Lists the files the request names for reading, each with the words a message can use for it.
// Output paths and a factory sound are left out, and a file named twice appears twice.
std::vector<RenderRequest::FileRead> RenderRequest::filesRead() const
{
    std::vector<FileRead> files;

    if (stateFile.isNotEmpty())
        files.push_back ({ stateFile, "the state file" });

    // Stops before the last path, which is the output. The single path of ir and state is an
    // output as well, so only render adds any.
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

    // Both groups count, whatever the later one overrides: with "--ir1 a.wav --state FILE
    // --library1", a.wav is still listed, because it remains in beforeState.
    for (const auto* settings : { &beforeState, &afterState })
        for (const auto& mic : settings->mics)
            if (mic.irFile.has_value() && mic.irFile->isNotEmpty())
                files.add (*mic.irFile);

    return files;
}

float RenderRequest::inputGain() const noexcept
{
    // Decibels of amplitude to a factor: 20 dB gives 10, and -6 dB about 0.501. Zero, meaning no
    // change, gives exactly 1 without calling pow.
    return inputGainDb == 0.0 ? 1.0f : (float) std::pow (10.0, inputGainDb / 20.0);
}

namespace
{
    /** "a, b or c". */
    juce::String oneOf (const juce::StringArray& names)
    {
        juce::StringArray allButLast (names);
        // Expects at least two names, as " or " is written in any case; a single name would come
        // out with it in front.
        allButLast.remove (names.size() - 1);
        return allButLast.joinIntoString (", ") + " or " + names[names.size() - 1];
    }
}

namespace
{
    /** The tone options' lines of the help: each option with its value's
        unit ("--low-cut HZ"), then its words, where "{range}" stands for its
        range ("20 to 300 Hz"), "{default}" for its default and "{off}" for
        the value at which it is off (ToneControls). */
    juce::String toneHelp()
    {
        // One text per tone row, matched by position with the controls and toneOptions arrays. A
        // row added or moved there needs the same change here, or an option gets another one's
        // description.
        const char* const words[ParameterTable::numToneRows] {
            "{range} (default {default}), before the clip guard",
            "{range} high-pass on the IR sum, or off (default; {off} is off)",
            "{range} low-pass on the IR sum, or off (default; {off} is off)",
            "mic2's IR with its sign flipped (--no-mic2-polarity: not flipped)",
            "mic2 delayed against mic1 by {range}",
            "mic1 delayed against mic2 by {range}, for a mic2 that leads",
        };

        juce::String text;

        for (int tone = 0; tone < ParameterTable::numToneRows; ++tone)
        {
            const auto row = ParameterTable::firstToneIndex + tone;
            const auto& control = ToneControls::controls[tone];
            const auto unit = juce::String (control.unit);
            // Only options that take a value show a unit after the name, as the table's takesValue
            // column has it.
            const auto option = juce::String (SoundChoices::toneOptions[tone]) + (control.isSwitch ? "" : " " + unit.toUpperCase());

            // Two spaces and 24 padded characters start the description in the column that the
            // fixed lines of usageText() use.
            text << "  " << option.paddedRight (' ', 24)
                 << juce::String (words[tone])
                        .replace ("{range}", juce::String (control.minimum) + " to " + juce::String (control.maximum) + " " + unit)
                        .replace ("{default}", juce::String (ToneControls::defaultOf (row)))
                        .replace ("{off}", ToneControls::hasOffEnd (row) ? juce::String (ToneControls::offValue (row)) : juce::String())
                 << "\n";
        }

        return text;
    }
}

juce::String RenderRequest::usageText()
{
    // The names are fetched when the text is built, so the help lists what the library offers at
    // that moment. The first model also serves as the example for the "=" form near the end, so
    // the list must not be empty.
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
        "  --sound NAME            start from a factory sound (see the list verb), as --state does\n"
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
        + toneHelp() +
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
        "  --jobs N                render N inputs at a time, each on a thread of its own (render\n"
        "                          only; default: one thread per core but one)\n"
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
