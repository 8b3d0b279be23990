// The timer: controls follow the parameters whoever wrote them, odd values show
// sensibly and are never written back, and the clip indicator.

#include "EditorTestSupport.h"

#include <limits>

using namespace EditorTest;
namespace P = ParameterTable;

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
}

class EditorRefresh : public EditorFixture {};

TEST_F (EditorRefresh, FirstTickShowsTheProcessorsParametersInsteadOfTheStartStates)
{
    pump (450);   // at least one real tick of the 200 ms timer

    // Fresh processor: Mic 1 SM7 on the V30 at position 2, tube; Mic 2 SM57 on the
    // G12T75 at position 2, transistor; both active; balance -0.5.
    for (auto [row, on] : { std::pair { 1, false }, { 14, true }, { 16, true }, { 40, true }, { 41, false },
                            { 66, true }, { 71, false }, { 52, false }, { 53, true }, { 74, false }, { 75, true },
                            { 8, true }, { 9, true }, { 6, false }, { 7, false }, { 77, false } })
        EXPECT_EQ (button (row).getToggleState(), on) << "row " << row;

    EXPECT_EQ (slider (15).getValue(), 2.0);
    EXPECT_EQ (slider (44).getValue(), 2.0);
    EXPECT_EQ (slider (4).getValue(), -0.5);
    EXPECT_FALSE (processor.parametersChanged);
    EXPECT_EQ (recorder.take(), std::vector<Write>{}) << "the refresh writes nothing back";
}

TEST_F (EditorRefresh, AHostWriteShowsWithinOneTick)
{
    pump (250);

    setParameter (P::mic2_MD21_is_selected, 1);
    setParameter (P::mic2_SM57_is_selected, 0);
    setParameter (P::spkr1_AT4050_V30_position, 2);
    setParameter (P::eco_mode, 1);
    pump (250);

    EXPECT_TRUE (button (70).getToggleState());
    EXPECT_FALSE (button (66).getToggleState());
    EXPECT_EQ (slider (33).getValue(), 2.0);
    EXPECT_TRUE (button (77).getToggleState()) << "the hidden Eco Mode toggle follows eco_mode";
    EXPECT_EQ (recorder.take(), std::vector<Write>{});
}

TEST_F (EditorRefresh, RefreshesOnlyWhenParametersChangedIsSet)
{
    tick();
    ASSERT_TRUE (button (14).getToggleState());

    // A control out of step with its parameter stays so while nothing has changed...
    button (14).setToggleState (false, juce::dontSendNotification);
    slider (15).setValue (0.0, juce::dontSendNotification);
    tick();
    EXPECT_FALSE (button (14).getToggleState());
    EXPECT_EQ (slider (15).getValue(), 0.0);

    // ...and is put right by the tick after the next change.
    processor.parametersChanged = true;
    tick();
    EXPECT_TRUE (button (14).getToggleState());
    EXPECT_EQ (slider (15).getValue(), 2.0);
    EXPECT_FALSE (processor.parametersChanged);
}

TEST_F (EditorRefresh, AButtonIsOnExactlyWhenItsParameterIsOne)
{
    const std::pair<float, bool> cases[] = {
        { 1.0f, true }, { 0.0f, false }, { 0.5f, false }, { 0.99999994f, false }, { 1.0000001f, false },
        { -1.0f, false }, { 2.0f, false }, { notANumber, false }, { infinity, false }, { -infinity, false },
    };

    for (auto [value, on] : cases)
    {
        SCOPED_TRACE ("value " + std::to_string (value));
        hostWrites ({ { P::mic1_is_activated, value }, { P::solo2_is_selected, value },
                      { P::spkr1_SM58_V30_is_selected, value }, { P::eco_mode, value } });

        EXPECT_EQ (button (8).getToggleState(), on);
        EXPECT_EQ (button (7).getToggleState(), on);
        EXPECT_EQ (button (37).getToggleState(), on);
        EXPECT_EQ (button (77).getToggleState(), on);
        EXPECT_TRUE (sameFloat (parameter (P::mic1_is_activated), value)) << "the parameter keeps its value";
    }
}

// A state can hold two flags of one group at 1. The microphone plays the
// first model in the order SM57, MD421, AT4050, MD21, i5, SM7, SM58, the V30
// before the G12T75 and the tube before the transistor amp: the editor shows
// that one, whatever the table's order or the toggle that was on before.
TEST_F (EditorRefresh, TwoFlagsOfOneGroupShowTheOneThatPlays)
{
    struct GroupCase { int playingIndex, otherIndex, playingRow, otherRow; };

    const GroupCase cases[] = {
        { P::mic1_SM57_is_selected, P::mic1_AT4050_is_selected, 1, 32 },
        { P::mic1_i5_is_selected, P::mic1_SM58_is_selected, 19, 36 },
        { P::spkr1_MD421_V30_is_selected, P::spkr1_MD421_G12T75_is_selected, 25, 26 },
        { P::poweramp2_tube_is_selected, P::poweramp2_transistor_is_selected, 74, 75 },
        { P::mic2_SM57_is_selected, P::mic2_SM58_is_selected, 66, 72 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (P::rows[(size_t) c.otherIndex].identifier);

        for (int shownFirst : { c.playingRow, c.otherRow })
        {
            resetParameters();
            button (shownFirst).setToggleState (true, juce::dontSendNotification);
            hostWrites ({ { c.playingIndex, 1 }, { c.otherIndex, 1 } });

            EXPECT_TRUE (button (c.playingRow).getToggleState());
            EXPECT_FALSE (button (c.otherRow).getToggleState());
            EXPECT_EQ (parameter (c.playingIndex), 1.0f) << "the parameters keep their values";
            EXPECT_EQ (parameter (c.otherIndex), 1.0f);
        }
    }

    // A model flag that is not 0 is set: alone in its group, at 0.5, it plays
    // and shows (an activation flag plays only at exactly 1, above).
    resetParameters();
    hostWrites ({ { P::mic1_SM7_is_selected, 0 }, { P::mic1_MD21_is_selected, 0.5f } });
    EXPECT_TRUE (button (28).getToggleState());
    EXPECT_FALSE (button (14).getToggleState());

    EXPECT_EQ (recorder.take(), std::vector<Write>{});
}

TEST_F (EditorRefresh, SlidersShowTheirParameterClampedAndSnappedAndNeverWriteItBack)
{
    struct SliderCase { int index; int row; float value; double shown; };

    const SliderCase cases[] = {
        { P::spkr1_SM57_V30_position, 2, 3.0f, 3.0 },
        { P::spkr1_SM57_V30_position, 2, 7.9f, 7.0 },
        { P::spkr1_SM57_V30_position, 2, 2.5f, 3.0 },
        { P::spkr1_SM57_V30_position, 2, 2.49f, 2.0 },
        { P::spkr1_SM57_V30_position, 2, -3.0f, 0.0 },
        { P::spkr1_SM57_V30_position, 2, 1.0e30f, 7.0 },
        { P::spkr1_SM57_V30_position, 2, infinity, 7.0 },
        { P::spkr1_SM57_V30_position, 2, -infinity, 0.0 },
        { P::spkr1_SM57_V30_position, 2, notANumber, 0.0 },
        { P::spkr2_MD21_V30_position, 50, 5.0f, 1.0 },
        { P::spkr2_AT4050_V30_position, 51, 1.6f, 2.0 },
        { P::balance, 4, 0.33f, 0.3 },
        { P::balance, 4, -0.77f, -0.8 },
        { P::balance, 4, 3.0f, 1.0 },
        { P::balance, 4, -1.5f, -1.0 },
        { P::balance, 4, infinity, 1.0 },
        { P::balance, 4, -infinity, -1.0 },
        { P::balance, 4, notANumber, -1.0 },
        { P::balance, 4, 0.0f, 0.0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string (P::rows[(size_t) c.index].identifier) + " = " + std::to_string (c.value));
        hostWrites ({ { c.index, c.value } });

        EXPECT_NEAR (slider (c.row).getValue(), c.shown, 1e-9);
        EXPECT_TRUE (std::isfinite (slider (c.row).getValue()));
        EXPECT_TRUE (sameFloat (parameter (c.index), c.value)) << "the parameter keeps the value it holds";

        // Another tick without a change and the next one with one: still nothing written back.
        tick();
        processor.parametersChanged = true;
        tick();
        EXPECT_EQ (recorder.take(), std::vector<Write>{});
        EXPECT_TRUE (sameFloat (parameter (c.index), c.value));
    }
}

TEST_F (EditorRefresh, ClipIndicatorTurnsTheActivationButtonsRedAndBack)
{
    const auto normal = juce::Colour (0xffb8aba8), red = juce::Colour (0xffff0000);
    auto onColour = [this] (int row) { return button (row).findColour (juce::TextButton::buttonOnColourId); };

    const std::pair<float, juce::Colour> cases[] = {
        { 0.0f, normal }, { 1.0f, red }, { 1.0f, red }, { 0.0f, normal }, { 0.5f, red }, { -0.0f, normal },
        { notANumber, red }, { 0.0f, normal },
    };

    for (auto [hasClipped, wanted] : cases)
    {
        SCOPED_TRACE ("has_clipped " + std::to_string (hasClipped));

        // The audio callback writes "has_clipped" straight into the parameter after each block.
        setParameter (P::has_clipped, hasClipped);
        processor.parametersChanged = false;
        tick();

        EXPECT_EQ (onColour (8), wanted);
        EXPECT_EQ (onColour (9), wanted);
        EXPECT_EQ (button (8).findColour (juce::TextButton::buttonColourId), juce::Colour (0x70b8aba8)) << "the off-colour stays";
    }

    // A microphone that is off gets the colour too but does not show it.
    hostWrites ({ { P::mic2_is_activated, 0 }, { P::has_clipped, 1 } });
    EXPECT_EQ (onColour (9), red);
    EXPECT_FALSE (button (9).getToggleState());
    EXPECT_EQ (recorder.take(), std::vector<Write>{});
}

// The whole road: the audio callback's clip guard sets "has_clipped", the next
// tick shows it. A block with a NaN is never finite; a block at 100 times full
// scale clips through any IR of the library (the build puts it beside the tests).
TEST_F (EditorRefresh, ClipIndicatorFollowsTheAudioCallback)
{
    const auto normal = juce::Colour (0xffb8aba8), red = juce::Colour (0xffff0000);
    constexpr int blockSize = 256;

    // Offline, so that the first block already convolves (in real time the
    // IR sum comes a few blocks later, and until then every block is silent).
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    struct BlockCase { const char* name; float level; bool withNaN; int numBlocks; juce::Colour shown; };

    // After the loud block the IR's tail still clips; a second of silence lets it play out.
    const BlockCase cases[] = {
        { "quiet", 0.01f, false, 1, normal },
        { "NaN", 0.01f, true, 1, red },
        { "quiet again", 0.01f, false, 1, normal },
        { "100 x full scale", 100.0f, false, 1, red },
        { "its tail", 0.0f, false, 1, red },
        { "a second of silence", 0.0f, false, 48000 / blockSize, normal },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (int n = 0; n < c.numBlocks; ++n)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, (i % 2 == 0 ? 1.0f : -1.0f) * c.level);

            if (c.withNaN)
                block.setSample (0, 10, notANumber);

            processor.processBlock (block, midi);
        }

        tick();

        EXPECT_EQ (button (8).findColour (juce::TextButton::buttonOnColourId), c.shown);
        EXPECT_EQ (button (9).findColour (juce::TextButton::buttonOnColourId), c.shown);
    }

    processor.releaseResources();
    EXPECT_EQ (recorder.take(), std::vector<Write>{});
}
