// The names the options take are the library's: every choice that "list"
// prints, given as options, names a file of the library beside the program,
// and together they name each file once.

#include "RenderTestSupport.h"

#include "SoundChoices.h"
#include "irlibrary/IRSelection.h"

using namespace RenderTestSupport;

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
                    settings.mics[1] = { model, speaker, position, juce::String (amp) == "tube", {}, {} };

                    Speaker_QuillamoreCabsAudioProcessor processor;
                    const auto applied = SoundChoices::apply (settings, processor);
                    ASSERT_TRUE (applied.wasOk()) << applied.getErrorMessage();

                    const auto fileName = IRSelection::composeIRFileName (SoundChoices::readMicChoices (processor, 2));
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
