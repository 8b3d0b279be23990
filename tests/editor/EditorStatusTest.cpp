// The status line: what keeps the processor from sounding as chosen (the IR
// library's folder missing, IR files that could not be loaded) and what the
// host adds (the application's audio device), shown above the Mic buttons.

#include "EditorTestSupport.h"

#include "editor/EditorLayout.h"
#include "irlibrary/IRSelection.h"
#include "support/TempFolder.h"

using namespace EditorTest;

namespace
{
    class EditorStatus : public EditorFixture
    {
    protected:
        void TearDown() override
        {
            EditorFixture::TearDown();
            base.deleteRecursively();
        }

        /** prepareToPlay on a library under `base`, then the blocks that serve
            both load requests, in real time as the application plays: the
            one that takes them and, once the change worker has loaded the
            files, the one that makes them heard. */
        void playOneBlock()
        {
            processor.getEngine().setLibraryBaseDirectoryForTesting (base);
            processor.setPlayConfigDetails (2, 2, 48000.0, 64);
            processor.prepareToPlay (48000.0, 64);
            juce::AudioBuffer<float> block (2, 64);
            juce::MidiBuffer midi;

            for (int b = 0; b < 2; ++b)
            {
                block.clear();
                processor.processBlock (block, midi);
                ASSERT_TRUE (processor.waitForChange (10000));
            }

            tick();
        }

        juce::String fileNameOf (int micNumber)
        {
            ConvolutionEngine::MicChoices choices {};
            const auto first = micNumber == 1 ? ParameterTable::mic1_SM57_is_selected : ParameterTable::mic2_SM57_is_selected;

            for (size_t i = 0; i < choices.size(); ++i)
                choices[i] = parameter (first + (int) i);

            return IRSelection::composeIRFileName (choices);
        }

        juce::File rateFolder() const { return base.getChildFile ("IRs_QuillamoreCabs").getChildFile ("48000"); }

        juce::File base = TestSupport::freshTempPath ("cabsim_status_");
    };
}

TEST_F (EditorStatus, NothingBeforeTheFirstPrepare)
{
    tick();
    EXPECT_TRUE (editor->getStatusLines().isEmpty());
}

TEST_F (EditorStatus, AMissingLibraryIsShownWithItsFolder)
{
    ASSERT_TRUE (base.createDirectory().wasOk());
    playOneBlock();
    EXPECT_EQ (editor->getStatusLines(),
               juce::StringArray ("IR library missing: " + base.getFullPathName() + "/IRs_QuillamoreCabs/48000/"));
}

// Each microphone whose file could not be loaded is named with its file; a
// file that comes (or a choice that names a good file) takes its line away.
TEST_F (EditorStatus, IRFilesThatCouldNotBeLoadedAreNamedUntilTheyLoad)
{
    ASSERT_TRUE (rateFolder().createDirectory().wasOk());
    const auto mic1File = rateFolder().getChildFile (fileNameOf (1));
    ASSERT_TRUE (mic1File.replaceWithText ("not a WAV file"));

    playOneBlock();
    EXPECT_EQ (editor->getStatusLines(),
               juce::StringArray ("Mic 1: IR file could not be loaded: " + fileNameOf (1),
                                  "Mic 2: IR file could not be loaded: " + fileNameOf (2)));

    const auto shipped = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getParentDirectory().getChildFile ("IRs_QuillamoreCabs").getChildFile ("48000");
    ASSERT_TRUE (shipped.getChildFile (fileNameOf (1)).copyFileTo (mic1File));
    playOneBlock();
    EXPECT_EQ (editor->getStatusLines(), juce::StringArray ("Mic 2: IR file could not be loaded: " + fileNameOf (2)));
}

TEST_F (EditorStatus, TheShippedLibraryShowsNothingAndTheHostsLinesFollow)
{
    base = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    playOneBlock();
    base = juce::File();   // not ours to delete
    EXPECT_TRUE (editor->getStatusLines().isEmpty()) << editor->getStatusLines().joinIntoString ("\n");

    editor->setHostStatus (juce::StringArray ("No audio device is open"));
    tick();
    EXPECT_EQ (editor->getStatusLines(), juce::StringArray ("No audio device is open"));
    editor->setHostStatus ({});
    tick();
    EXPECT_TRUE (editor->getStatusLines().isEmpty());
}

// Drawn in the strip above the Mic buttons, which no visible control covers.
TEST_F (EditorStatus, TheStatusAreaIsClearOfEveryVisibleControl)
{
    for (int row = 1; row <= EditorLayout::numComponents; ++row)
    {
        if (! component (row).isVisible())
            continue;

        EXPECT_FALSE (component (row).getBounds().intersects (editor->getStatusArea())) << "row " << row;
    }
}
