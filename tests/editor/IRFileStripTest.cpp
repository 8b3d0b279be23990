// The strip of the microphones' own IR files: previous and next through a
// folder, a file dropped on either half, the library's controls and the
// Library / File switch, the chooser's folder, and Align against IRs made
// with a known offset and sign.

#include "EditorTestSupport.h"

#include "editor/IRFileStrip.h"
#include "editor/IRFolderSetting.h"
#include "support/TempFolder.h"
#include "support/WindowTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace EditorTest;
namespace P = ParameterTable;
namespace L = EditorLayout;

namespace
{
    /** A cabinet-like IR: a few clicks of either sign over a short decay,
        with its first sample at `start`. */
    std::vector<float> testIR (int start, float sign, int length = 2400)
    {
        std::vector<float> samples ((size_t) length, 0.0f);
        juce::Random random (7);

        for (int i = 0; i + start < length && i < 1200; ++i)
            samples[(size_t) (i + start)] = sign * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / 120.0f);

        return samples;
    }

    /** Writes `channels` (each the same length) as a 24-bit WAV file at 48 kHz. */
    void writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels)
    {
        file.deleteFile();
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());

        for (size_t c = 0; c < channels.size(); ++c)
            buffer.copyFrom ((int) c, 0, channels[c].data(), (int) channels[c].size());

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (file.createOutputStream().release(), 48000.0,
                                                                                 (unsigned int) channels.size(), 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    void writeIR (const juce::File& file, int start = 0, float sign = 1.0f)
    {
        writeWav (file, { testIR (start, sign) });
    }
}

class IRFileStripTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        strip().setSettingsFile (temp["settings/files.xml"]);
    }

    IRFileStrip& strip() const { return editor->getIRFileStrip(); }
    juce::Button& stripButton (int mic, int control) const { return dynamic_cast<juce::Button&> (strip().getControl (mic, control)); }

    void clickStrip (int mic, int control)
    {
        stripButton (mic, control).triggerClick();
        pump();
    }

    /** Waits for the loader, then lets the host hear and the editor show
        what it did. */
    void settle()
    {
        ASSERT_TRUE (processor.getMicIRFiles().waitUntilIdle (10000));
        pump();
        tick();
    }

    juce::String playing (int mic) const
    {
        const auto source = processor.getMicIRFiles().getSource (mic);
        return source != nullptr ? juce::File (source->path).getFileName() : juce::String ("(none)");
    }

    void load (int mic, const juce::File& file)
    {
        strip().loadFile (mic, file);
        settle();
    }

    TestSupport::TempFolder temp;
};

// Name order with case ignored, only the audio files the loader reads, and
// wrapping at both ends.
TEST_F (IRFileStripTest, PreviousAndNextStepThroughTheFolderInNameOrderAndWrap)
{
    writeIR (temp["b.wav"]);
    writeIR (temp["A.wav"]);
    temp["notes.txt"].replaceWithText ("not an IR");

    juce::AiffAudioFormat aiff;
   #if JUCE_USE_FLAC
    juce::FlacAudioFormat flac;
   #else
    juce::WavAudioFormat flac;   // a build that reads no FLAC (Windows) steps through a WAV file under a .flac name the same
   #endif

    for (auto [format, name] : { std::pair<juce::AudioFormat*, const char*> { &aiff, "c.aiff" }, { &flac, "D.flac" } })
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (temp[name].createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto ir = testIR (0, 1.0f);
        const float* channels[] { ir.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) ir.size()));
    }

    EXPECT_FALSE (stripButton (1, L::irNext).isEnabled()) << "no file yet: nothing to step through";

    load (1, temp["b.wav"]);
    ASSERT_EQ (playing (1), "b.wav");
    EXPECT_TRUE (stripButton (1, L::irNext).isEnabled());

    struct Step { int control; const char* then; };
    const Step steps[] { { L::irNext, "c.aiff" }, { L::irNext, "D.flac" }, { L::irNext, "A.wav" },
                         { L::irPrevious, "D.flac" }, { L::irPrevious, "c.aiff" }, { L::irPrevious, "b.wav" },
                         { L::irPrevious, "A.wav" } };

    for (auto s : steps)
    {
        clickStrip (1, s.control);
        settle();
        EXPECT_EQ (playing (1), s.then);
        EXPECT_EQ (parameter (P::mic1_uses_ir_file), 1.0f);
    }

    EXPECT_EQ (playing (2), "(none)") << "Mic 2 untouched";
    EXPECT_EQ (strip().getSourceLabel (1).getText(), "Mic 1: A.wav");
}

TEST_F (IRFileStripTest, AFolderWithNoOtherAudioFileKeepsTheFile)
{
    writeIR (temp["only/one.wav"]);
    temp["only/readme.txt"].replaceWithText ("no IR here");
    load (2, temp["only/one.wav"]);
    ASSERT_EQ (playing (2), "one.wav");
    const auto before = processor.getMicIRFiles().getSource (2);

    for (int control : { L::irNext, L::irPrevious })
    {
        clickStrip (2, control);
        settle();
        EXPECT_EQ (processor.getMicIRFiles().getSource (2), before) << "not even read again";
    }

    // The file gone from its folder with nothing else there: still nothing to step to.
    temp["only/one.wav"].deleteFile();
    clickStrip (2, L::irNext);
    settle();
    EXPECT_EQ (processor.getMicIRFiles().getSource (2), before);
    EXPECT_TRUE (processor.getLibraryProblems().isEmpty()) << processor.getLibraryProblems().joinIntoString ("; ");
}

// The left half of the editor is Mic 1's, the right half Mic 2's, in the
// panel and in the strips alike; only audio files are taken.
TEST_F (IRFileStripTest, ADroppedFileLoadsOnTheMicrophoneOfItsHalf)
{
    writeIR (temp["left.wav"]);
    writeIR (temp["right.wav"]);
    temp["cab.state"].replaceWithText ("<Root/>");

    EXPECT_FALSE (editor->isInterestedInFileDrag ({ temp.path ("cab.state") }));
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ temp.path ("cab.state"), temp.path ("left.wav") }));

    struct Drop { const char* file; int x, y; int mic; };
    const Drop drops[] {
        { "left.wav", 100, 400, 1 },     // Mic 1's column of the panel
        { "right.wav", 520, 300, 2 },    // Mic 2's column
        { "right.wav", 120, 860, 1 },    // Mic 1's part of the IR strip
        { "left.wav", 299, 790, 1 },     // the tone strip, just left of the middle
        { "left.wav", 300, 20, 2 },      // the middle belongs to Mic 2
    };

    for (auto d : drops)
    {
        SCOPED_TRACE (juce::String (d.file) + " at " + juce::String (d.x) + ", " + juce::String (d.y));
        const auto other = processor.getMicIRFiles().getSource (3 - d.mic);

        editor->fileDragEnter ({ temp.path (d.file) }, d.x, d.y);
        editor->filesDropped ({ temp.path ("cab.state"), temp.path (d.file) }, d.x, d.y);
        settle();

        EXPECT_EQ (playing (d.mic), d.file);
        EXPECT_EQ (parameter (P::usesIRFileIndex (d.mic)), 1.0f);
        EXPECT_EQ (processor.getMicIRFiles().getSource (3 - d.mic), other) << "the other microphone keeps its file";
    }

    // Nothing audio in the drop: nothing changes.
    const auto before = processor.getMicIRFiles().getSource (1);
    editor->filesDropped ({ temp.path ("cab.state") }, 100, 400);
    settle();
    EXPECT_EQ (processor.getMicIRFiles().getSource (1), before);
}

// A click on a library control of a microphone that plays its own file
// switches it back to the library before the load request; the other
// microphone keeps its file. The strip's switch goes both ways in one click.
TEST_F (IRFileStripTest, LibraryControlsAndTheSwitchChooseBetweenLibraryAndFile)
{
    writeWav (temp["stereo.wav"], { testIR (0, 1.0f), testIR (5, -1.0f) });
    load (1, temp["stereo.wav"]);
    load (2, temp["stereo.wav"]);

    EXPECT_EQ (strip().getSourceLabel (1).getText(), "Mic 1: stereo.wav (left of 2 channels)");
    EXPECT_EQ (strip().getSourceLabel (1).getTooltip(), temp.path ("stereo.wav") + " (2 channels: the left one plays)")
        << "a long name is cut in the label; the tooltip keeps it whole";
    EXPECT_TRUE (stripButton (1, L::irFile).getToggleState());
    EXPECT_FALSE (stripButton (1, L::irLibrary).getToggleState());
    recorder.take();

    ASSERT_EQ (parameter (P::mic1_SM7_is_selected), 1.0f);
    click (1);   // Mic 1's SM57
    auto writes = recorder.take();
    EXPECT_EQ (writes, (std::vector<Write> { { P::mic1_SM7_is_selected, 0 }, { P::mic1_uses_ir_file, 0 },
                                             { P::mic1_SM57_is_selected, 1 }, { P::mic1_load_new_IR, 1 } }))
        << describe (writes);
    tick();
    EXPECT_EQ (strip().getSourceLabel (1).getText(), "Mic 1: Library");
    EXPECT_TRUE (stripButton (1, L::irLibrary).getToggleState());
    EXPECT_EQ (parameter (P::mic2_uses_ir_file), 1.0f);

    // A slider of Mic 2's library.
    slider (42).setValue (3.0, juce::sendNotificationSync);
    writes = recorder.take();
    EXPECT_EQ (writes, (std::vector<Write> { { P::spkr2_SM57_V30_position, 3 }, { P::mic2_uses_ir_file, 0 }, { P::mic2_load_new_IR, 1 } }))
        << describe (writes);

    // "File" plays the loaded file again, "Library" leaves it, one click each.
    clickStrip (1, L::irFile);
    EXPECT_EQ (recorder.take(), (std::vector<Write> { { P::mic1_uses_ir_file, 1 }, { P::mic1_load_new_IR, 1 } }));
    EXPECT_EQ (strip().getSourceLabel (1).getText(), "Mic 1: stereo.wav (left of 2 channels)");
    clickStrip (1, L::irLibrary);
    EXPECT_EQ (recorder.take(), (std::vector<Write> { { P::mic1_uses_ir_file, 0 }, { P::mic1_load_new_IR, 1 } }));
    EXPECT_EQ (strip().getSourceLabel (1).getText(), "Mic 1: Library");

    // A library click on a microphone that plays the library writes nothing more.
    click (1);
    EXPECT_EQ (recorder.take(), (std::vector<Write> { { P::mic1_SM57_is_selected, 1 }, { P::mic1_load_new_IR, 1 } }));
}

TEST_F (IRFileStripTest, FileSwitchIsOffWithoutAFile)
{
    EXPECT_FALSE (stripButton (1, L::irFile).isEnabled());
    clickStrip (1, L::irFile);
    EXPECT_EQ (recorder.take(), std::vector<Write>{});
    EXPECT_EQ (strip().getSourceLabel (2).getText(), "Mic 2: Library");
}

// The chooser opens where the user last took a file from, remembered across
// editors (and so across sessions and plug-in instances) in the settings file.
// It opens a window on the desktop: ctest runs it under Xvfb with the other
// on-screen tests (tests/standalone/CMakeLists.txt).
class IRFileStripOnScreen : public IRFileStripTest {};

TEST_F (IRFileStripOnScreen, TheChooserOpensInTheFolderLastUsed)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (strip().getChooserFolder (1), home) << "nothing remembered, no file";

    writeIR (temp["packs/greenback/57 edge.wav"]);
    writeIR (temp["packs/greenback/121 cap.wav"]);
    writeIR (temp["mine/room.wav"]);
    load (2, temp["mine/room.wav"]);
    EXPECT_EQ (strip().getChooserFolder (1), temp["mine"]);
    EXPECT_EQ (IRFolderSetting::read (temp["settings/files.xml"]), temp["mine"]) << "written at once";

    editor->filesDropped ({ temp.path ("packs/greenback/57 edge.wav") }, 50, 50);
    settle();

    // A new editor on the same settings file.
    deleteEditor();
    editor = dynamic_cast<Speaker_QuillamoreCabsAudioProcessorEditor*> (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    strip().setSettingsFile (temp["settings/files.xml"]);
    EXPECT_EQ (strip().getChooserFolder (2), temp["packs/greenback"]);

    // The framework's own chooser opens there (the system's, where one is
    // installed, cannot be looked into).
    if (! TestSupport::nativeChooserInstalled())
    {
        TestSupport::ignoreXErrors();
        clickStrip (2, L::irLoad);
        EXPECT_TRUE (strip().isChooserOpen());
        auto* box = TestSupport::findOnDesktop<juce::FileChooserDialogBox> ("Load an IR file for Mic 2");
        ASSERT_NE (box, nullptr);
        auto* browser = TestSupport::findChild<juce::FileBrowserComponent> (*box);
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot(), temp["packs/greenback"]);

        strip().closeChooser();
        pump();
        EXPECT_FALSE (strip().isChooserOpen());
        EXPECT_EQ (TestSupport::findOnDesktop<juce::FileChooserDialogBox> ("Load an IR file for Mic 2"), nullptr);

        // Chosen and confirmed: it loads on its microphone.
        clickStrip (1, L::irLoad);
        box = TestSupport::findOnDesktop<juce::FileChooserDialogBox> ("Load an IR file for Mic 1");
        ASSERT_NE (box, nullptr);
        TestSupport::findChild<juce::FileBrowserComponent> (*box)->setFileName ("121 cap.wav");
        auto* open = TestSupport::findButton (*box, "Open");
        ASSERT_NE (open, nullptr);
        open->triggerClick();
        pump (200);
        settle();
        EXPECT_EQ (playing (1), "121 cap.wav");
        EXPECT_FALSE (strip().isChooserOpen());
    }

    // The remembered folder gone: the microphone's own file's folder.
    temp["packs"].deleteRecursively();
    EXPECT_EQ (strip().getChooserFolder (2), temp["mine"]);
}

TEST (IRFolderSetting, ReadsOnlyWhatItWroteAndPicksTheChooserFolder)
{
    TestSupport::TempFolder temp;
    const auto settings = temp["a/b/files.xml"];
    temp["music"].createDirectory();

    EXPECT_EQ (IRFolderSetting::read (settings), juce::File()) << "no file yet";
    ASSERT_TRUE (IRFolderSetting::write (settings, temp["music"]));
    EXPECT_EQ (IRFolderSetting::read (settings), temp["music"]);

    struct Bad { const char* name; const char* text; };
    const Bad bad[] {
        { "not XML", "this is \x01 not <xml" },
        { "a relative path", "<PROPERTIES><VALUE name=\"lastIRFolder\" val=\"music/irs\"/></PROPERTIES>" },
        { "another document", "<Root><VALUE name=\"lastIRFolder\" val=\"/tmp\"/></Root>" },
        { "a document type", "<!DOCTYPE x [<!ENTITY a \"b\">]><PROPERTIES/>" },
        { "a binary properties file", "PROP\xff\xff\xff\xff" },
    };

    for (auto b : bad)
    {
        settings.replaceWithText (b.text);
        EXPECT_EQ (IRFolderSetting::read (settings), juce::File()) << b.name;
    }

    EXPECT_TRUE (IRFolderSetting::write (settings, temp["music"])) << "a damaged file is written over";
    EXPECT_EQ (IRFolderSetting::read (settings), temp["music"]);

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case { juce::File remembered, current, expected; };
    const Case cases[] {
        { temp["music"], temp["elsewhere/x.wav"], temp["music"] },
        { temp["gone"], temp["music/x.wav"], temp["music"] },
        { {}, temp["music/x.wav"], temp["music"] },
        { temp["gone"], temp["gone too/x.wav"], home },
        { {}, {}, home },
    };

    for (auto& c : cases)
        EXPECT_EQ (IRFolderSetting::chooserFolder (c.remembered, c.current), c.expected) << c.remembered.getFullPathName();

    EXPECT_EQ (IRFolderSetting::defaultFile ("Prod").getFileName(), "Prod-files.xml");
    EXPECT_EQ (IRFolderSetting::defaultFile ("Prod").getParentDirectory().getFileName(), ".vuro-audio-plugins");
}

// Two IRs made from one: mic 2's a known number of samples later or earlier,
// of either sign. Align must delay whichever leads by that much and invert
// mic 2 when its sign is the other.
TEST_F (IRFileStripTest, AlignWritesTheDelaysAndPolarityOfAKnownOffsetAndShowsThem)
{
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    // What is shown: the microphone that waits and its delay as written, to
    // 2 decimals (0.23 and 0.15 ms here), and the polarity.
    struct Case { int mic2Offset; float mic2Sign; float mic1Ms, mic2Ms; bool inverted; const char* shown; };
    const Case cases[] {
        { 11, -1.0f, 11.0f / 48.0f, 0.0f, true, "Mic 1 +%1 ms, inverted" },      // mic 2 lags: mic 1 waits
        { -7, 1.0f, 0.0f, 7.0f / 48.0f, false, "Mic 2 +%2 ms, not inverted" },   // mic 2 leads
        { 0, -1.0f, 0.0f, 0.0f, true, "No delay, inverted" },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.shown);
        constexpr int base = 40;
        writeIR (temp["mic1.wav"], base, 1.0f);
        writeIR (temp["mic2.wav"], base + c.mic2Offset, c.mic2Sign);
        load (1, temp["mic1.wav"]);
        load (2, temp["mic2.wav"]);

        // Values the alignment must replace.
        hostWrites ({ { P::mic1_delay_ms, 1.5f }, { P::mic2_delay_ms, 1.0f }, { P::mic2_polarity_inverted, c.inverted ? 0.0f : 1.0f } });
        setParameter (P::create_new_IRsum, 0.0f);

        strip().getAlignButton().triggerClick();
        pump();

        EXPECT_NEAR (parameter (P::mic1_delay_ms), c.mic1Ms, 0.005);
        EXPECT_NEAR (parameter (P::mic2_delay_ms), c.mic2Ms, 0.005);
        EXPECT_EQ (parameter (P::mic2_polarity_inverted), c.inverted ? 1.0f : 0.0f);
        EXPECT_EQ (parameter (P::create_new_IRsum), 1.0f) << "the new delays are built in";
        EXPECT_EQ (strip().getAlignResult().getText(),
                   juce::String (c.shown).replace ("%1", juce::String (parameter (P::mic1_delay_ms), 2))
                                         .replace ("%2", juce::String (parameter (P::mic2_delay_ms), 2)));

        // Written as a host is told of them.
        std::vector<int> told;
        for (auto& w : recorder.take())
            told.push_back (w.first);
        EXPECT_NE (std::find (told.begin(), told.end(), (int) P::mic1_delay_ms), told.end());
        EXPECT_NE (std::find (told.begin(), told.end(), (int) P::mic2_delay_ms), told.end());
        EXPECT_NE (std::find (told.begin(), told.end(), (int) P::mic2_polarity_inverted), told.end());
    }
}

// Both microphones on the same library recording line up as they are; the
// library is read as the microphone plays it, beside the tests.
TEST_F (IRFileStripTest, AlignOnTheLibraryAndBeforeAnyDevice)
{
    strip().align();
    EXPECT_EQ (strip().getAlignResult().getText(), "Nothing to align yet");
    EXPECT_EQ (recorder.take(), std::vector<Write>{}) << "nothing written without the device's rate";

    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    for (int i = 0; i < P::numChoices; ++i)
        setParameter (P::firstChoiceIndex (2) + i, parameter (P::firstChoiceIndex (1) + i));

    hostWrites ({ { P::mic1_delay_ms, 0.5f }, { P::mic2_polarity_inverted, 1.0f } });
    strip().align();

    EXPECT_EQ (parameter (P::mic1_delay_ms), 0.0f);
    EXPECT_EQ (parameter (P::mic2_delay_ms), 0.0f);
    EXPECT_EQ (parameter (P::mic2_polarity_inverted), 0.0f);
    EXPECT_EQ (strip().getAlignResult().getText(), "No delay, not inverted");
}
