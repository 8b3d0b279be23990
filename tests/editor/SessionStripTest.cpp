// The session strip: the level meters against signals of known peak, undo
// and redo of the editor's changes, the A/B slots and their state, and the
// sounds to start from.

#include "EditorTestSupport.h"

#include "editor/IRFolderSetting.h"
#include "editor/SessionStrip.h"
#include "editor/SoundMenu.h"
#include "processor/FactorySounds.h"
#include "support/TempFolder.h"

#include <cmath>

using namespace EditorTest;
using namespace ParameterTable;

namespace
{
    /** A quarter-rate sine: its samples are 0, a, 0, -a, so its peak is exactly a. */
    juce::AudioBuffer<float> quarterRateSine (float amplitude, int channels = 2, int samples = 256)
    {
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, i % 4 == 1 ? amplitude : (i % 4 == 3 ? -amplitude : 0.0f));

        return buffer;
    }

    Sound soundOf (Speaker_QuillamoreCabsAudioProcessor& p) { return p.captureSound(); }

    std::string differences (const Sound& a, const Sound& b)
    {
        std::string s;
        for (int i = 0; i < numParameters; ++i)
            if (! sameFloat (a.values[(size_t) i], b.values[(size_t) i]))
                s += std::string (rows[(size_t) i].identifier) + " ";
        return s;
    }
}

class SessionStripTest : public EditorFixture
{
protected:
    SessionStrip& strip() const { return editor->getSessionStrip(); }
    void click (int control) { strip().getButton (control).triggerClick(); pump(); }

    /** Settings of the test's own whose sounds folder is `folder`, so that
        the user's own sounds never show. */
    juce::File useSoundsFolder (const juce::File& folder)
    {
        const auto settings = temp["settings/files.xml"];
        EXPECT_TRUE (IRFolderSetting::write (settings, folder, IRFolderSetting::soundsFolderKey));
        strip().setSettingsFile (settings);
        return settings;
    }

    /** The menu's items in order, a heading shown as "# text", a separator as "-". */
    juce::StringArray menuItems() const
    {
        juce::StringArray items;

        for (juce::PopupMenu::MenuItemIterator it (*strip().getSoundMenu().getRootMenu()); it.next();)
        {
            const auto& item = it.getItem();
            items.add (item.isSeparator ? "-" : (item.isSectionHeader ? "# " : "") + item.text);
        }

        return items;
    }

    const TestSupport::TempFolder temp;
};

//==============================================================================
// Peaks of -6.02, -20 and +3.52 dB read within 0.1 dB through the audio
// callback (input) and the meter feed (output); the input lamp lights at full
// scale, the output lamp only above it (exactly 1.0 passes the guard); a lamp
// holds through silence until a click clears it.
TEST_F (SessionStripTest, MetersReadAKnownPeakWithinATenthOfADecibelAndHoldAClip)
{
    for (auto amplitude : { 0.5f, 0.1f, 1.5f })
    {
        SCOPED_TRACE (amplitude);
        auto block = quarterRateSine (amplitude);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        processor.getOutputMeter().feed (quarterRateSine (amplitude), 2);
        tick();

        const auto reference = 20.0 * std::log10 ((double) amplitude);
        EXPECT_NEAR (strip().getInputMeter().getPeakDb(), reference, 0.1);
        EXPECT_NEAR (strip().getOutputMeter().getPeakDb(), reference, 0.1);
    }

    // The 1.5 peak is held by both lamps and by the numbers, through silence.
    tick();
    EXPECT_EQ (strip().getInputMeter().getPeakDb(), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE (strip().getInputMeter().isClipHeld());
    EXPECT_TRUE (strip().getOutputMeter().isClipHeld());
    EXPECT_NEAR (strip().getOutputMeter().getHighestDb(), 20.0 * std::log10 (1.5), 0.1);

    for (auto* meter : { &strip().getInputMeter(), &strip().getOutputMeter() })
    {
        meter->clearHold();   // what a click on it does
        EXPECT_FALSE (meter->isClipHeld());
    }

    processor.getInputMeter().feed (quarterRateSine (1.0f), 2);
    processor.getOutputMeter().feed (quarterRateSine (1.0f), 2);
    tick();
    EXPECT_TRUE (strip().getInputMeter().isClipHeld());
    EXPECT_FALSE (strip().getOutputMeter().isClipHeld());

    // Only the channels asked for are read; a cleared block reads nothing.
    auto loudRight = quarterRateSine (0.25f);
    loudRight.applyGain (1, 0, loudRight.getNumSamples(), 3.0f);
    processor.getOutputMeter().feed (loudRight, 1);
    EXPECT_NEAR (processor.getOutputMeter().take(), 0.25f, 1.0e-6f);
    loudRight.clear();
    processor.getOutputMeter().feed (loudRight, 2);
    EXPECT_EQ (processor.getOutputMeter().take(), 0.0f);

    EXPECT_TRUE (strip().getInputMeter().getTooltip().contains ("before the cabinet"));
    EXPECT_TRUE (strip().getOutputMeter().getTooltip().contains ("before the clip guard"));
}

//==============================================================================
// A click on a model writes several flags (the old model off, the new one on,
// the load request): one undo step puts every flag back, and redo does it
// again; Ctrl+Z and Ctrl+Shift+Z do the same as the buttons.
TEST_F (SessionStripTest, UndoAfterAModelClickRestoresEveryFlagInOneStep)
{
    tick();
    const auto before = soundOf (processor);
    EXPECT_FALSE (processor.canUndoSound());

    button (1).triggerClick();   // Mic 1: SM57 (was SM7)
    pump();
    tick();
    const auto after = soundOf (processor);
    ASSERT_EQ (after.values[mic1_SM57_is_selected], 1.0f);
    ASSERT_EQ (after.values[mic1_SM7_is_selected], 0.0f);
    EXPECT_TRUE (processor.canUndoSound());

    click (EditorLayout::sessionUndo);
    tick();
    EXPECT_EQ (soundOf (processor), before) << differences (soundOf (processor), before);
    EXPECT_FALSE (processor.canUndoSound());
    EXPECT_TRUE (processor.canRedoSound());
    EXPECT_FALSE (strip().getButton (EditorLayout::sessionUndo).isEnabled());

    // The next block reloads both microphones: the old model is heard again.
    auto block = quarterRateSine (0.1f);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    EXPECT_EQ (parameter (mic1_load_new_IR), 0.0f);

    click (EditorLayout::sessionRedo);
    EXPECT_EQ (soundOf (processor), after) << differences (soundOf (processor), after);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (soundOf (processor), before);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (soundOf (processor), after);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('Z', 0, 0)));

    // A host's automation is no step of the user's: undo skips over it.
    hostWrites ({ { balance, 0.7f } });
    tick();
    processor.undoSound();
    EXPECT_EQ (parameter (mic1_SM7_is_selected), 1.0f);
    EXPECT_EQ (parameter (balance), 0.7f);
}

// A state load is one step, and a new change after an undo drops the redo.
TEST_F (SessionStripTest, LoadingAStateIsOneStep)
{
    tick();
    const auto before = soundOf (processor);

    Speaker_QuillamoreCabsAudioProcessor other;
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    other.setParameter (balance, 0.9f);
    other.setParameter (mic1_SM7_is_selected, 0.0f);
    other.setParameter (mic1_MD421_is_selected, 1.0f);
    other.setParameter (low_cut, 150.0f);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    juce::MemoryBlock state;
    other.getStateInformation (state);

    processor.setStateInformation (state.getData(), (int) state.getSize());
    tick();
    EXPECT_EQ (soundOf (processor), soundOf (other));

    processor.undoSound();
    EXPECT_EQ (soundOf (processor), before) << differences (soundOf (processor), before);
    EXPECT_FALSE (processor.canUndoSound());

    button (1).triggerClick();   // any editor change
    pump();
    tick();
    EXPECT_FALSE (processor.canRedoSound());
}

//==============================================================================
// B starts as A; each slot keeps its own sound across switches; the copy
// button gives the other slot the sound heard; both slots and the slot
// playing come back from the state, and an older state opens with B = A.
TEST_F (SessionStripTest, ABSwitchesAndSurvivesAStateRoundTrip)
{
    tick();
    hostWrites ({ { balance, -0.2f } });
    const auto soundA = soundOf (processor);

    click (EditorLayout::sessionSlotB);
    EXPECT_EQ (processor.getActiveSlot(), 1);
    EXPECT_EQ (soundOf (processor), soundA);
    EXPECT_TRUE (strip().getButton (EditorLayout::sessionSlotB).getToggleState());

    hostWrites ({ { balance, 0.6f }, { high_cut, 5000.0f } });
    const auto soundB = soundOf (processor);

    click (EditorLayout::sessionSlotA);
    EXPECT_EQ (soundOf (processor), soundA);
    click (EditorLayout::sessionSlotA);   // the slot playing: nothing
    EXPECT_EQ (soundOf (processor), soundA);
    click (EditorLayout::sessionSlotB);
    EXPECT_EQ (soundOf (processor), soundB);

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    Speaker_QuillamoreCabsAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.getActiveSlot(), 1);
    EXPECT_EQ (soundOf (restored), soundB);
    restored.switchSlot();
    EXPECT_EQ (soundOf (restored), soundA) << differences (soundOf (restored), soundA);

    // Copy: A's sound into B.
    restored.copySlotToOther();
    restored.switchSlot();
    EXPECT_EQ (soundOf (restored), soundA);

    // A build without the slots reads the sound heard, and skips the rest.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("ab_compare"), nullptr);
    xml->removeChildElement (xml->getChildByName ("ab_compare"), true);
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary (*xml, older);

    Speaker_QuillamoreCabsAudioProcessor fromOlder;
    fromOlder.setStateInformation (older.getData(), (int) older.getSize());
    EXPECT_EQ (fromOlder.getActiveSlot(), 0);
    EXPECT_EQ (soundOf (fromOlder), soundB);
    fromOlder.switchSlot();
    EXPECT_EQ (soundOf (fromOlder), soundB);
}

//==============================================================================
// Each sound of the menu loads as it is made, with one group choice each and
// a different sound from the others; one undo goes back.
TEST_F (SessionStripTest, EverySoundOfTheMenuLoadsAsOneStep)
{
    ASSERT_GE (FactorySounds::count(), 5);
    useSoundsFolder (temp["no sounds yet"]);
    juce::StringArray expected;

    for (int i = 0; i < FactorySounds::count(); ++i)
        expected.add (FactorySounds::name (i));

    expected.addArray ({ "-", "Save sound..." });
    ASSERT_EQ (menuItems(), expected);
    tick();

    for (int i = 0; i < FactorySounds::count(); ++i)
    {
        SCOPED_TRACE (FactorySounds::name (i));
        const auto before = soundOf (processor);
        strip().getSoundMenu().setSelectedItemIndex (i, juce::sendNotificationSync);
        tick();

        const auto wanted = FactorySounds::make (i);
        EXPECT_EQ (soundOf (processor), wanted) << differences (soundOf (processor), wanted);
        EXPECT_EQ (strip().getSoundMenu().getSelectedId(), 0);
        EXPECT_EQ (FactorySounds::find (juce::String (FactorySounds::name (i)).toUpperCase()), i);

        for (int j = 0; j < i; ++j)
            EXPECT_NE (FactorySounds::make (j), wanted);

        processor.undoSound();
        EXPECT_EQ (soundOf (processor), before);
        processor.redoSound();
    }
}

// The user's own sounds: "Save sound..." writes the state into the folder it
// is given, which becomes the sounds folder; the menu, read again when it
// opens, lists the folder's state files by name after the factory sounds,
// and one of them loads as a state (one undo step). Other files are not
// listed; a listed file that holds no state is refused whole.
TEST_F (SessionStripTest, SavedSoundsAreListedAfterTheFactorySoundsAndLoad)
{
    const auto settings = useSoundsFolder (temp["sounds"]);
    processor.setParameterNotifyingHost (balance, 0.3f);
    processor.setParameterNotifyingHost (low_cut, 120.0f);
    tick();
    const auto mine = soundOf (processor);

    ASSERT_TRUE (SoundMenu::saveSound (processor, temp["mine/Big Lead"], settings).wasOk());
    EXPECT_TRUE (temp["mine/Big Lead.state"].existsAsFile()) << "the extension added";
    EXPECT_EQ (IRFolderSetting::read (settings, IRFolderSetting::soundsFolderKey), temp["mine"]) << "remembered";
    EXPECT_EQ (IRFolderSetting::read (settings), juce::File()) << "the IR folder is another key";
    ASSERT_TRUE (temp["mine/notes.txt"].replaceWithText ("not a sound"));
    ASSERT_TRUE (temp["mine/broken.state"].replaceWithText ("not a state either"));

    strip().refreshSoundMenu();   // what opening it does
    const auto items = menuItems();
    const auto factory = FactorySounds::count();
    ASSERT_EQ (items.size(), factory + 5);
    EXPECT_EQ (items.joinIntoString ("|").fromFirstOccurrenceOf (FactorySounds::name (factory - 1), false, false),
               "|# Your sounds|Big Lead|broken|-|Save sound...");

    processor.setCurrentProgram (1);
    tick();
    const auto before = soundOf (processor);
    ASSERT_NE (before, mine);

    const auto& user = strip().getUserSounds();
    ASSERT_EQ (user.size(), 2u);
    strip().getSoundMenu().setSelectedId (1 + SoundMenu::userOffset + 0, juce::sendNotificationSync);
    tick();
    EXPECT_EQ (soundOf (processor), mine) << differences (soundOf (processor), mine);
    processor.undoSound();
    EXPECT_EQ (soundOf (processor), before);

    EXPECT_TRUE (SoundMenu::loadUserSound (processor, user[1].file).contains ("holds no whole state"));
    EXPECT_EQ (soundOf (processor), before) << "nothing of it is applied";
}
