// The strip of tone controls under the panel: each control writes its row in
// its unit, the processor raises the rebuild request, values show in units,
// a double-click gives the default back, and host writes show at the next tick.

#include "EditorTestSupport.h"

#include "editor/ToneStrip.h"

using namespace EditorTest;

// Drives the tone strip inside a real editor in both directions: a slider set or a button clicked
// must reach the processor's parameters, and a parameter written as a host would must reach the
// control at the next tick. Controls go by index, 0 to 4; index 3 is a button, so toneSlider (3)
// would throw std::bad_cast.
class ToneStripTest : public EditorFixture
{
protected:
    ToneStrip& strip() const { return dynamic_cast<ToneStrip&> (*editor->getChildComponent (77)); }
    juce::Slider& toneSlider (int i) const { return dynamic_cast<juce::Slider&> (strip().getControl (i)); }
};

TEST_F (ToneStripTest, EachControlWritesItsRowInItsUnitAndTheRebuildFollows)
{
    struct Case { int control; int parameter; double value; const char* text; };
    const Case cases[] {
        { 0, ParameterTable::output_level, -6.0, "-6.0 dB" },
        { 1, ParameterTable::low_cut, 120.0, "120 Hz" },
        { 1, ParameterTable::low_cut, 20.0, "off" },
        { 2, ParameterTable::high_cut, 7000.0, "7000 Hz" },
        { 2, ParameterTable::high_cut, 20000.0, "off" },
        { 4, ParameterTable::mic2_delay_ms, 0.75, "0.75 ms" },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.text);
        // Lowers the request first, so that the 1 read below comes from this case; the take() then
        // drops this write from the record.
        setParameter (ParameterTable::create_new_IRsum, 0.0f);
        recorder.take();

        auto& s = toneSlider (c.control);
        // A slider set to the value it already holds notifies nobody, so it is first moved to one
        // end of its range, silently.
        if (s.getValue() == c.value)
            s.setValue (c.value == s.getMinimum() ? s.getMaximum() : s.getMinimum(), juce::dontSendNotification);

        // Synchronous notification runs the listeners before setValue returns, so no pump is
        // needed.
        s.setValue (c.value, juce::sendNotificationSync);

        EXPECT_FLOAT_EQ (parameter (c.parameter), (float) c.value);
        EXPECT_EQ (parameter (ParameterTable::create_new_IRsum), 1.0f);
        EXPECT_EQ (s.getTextFromValue (s.getValue()), c.text);

        const auto writes = recorder.take();
        ASSERT_FALSE (writes.empty());
        // The control's own row has to be the first write recorded, ahead of the rebuild request.
        EXPECT_EQ (writes.front().first, c.parameter) << describe (writes);
    }

    // The polarity switch.
    auto& invert = dynamic_cast<juce::Button&> (strip().getControl (3));
    // triggerClick only posts a message; the click happens while pump runs the message loop.
    invert.triggerClick();
    pump();
    EXPECT_EQ (parameter (ParameterTable::mic2_polarity_inverted), 1.0f);
    invert.triggerClick();
    pump();
    EXPECT_EQ (parameter (ParameterTable::mic2_polarity_inverted), 0.0f);

    // Typed "off" turns a cut off.
    EXPECT_EQ (toneSlider (2).getValueFromText ("off"), 20000.0);
}

TEST_F (ToneStripTest, DefaultsOnDoubleClickTooltipsAndHostWritesShown)
{
    const double defaults[] { 0.0, 20.0, 20000.0, 0.0, 0.0 };

    for (int i : { 0, 1, 2, 4 })
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (toneSlider (i).isDoubleClickReturnEnabled());
        EXPECT_EQ (toneSlider (i).getDoubleClickReturnValue(), defaults[i]);
    }

    // The tooltips say each range with its off end, and what a double-click sets.
    const char* const tooltips[] {
        "Level of the sound before the clip guard, -24 to +12 dB (double-click: 0 dB)",
        "High-pass on the cabinet, 20 (off) to 300 Hz (double-click: off)",
        "Low-pass on the cabinet, 2000 to 20000 Hz (off) (double-click: off)",
        "Mic 2 with its polarity inverted against Mic 1, so that a blend that cancels adds up (a click switches it)",
        "Mic 2 delayed against Mic 1, 0 to 2 ms, in fractions of a sample (double-click: 0 ms)",
        "Mic 1 delayed against Mic 2, for a Mic 2 that leads, 0 to 2 ms, in fractions of a sample (double-click: 0 ms)",
    };
    static_assert (std::size (tooltips) == ParameterTable::numToneRows);

    for (int i = 0; i < ParameterTable::numToneRows; ++i)
    {
        auto* tip = dynamic_cast<juce::TooltipClient*> (&strip().getControl (i));
        ASSERT_NE (tip, nullptr);
        EXPECT_EQ (tip->getTooltip(), tooltips[i]) << i;
        EXPECT_EQ (strip().getHeading (i).getTooltip(), tooltips[i]) << i;
        EXPECT_TRUE (strip().getHeading (i).getText().isNotEmpty()) << i;
    }

    // A host's writes show at the next tick; values no slider holds show clamped.
    hostWrites ({ { ParameterTable::output_level, 4.5f }, { ParameterTable::low_cut, 500.0f },
                  { ParameterTable::mic2_polarity_inverted, 1.0f }, { ParameterTable::mic2_delay_ms, 0.25f } });

    EXPECT_EQ (toneSlider (0).getValue(), 4.5);
    EXPECT_EQ (toneSlider (1).getValue(), 300.0);
    EXPECT_TRUE (dynamic_cast<juce::Button&> (strip().getControl (3)).getToggleState());
    EXPECT_EQ (toneSlider (4).getValue(), 0.25);
    EXPECT_TRUE (recorder.take().empty()) << "the refresh writes nothing";
    EXPECT_EQ (parameter (ParameterTable::low_cut), 500.0f);
}

// The boxes read typed text through ToneText: a unit or a decimal comma as
// meant, and a text that is no value keeps the slider where it was.
TEST_F (ToneStripTest, TypedTextIsReadAsMeantAndNonsenseKeepsTheValue)
{
    auto& highCut = toneSlider (2);
    highCut.setValue (12000.0, juce::dontSendNotification);
    EXPECT_EQ (highCut.getValueFromText ("8k"), 8000.0);
    EXPECT_EQ (highCut.getValueFromText ("off"), 20000.0);
    EXPECT_EQ (highCut.getValueFromText ("loud"), 12000.0);

    auto& delay = toneSlider (4);
    delay.setValue (1.0, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (delay.getValueFromText ("500us"), 0.5);
    EXPECT_DOUBLE_EQ (delay.getValueFromText ("0,25"), 0.25);
    EXPECT_EQ (delay.getValueFromText ("off"), 1.0) << "a delay has no off value";

    EXPECT_DOUBLE_EQ (toneSlider (0).getValueFromText ("3,5 dB"), 3.5);
}
