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
    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    ASSERT_TRUE (lines[lines.size() - 1].endsWith ("tube, transistor"));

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
