// What a person's clicks, drags and typing write into the processor, in order,
// as a host's listener sees it.

#include "EditorTestSupport.h"
#include "editor/EditorLayout.h"
#include "processor/HostParameters.h"
#include "support/StdoutCapture.h"

#include <utility>

using namespace EditorTest;
namespace P = ParameterTable;

namespace
{
    // Plays clicks, typed text and mouse drags into the editor's controls and compares the exact
    // sequence of parameter writes they cause with an expected list. Each test first brings the
    // controls in step with the parameters and empties the recorder, then acts, then takes the
    // recorded writes, so setup never counts as the person's doing. A table drives the clicks,
    // while EditorClicks supplies the typing and dragging. Two tests hold a Solo click in the
    // message queue, where the order of tick, pump and editor deletion decides what is tested.
    struct ClickCase
    {
        const char* name;
        // Applied on top of the reset parameters, so an empty list means the click meets the fresh
        // state.
        std::vector<Write> before;         // written by a host and shown before the click
        int clickedRow;
        // Compared as a whole: order, repeated requests and the absence of further writes all
        // count.
        std::vector<Write> expectedWrites;
        std::vector<std::pair<int, bool>> expectedStates;   // row, on
    };

    // A radio click: the old flag's 0, then the new flag's 1 and only then
    // the load request, so that no block loads a group with no flag set.
    const ClickCase clickCases[] = {
        { "Mic 1 from SM57 to SM7", { { P::mic1_SM57_is_selected, 1 }, { P::mic1_SM7_is_selected, 0 } }, 14,
          { { P::mic1_SM57_is_selected, 0 }, { P::mic1_SM7_is_selected, 1 }, { P::mic1_load_new_IR, 1 } },
          { { 1, false }, { 14, true } } },
        { "the active model clicked again", {}, 14,
          { { P::mic1_SM7_is_selected, 1 }, { P::mic1_load_new_IR, 1 } },
          { { 14, true } } },
        { "Mic 2 from SM57 to MD421", {}, 69,
          { { P::mic2_SM57_is_selected, 0 }, { P::mic2_MD421_is_selected, 1 }, { P::mic2_load_new_IR, 1 } },
          { { 66, false }, { 69, true } } },
        { "Mic 1 SM57 to the G12T75", {}, 11,
          { { P::spkr1_SM57_V30_is_selected, 0 }, { P::spkr1_SM57_G12T75_is_selected, 1 }, { P::mic1_load_new_IR, 1 } },
          { { 10, false }, { 11, true } } },
        { "Mic 2 to the tube power amp", {}, 74,
          { { P::poweramp2_transistor_is_selected, 0 }, { P::poweramp2_tube_is_selected, 1 }, { P::mic2_load_new_IR, 1 } },
          { { 74, true }, { 75, false } } },
        { "the lone SM58 speaker toggle stays on", {}, 37,
          { { P::spkr1_SM58_V30_is_selected, 1 }, { P::mic1_load_new_IR, 1 } },
          { { 37, true } } },
        { "Mic 1 switched off", {}, 8,
          { { P::mic1_is_activated, 0 }, { P::create_new_IRsum, 1 } },
          { { 8, false } } },
        { "Mic 2 switched on", { { P::mic2_is_activated, 0 } }, 9,
          { { P::mic2_is_activated, 1 }, { P::create_new_IRsum, 1 } },
          { { 9, true } } },
        { "Solo 1 alone", {}, 6,
          { { P::solo1_is_selected, 1 }, { P::create_new_IRsum, 1 } },
          { { 6, true }, { 7, false } } },
        { "Solo 1 switched off", { { P::solo1_is_selected, 1 } }, 6,
          { { P::solo1_is_selected, 0 }, { P::create_new_IRsum, 1 } },
          { { 6, false }, { 7, false } } },
        { "Solo 1 with Solo 2 on", { { P::solo2_is_selected, 1 } }, 6,
          { { P::solo1_is_selected, 1 }, { P::create_new_IRsum, 1 }, { P::solo2_is_selected, 0 }, { P::create_new_IRsum, 1 } },
          { { 6, true }, { 7, false } } },
        { "both Solos on, Solo 2 switched off", { { P::solo1_is_selected, 1 }, { P::solo2_is_selected, 1 } }, 7,
          { { P::solo2_is_selected, 0 }, { P::create_new_IRsum, 1 }, { P::solo1_is_selected, 0 }, { P::create_new_IRsum, 1 } },
          { { 6, false }, { 7, false } } },
    };
}

class EditorClicks : public EditorFixture
{
protected:
    /** Types into a slider's text box as a person does: open the editor, type
        the characters, press return. */
    void type (int row, const juce::String& text)
    {
        // The text box is the slider's Label child. The ASSERT below leaves this helper alone, not
        // the calling test, which then goes on to its own checks.
        juce::Label* box = nullptr;

        for (auto* child : slider (row).getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;

        ASSERT_NE (box, nullptr);
        // A Label has a TextEditor just while it is being edited, so showEditor() must come before
        // getCurrentTextEditor().
        box->showEditor();
        auto* textEditor = box->getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr);
        // With the old text selected, the first character replaces it. Otherwise typing 5 over 0
        // would leave both digits in the box.
        textEditor->selectAll();

        for (auto c : text)
            textEditor->keyPressed (juce::KeyPress ((int) c, {}, c));

        textEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Runs what the key presses left in the message queue, so the caller's recorder.take()
        // sees the result.
        pump();
    }

    /** Drags a slider with the left mouse button through the given x positions
        (in the slider's own pixels), on its track. */
    void drag (int row, std::initializer_list<float> xs)
    {
        auto& s = slider (row);
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        // Eight pixels above the bottom edge. On the balance slider, 40 high with a 20 high text
        // box above the track, this is y = 32, below the box.
        const float y = (float) s.getHeight() - 8.0f;
        // The list must hold at least one position, as its first and last elements are read
        // unconditionally.
        const float startX = *xs.begin();
        const auto now = juce::Time::getCurrentTime();

        // Builds an event in the slider's own coordinates. Each one carries startX as the
        // mouse-down position, which is how a drag's distance from its start is known.
        auto event = [&] (float x, bool dragged)
        {
            return juce::MouseEvent (source, { x, y }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                     juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                     juce::MouseInputSource::defaultTiltY, &s, &s, now, { startX, y }, now, 1, dragged);
        };

        s.mouseDown (event (startX, false));

        // Starts at the second position, so a list of one makes a press and release with no drag
        // between.
        for (auto it = xs.begin() + 1; it < xs.end(); ++it)
            s.mouseDrag (event (*it, true));

        s.mouseUp (event (*(xs.end() - 1), true));
        pump();
    }
};

// An audio block that falls between the two messages of a radio click (the
// old flag off, the new one on) plays the old choice or the new one, never a
// choice with no flag of the group set (a missing file, silence).
TEST_F (EditorClicks, ABlockBetweenTheTwoMessagesOfARadioClickLoadsNoHalfMadeChoice)
{
    struct BlockOnFirstWrite : juce::AudioProcessorListener
    {
        explicit BlockOnFirstWrite (Speaker_QuillamoreCabsAudioProcessor& p) : processor (p) {}

        // The block runs as soon as a load is asked for, as a block that
        // comes just then would: before the click's next message.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if ((index == P::mic1_load_new_IR || index == P::mic2_load_new_IR) && std::exchange (armed, false))
            {
                juce::AudioBuffer<float> block (2, 64);
                block.clear();
                juce::MidiBuffer midi;
                TestSupport::StdoutCapture quiet;
                processor.processBlock (block, midi);
                problemsBetween = processor.getLibraryProblems();
            }
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        Speaker_QuillamoreCabsAudioProcessor& processor;
        bool armed = false;
        juce::StringArray problemsBetween;
    } between (processor);

    {
        TestSupport::StdoutCapture quiet;
        processor.setPlayConfigDetails (2, 2, 48000.0, 64);
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

    const auto playABlock = [this]
    {
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;
        TestSupport::StdoutCapture quiet;
        processor.processBlock (block, midi);
    };

    processor.addListener (&between);
    tick();

    // Models, a speaker and a power amp of each microphone; the audio goes
    // on between the clicks.
    for (int row : { 23, 14, 11, 10, 41, 40, 69, 66, 53, 52, 74, 75 })
    {
        SCOPED_TRACE (row);
        between.armed = true;
        click (row);
        EXPECT_FALSE (between.armed) << "no load was asked for";
        EXPECT_TRUE (between.problemsBetween.isEmpty()) << between.problemsBetween.joinIntoString ("; ");
        playABlock();
        EXPECT_TRUE (processor.getLibraryProblems().isEmpty()) << processor.getLibraryProblems().joinIntoString ("; ");
        tick();
    }

    processor.removeListener (&between);
}

// Many radio clicks, each delivered as its two messages (the old flag off,
// then the new one on, synchronously, as the framework turns a group's other
// button off before it switches the clicked one on), with a real-time audio
// block after every write the editor makes and the change worker let finish
// after each: none of those blocks loads a choice that names no recording,
// though requests raised earlier wait while a click is half made: the
// device's start, and a click's request that waits for the change before it
// (primed and faded in over 40 ms, 7.5 blocks of 256 at 48 kHz, while a
// click makes three).
TEST_F (EditorClicks, TenThousandRadioClicksWithABlockAfterEveryWriteLoadNoPlaceholder)
{
    struct BlockAfterEachWrite : juce::AudioProcessorListener
    {
        explicit BlockAfterEachWrite (Speaker_QuillamoreCabsAudioProcessor& p) : processor (p), block (2, 256) {}

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            loadsAsked += index == P::mic1_load_new_IR || index == P::mic2_load_new_IR ? 1 : 0;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);

            juce::MidiBuffer midi;
            processor.processBlock (block, midi);
            processor.waitForChange();
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        Speaker_QuillamoreCabsAudioProcessor& processor;
        juce::AudioBuffer<float> block;
        juce::Random random { 3 };
        int loadsAsked = 0;
    } between (processor);

    TestSupport::StdoutCapture log;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    std::vector<int> radioRows;

    for (size_t k = 0; k < EditorLayout::rows.size(); ++k)
        if (EditorLayout::rows[k].radioGroup != 0 && ParameterKinds::choiceOf (EditorLayout::rows[k].parameter) != 0)
            radioRows.push_back ((int) k + 1);

    ASSERT_EQ (radioRows.size(), 2u * (7 + 13 + 2)) << "models, speakers and power amps of both microphones";
    processor.addListener (&between);
    tick();

    juce::Random random (11);
    constexpr int numClicks = 10000;

    for (int n = 0; n < numClicks; ++n)
    {
        const auto row = radioRows[(size_t) random.nextInt ((int) radioRows.size())];
        ASSERT_EQ (button (row).getRadioGroupId(), EditorLayout::rows[(size_t) row - 1].radioGroup);
        button (row).setToggleState (true, juce::sendNotificationSync);
    }

    processor.removeListener (&between);
    const auto text = log.text();
    EXPECT_EQ (processor.getSilenceWatch().getNumPlaceholderBlocks(), 0);
    EXPECT_EQ (text.find ("IR could not be loaded"), std::string::npos) << text.substr (text.find ("IR could not be loaded"), 300);
    EXPECT_TRUE (processor.getLibraryProblems().isEmpty()) << processor.getLibraryProblems().joinIntoString ("; ");
    // A click on the button already on writes nothing; every other one asks for a load.
    EXPECT_GT (between.loadsAsked, numClicks / 2);
}

TEST_F (EditorClicks, EachClickWritesItsParametersInOrder)
{
    for (auto& c : clickCases)
    {
        SCOPED_TRACE (c.name);

        // The fresh processor's parameters, then the case's own, shown by a tick.
        resetParameters();

        for (auto& [index, value] : c.before)
            setParameter (index, value);

        tick();
        // Throws away anything the setup recorded, leaving the click's writes alone in the next
        // take().
        recorder.take();

        click (c.clickedRow);
        const auto writes = recorder.take();
        EXPECT_EQ (writes, c.expectedWrites) << "got " << describe (writes);

        for (auto& [row, on] : c.expectedStates)
            EXPECT_EQ (button (row).getToggleState(), on) << "row " << row;

        // Each written parameter holds the last value written to it.
        for (size_t i = 0; i < c.expectedWrites.size(); ++i)
        {
            const auto index = c.expectedWrites[i].first;
            float last = c.expectedWrites[i].second;

            // A parameter can occur twice in one case, as create_new_IRsum does when both Solos
            // change, so a later entry overrides the earlier one. Requests are checked too: they
            // must still read 1 here.
            for (size_t j = i + 1; j < c.expectedWrites.size(); ++j)
                if (c.expectedWrites[j].first == index)
                    last = c.expectedWrites[j].second;

            EXPECT_EQ (parameter (index), last) << P::rows[(size_t) index].identifier;
        }

        // The next tick shows the same states: the parameters agree with the buttons.
        tick();

        for (auto& [row, on] : c.expectedStates)
            EXPECT_EQ (button (row).getToggleState(), on) << "row " << row << " after the refresh";

        EXPECT_EQ (recorder.take(), std::vector<Write>{}) << "a refresh writes nothing";
    }
}

// The other Solo's switch-off click waits in the message queue. If a host
// switches that Solo off meanwhile and a refresh shows it, the queued click
// would switch it back on; it must end off, with its parameter 0.
TEST_F (EditorClicks, SoloSwitchedOffByTheHostWhileItsClickIsQueuedStaysOff)
{
    hostWrites ({ { P::solo2_is_selected, 1 } });

    // The person's click on Solo 1, delivered synchronously so that the queued click stays queued.
    button (6).setToggleState (true, juce::sendNotificationSync);
    // The order matters: the parameter goes to 0, the tick shows it on the button, and pump() then
    // delivers the waiting click. Pumping first would let that click do an ordinary switch-off and
    // the clash would not arise. Writes by setParameter are not recorded, so the solo2 entry
    // expected below comes from the editor.
    setParameter (P::solo2_is_selected, 0);
    tick();
    pump();

    const auto writes = recorder.take();
    EXPECT_EQ (writes, (std::vector<Write> { { P::solo1_is_selected, 1 }, { P::create_new_IRsum, 1 },
                                             { P::solo2_is_selected, 0 }, { P::create_new_IRsum, 1 } })) << describe (writes);
    EXPECT_TRUE (button (6).getToggleState());
    EXPECT_FALSE (button (7).getToggleState());
}

// Solo 1's synchronous writes are dropped first. The click still queued for Solo 2 must then die
// with the editor, which leaves solo2_is_selected at 1.
TEST_F (EditorClicks, EditorDeletedWithASoloClickQueuedWritesNothingMore)
{
    hostWrites ({ { P::solo2_is_selected, 1 } });
    button (6).setToggleState (true, juce::sendNotificationSync);
    recorder.take();

    deleteEditor();
    pump();

    EXPECT_EQ (recorder.take(), std::vector<Write>{});
    EXPECT_EQ (parameter (P::solo2_is_selected), 1.0f);
}

TEST_F (EditorClicks, BalanceDragWritesEachStepThenTheRebuildRequest)
{
    tick();   // the balance slider shows -0.5
    recorder.take();

    auto& balance = slider (4);
    const float zeroX = balance.getPositionOfValue (0.0);
    // From -0.5, x = 0 gives -1, zeroX gives 0, and a point 30 pixels past the right edge is
    // clamped to 1. The repeated zeroX changes nothing and so writes nothing: four positions make
    // three pairs.
    drag (4, { 0.0f, zeroX, zeroX, (float) balance.getWidth() + 30.0f });

    const auto writes = recorder.take();
    EXPECT_EQ (writes, (std::vector<Write> { { P::balance, -1.0f }, { P::create_new_IRsum, 1 },
                                             { P::balance, 0.0f }, { P::create_new_IRsum, 1 },
                                             { P::balance, 1.0f }, { P::create_new_IRsum, 1 } })) << describe (writes);
    EXPECT_EQ (parameter (P::balance), 1.0f);
}

TEST_F (EditorClicks, BalanceDragSnapsToTenthsAndWritesThemAsFloats)
{
    tick();
    recorder.take();

    // Between the marks for 0.3 and 0.4, nearer 0.3: the slider snaps to 0.3.
    auto& balance = slider (4);
    // Three tenths of the way from 0.3 to 0.4 is the place of 0.33, which the 0.1 interval snaps
    // to 0.3.
    const float x = balance.getPositionOfValue (0.3) + 0.3f * (balance.getPositionOfValue (0.4) - balance.getPositionOfValue (0.3));
    drag (4, { x });

    const auto writes = recorder.take();
    ASSERT_EQ (writes.size(), 2u) << describe (writes);
    EXPECT_EQ (writes[0].first, (int) P::balance);
    // The snapped value is computed in double and then narrowed, so a few units in the last place
    // are allowed.
    EXPECT_FLOAT_EQ (writes[0].second, 0.3f);
    EXPECT_EQ (writes[1], Write (P::create_new_IRsum, 1.0f));
    EXPECT_EQ (balance.getTextFromValue (balance.getValue()), "0.3");
}

TEST_F (EditorClicks, TypedPositionsAreClampedSnappedAndWrittenOnce)
{
    struct TypeCase { int row; const char* text; std::vector<Write> expected; double shown; };

    // The cases build on each other and must stay in this order. The second "5" is unchanged
    // because the first set it, and "abc" writes nothing because "-4" has just left the slider at
    // 0.
    const TypeCase cases[] = {
        { 2, "5", { { P::spkr1_SM57_V30_position, 5 }, { P::mic1_load_new_IR, 1 } }, 5 },
        { 2, "5", {}, 5 },                                                   // unchanged: nothing written
        { 2, "12", { { P::spkr1_SM57_V30_position, 7 }, { P::mic1_load_new_IR, 1 } }, 7 },
        { 2, "2.6", { { P::spkr1_SM57_V30_position, 3 }, { P::mic1_load_new_IR, 1 } }, 3 },
        { 2, "-4", { { P::spkr1_SM57_V30_position, 0 }, { P::mic1_load_new_IR, 1 } }, 0 },
        { 2, "abc", {}, 0 },                                                 // no number reads as 0
        { 45, "2", { { P::spkr2_SM7_V30_position, 2 }, { P::mic2_load_new_IR, 1 } }, 2 },
        { 18, "1", { { P::spkr1_SM7_G12T75_position, 1 }, { P::mic1_load_new_IR, 1 } }, 1 },
        { 4, "0.44", { { P::balance, 0.4f }, { P::create_new_IRsum, 1 } }, 0.4 },
    };

    tick();
    // Puts the first slider at 0, so that typing 5 is a real change.
    hostWrites ({ { P::spkr1_SM57_V30_position, 0 } });

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string ("row ") + std::to_string (c.row) + " typed " + c.text);
        type (c.row, c.text);
        const auto writes = recorder.take();

        // An ASSERT, because the loop below indexes both lists with one counter. A wrong count
        // ends the test, including the cases that follow.
        ASSERT_EQ (writes.size(), c.expected.size()) << describe (writes);

        for (size_t i = 0; i < writes.size(); ++i)
        {
            EXPECT_EQ (writes[i].first, c.expected[i].first);
            EXPECT_FLOAT_EQ (writes[i].second, c.expected[i].second);
        }

        EXPECT_NEAR (slider (c.row).getValue(), c.shown, 1e-9);
    }
}
