// The names the options take are the library's: every choice that "list"
// prints, given as options, names a file of the library beside the program,
// and together they name each file once.

#include "RenderTestSupport.h"

#include "SoundChoices.h"
#include "irlibrary/IRSelection.h"

using namespace RenderTestSupport;

namespace
{
    // One microphone's words as plain literals, so that the rows of a test table can be
    // brace-initialised; they become juce::String when a row is put into the settings.
    struct MicWords
    {
        const char* model;
        const char* speaker;
        int position;
        bool tube;
    };
}

TEST (SoundChoices, EveryListedChoiceNamesItsOwnLibraryFile)
{
    const auto run = runTool ({ "list" });
    ASSERT_EQ (run.exitCode, 0);
    auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    const auto amps = lines.indexOf ("Power amps (--amp1, --amp2): tube, transistor");
    ASSERT_GT (amps, 0) << run.output;

    // After the power amps, each tone control's option with its range.
    for (auto* option : SoundChoices::toneOptions)
        EXPECT_TRUE (lines.joinIntoString ("\n", amps).contains (juce::String ("  ") + option)) << option;

    EXPECT_TRUE (run.output.contains ("--output-level  -24 to 12 dB (default 0)")) << run.output;
    EXPECT_TRUE (run.output.contains ("--high-cut      2000 to 20000 Hz (default 20000)")) << run.output;
    lines.removeRange (amps, lines.size());

    juce::StringArray named;
    int combinations = 0;

    for (auto& line : lines)
    {
        if (! line.startsWith ("  "))
            continue;

        const auto model = line.trim().upToFirstOccurrenceOf (" ", false, false);

        for (auto speakerText : juce::StringArray::fromTokens (line.trim().fromFirstOccurrenceOf (" ", false, false), ";", {}))
        {
            const auto speaker = speakerText.trim().upToFirstOccurrenceOf (" ", false, false);
            const auto range = speakerText.fromLastOccurrenceOf (" ", false, false);
            const auto last = range.contains ("-") ? range.fromFirstOccurrenceOf ("-", false, false).getIntValue() : range.getIntValue();

            for (int position = 0; position <= last; ++position)
            {
                for (const char* amp : { "tube", "transistor" })
                {
                    SCOPED_TRACE ((model + " " + speaker + " " + juce::String (position) + " " + amp).toStdString());
                    SoundChoices::Settings settings;
                    settings.mics[1] = { model, speaker, position, juce::String (amp) == "tube", {}, {}, {} };

                    Speaker_QuillamoreCabsAudioProcessor processor;
                    const auto applied = SoundChoices::apply (settings, processor);
                    ASSERT_TRUE (applied.wasOk()) << applied.getErrorMessage();

                    const auto fileName = IRSelection::composeIRFileName (processor.readMicChoices (2));
                    EXPECT_TRUE (libraryFolder().getChildFile ("48000").getChildFile (fileName).existsAsFile()) << fileName;
                    EXPECT_TRUE (fileName.contains (model + "-" + speaker)) << fileName;
                    named.addIfNotAlreadyThere (fileName);
                    ++combinations;
                }
            }
        }
    }

    // Each file of the library folder, once.
    const auto numFiles = libraryFolder().getChildFile ("48000").getNumberOfChildFiles (juce::File::findFiles, "*.wav");
    EXPECT_EQ (combinations, numFiles);
    EXPECT_EQ (named.size(), numFiles);
}

TEST (SoundChoices, SpotRowsOfTheWordsTheirFilesAndTheList)
{
    // Written out by hand: the words of a choice, the file they name, the
    // summary's words for it.
    struct Case
    {
        int mic;
        MicWords words;
        const char* fileName;
        const char* described;
    };

    const std::vector<Case> cases {
        { 1, { "SM57", "V30", 7, true }, "008a-SM57-V30-4x12.wav", "mic1 SM57 V30 position 7 tube" },
        { 2, { "i5", "G12T75", 1, false }, "026d-i5-G12T75-4x12.wav", "mic2 i5 G12T75 position 1 transistor" },
        { 1, { "sm58", "v30", 0, false }, "034d-SM58-V30-4x12.wav", "mic1 SM58 V30 position 0 transistor" },
        { 2, { "AT4050", "G12T75", 0, true }, "021a-AT4050-G12T75-4x12.wav", "mic2 AT4050 G12T75 position 0 tube" },
        { 1, { "MD21", "V30", 1, false }, "023d-MD21-V30-4x12.wav", "mic1 MD21 V30 position 1 transistor" },
        { 2, { "MD421", "G12T75", 1, true }, "017a-MD421-G12T75-4x12.wav", "mic2 MD421 G12T75 position 1 tube" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        SoundChoices::Settings settings;
        settings.mics[(size_t) (c.mic - 1)] = { juce::String (c.words.model), juce::String (c.words.speaker),
                                                c.words.position, c.words.tube, true, {}, {} };

        Speaker_QuillamoreCabsAudioProcessor processor;
        const auto applied = SoundChoices::apply (settings, processor);
        ASSERT_TRUE (applied.wasOk()) << applied.getErrorMessage();

        EXPECT_EQ (IRSelection::composeIRFileName (processor.readMicChoices (c.mic)), juce::String (c.fileName));
        EXPECT_TRUE (SoundChoices::describe (processor).contains (c.described)) << SoundChoices::describe (processor);
    }

    // Choices that name no library file are shown as the incomplete name.
    {
        Speaker_QuillamoreCabsAudioProcessor processor;   // mic1: SM7 on V30, position 2, tube
        processor.setParameter (ParameterTable::spkr1_SM7_V30_position, 9.0f);
        processor.setParameter (ParameterTable::mic2_SM57_is_selected, 0.0f);
        const auto described = SoundChoices::describe (processor);
        EXPECT_TRUE (described.startsWith ("mic1 (no library file: \"a-SM7-V30-4x12.wav\"), mic2 (no library file: \"\")")) << described;
    }

    // Neither power amp on (a state file may hold that): the choices name no
    // library file, so no power amp is reported for them either.
    {
        Speaker_QuillamoreCabsAudioProcessor processor;   // mic1: SM7 on V30, position 2, tube
        processor.setParameter (ParameterTable::poweramp1_tube_is_selected, 0.0f);
        ASSERT_EQ (processor.getParameter (ParameterTable::poweramp1_tube_is_selected), 0.0f);
        ASSERT_EQ (processor.getParameter (ParameterTable::poweramp1_transistor_is_selected), 0.0f);
        const auto described = SoundChoices::describe (processor);
        EXPECT_TRUE (described.startsWith ("mic1 (no library file: \"030SM7-V30-4x12.wav\")")) << described;
    }

    // The lines as written, whatever the platform ends them with.
    const auto lines = [] (const juce::String& text) { return text.replace ("\r\n", "\n"); };

    const auto list = runTool ({ "list" });
    ASSERT_EQ (list.exitCode, 0);

    for (const char* line : { "  SM57    V30 positions 0-7; G12T75 positions 0-3\n", "  SM58    V30 positions 0\n",
                              "  i5      V30 positions 0; G12T75 positions 0-1\n", "  AT4050  V30 positions 0-2; G12T75 positions 0\n" })
        EXPECT_TRUE (lines (list.output).contains (line)) << line << list.output;

    const auto usage = runTool ({ "help" });
    EXPECT_TRUE (lines (usage.output).contains ("  --mic1 MODEL            SM57, SM58, SM7, i5, MD421, MD21 or AT4050 (--mic2 the same)\n"
                                        "  --speaker1 SPEAKER      V30 or G12T75, on the microphone's model\n")) << usage.output;
    EXPECT_TRUE (usage.output.contains ("(--mic1=SM57)")) << usage.output;

    // Help asked for after a verb and its options, as users ask for it; after
    // "--" it is a file name.
    for (const auto& arguments : { juce::StringArray { "render", "--help" }, juce::StringArray { "ir", "--mic1", "SM57", "-h" },
                                   juce::StringArray { "state", "--bogus", "--help" } })
    {
        const auto asked = runTool (arguments);
        EXPECT_EQ (asked.exitCode, 0) << arguments.joinIntoString (" ");
        EXPECT_EQ (asked.output, usage.output) << arguments.joinIntoString (" ");
    }

    EXPECT_EQ (runTool ({ "render", "--", "--help", "out.wav" }, true).exitCode, 1);
}
