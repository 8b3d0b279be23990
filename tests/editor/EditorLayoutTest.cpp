// The editor's components against the layout tables written out here as the
// reference: buttons, sliders and labels, each row as the layout gives it.

#include "EditorTestSupport.h"

#include <cstring>
#include <map>

using namespace EditorTest;

namespace
{
    // The reference's own request kinds, apart from the editor's, so that an expected row does not
    // depend on the layout under test. requestIndex turns them into the parameters that carry the
    // requests.
    enum class Req { mic1Load, mic2Load, rebuild, solo, none };

    // One expected button. The tests look the component up by its number and compare the rest of
    // the row with what the editor really built.
    struct ButtonRow
    {
        // Rows count from 1 over buttons, sliders and labels together, so the numbers missing here
        // are found in the slider and label tables.
        int number;
        bool isTextButton;
        const char* text;
        // In the editor's own pixels at 100 %, from its top left corner.
        int x, y, w, h;
        // The radio group id; 0 means that the button switches no radio partner off.
        int group;
        // The state right after construction, before a tick has shown the parameters. It can
        // differ from what the processor holds: "Mic 1" is off here, but a click on it after the
        // first tick switches it off.
        bool on;
        // Kept as an identifier rather than an index, so that the expectation follows the
        // parameter if the parameter table is reordered.
        const char* parameter;
        Req request;
    };

    // Named values for the two bool columns: toggle and textButton fill isTextButton, on and off
    // fill the start state. Without them a row would hold two bare bools that are easily swapped.
    constexpr bool on = true, off = false, toggle = false, textButton = true;
    constexpr auto m1 = Req::mic1Load, m2 = Req::mic2Load;

    // Groups 1 to 9 belong to microphone 1 (the models, then one group of speakers for each model,
    // then the power amp) and 10 to 18 to microphone 2 in the same way. Groups 8 and 17 hold a
    // single button, as the SM58 has one speaker.
    const ButtonRow buttonRows[] = {
        { 1, toggle, "SM57", 8, 270, 72, 24, 1, on, "mic1_SM57_is_selected", m1 },
        { 6, toggle, "Solo", 122, 77, 56, 24, 0, off, "solo1_is_selected", Req::solo },
        { 7, toggle, "Solo", 422, 77, 56, 24, 0, off, "solo2_is_selected", Req::solo },
        { 8, textButton, "Mic 1", 106, 29, 48, 32, 0, off, "mic1_is_activated", Req::rebuild },
        { 9, textButton, "Mic 2", 438, 29, 48, 32, 0, off, "mic2_is_activated", Req::rebuild },
        { 10, toggle, "V30", 88, 258, 72, 20, 2, on, "spkr1_SM57_V30_is_selected", m1 },
        { 11, toggle, "G12T75", 88, 284, 72, 20, 2, off, "spkr1_SM57_G12T75_is_selected", m1 },
        { 14, toggle, "SM7", 8, 395, 72, 24, 1, off, "mic1_SM7_is_selected", m1 },
        { 16, toggle, "V30", 88, 383, 72, 20, 3, on, "spkr1_SM7_V30_is_selected", m1 },
        { 17, toggle, "G12T75", 88, 409, 72, 20, 3, off, "spkr1_SM7_G12T75_is_selected", m1 },
        { 19, toggle, "i5", 8, 470, 72, 24, 1, off, "mic1_i5_is_selected", m1 },
        { 20, toggle, "V30", 88, 458, 72, 20, 4, on, "spkr1_i5_V30_is_selected", m1 },
        { 21, toggle, "G12T75", 88, 484, 72, 20, 4, off, "spkr1_i5_G12T75_is_selected", m1 },
        { 23, toggle, "MD421", 8, 545, 72, 24, 1, off, "mic1_MD421_is_selected", m1 },
        { 25, toggle, "V30", 88, 533, 72, 20, 5, on, "spkr1_MD421_V30_is_selected", m1 },
        { 26, toggle, "G12T75", 88, 559, 72, 20, 5, off, "spkr1_MD421_G12T75_is_selected", m1 },
        { 28, toggle, "MD21", 8, 620, 72, 24, 1, off, "mic1_MD21_is_selected", m1 },
        { 30, toggle, "V30", 88, 608, 72, 20, 6, on, "spkr1_MD21_V30_is_selected", m1 },
        { 31, toggle, "G12T75", 88, 634, 72, 20, 6, off, "spkr1_MD21_G12T75_is_selected", m1 },
        { 32, toggle, "AT4050", 8, 695, 75, 24, 1, off, "mic1_AT4050_is_selected", m1 },
        { 34, toggle, "V30", 88, 683, 72, 20, 7, on, "spkr1_AT4050_V30_is_selected", m1 },
        { 35, toggle, "G12T75", 88, 709, 72, 20, 7, off, "spkr1_AT4050_G12T75_is_selected", m1 },
        { 36, toggle, "SM58", 8, 320, 72, 24, 1, off, "mic1_SM58_is_selected", m1 },
        { 37, toggle, "V30", 88, 323, 72, 20, 8, on, "spkr1_SM58_V30_is_selected", m1 },
        { 40, toggle, "Tube", 13, 148, 86, 20, 9, on, "poweramp1_tube_is_selected", m1 },
        { 41, toggle, "Transistor", 13, 174, 86, 20, 9, off, "poweramp1_transistor_is_selected", m1 },
        { 52, toggle, "V30", 435, 258, 72, 20, 11, on, "spkr2_SM57_V30_is_selected", m2 },
        { 53, toggle, "G12T75", 435, 284, 72, 20, 11, off, "spkr2_SM57_G12T75_is_selected", m2 },
        { 55, toggle, "G12T75", 435, 409, 72, 20, 12, off, "spkr2_SM7_G12T75_is_selected", m2 },
        { 56, toggle, "V30", 435, 458, 72, 20, 13, on, "spkr2_i5_V30_is_selected", m2 },
        { 57, toggle, "G12T75", 435, 484, 72, 20, 13, off, "spkr2_i5_G12T75_is_selected", m2 },
        { 58, toggle, "V30", 435, 533, 72, 20, 14, on, "spkr2_MD421_V30_is_selected", m2 },
        { 59, toggle, "G12T75", 435, 559, 72, 20, 14, off, "spkr2_MD421_G12T75_is_selected", m2 },
        { 60, toggle, "V30", 435, 608, 72, 20, 15, on, "spkr2_MD21_V30_is_selected", m2 },
        { 61, toggle, "G12T75", 435, 634, 72, 20, 15, off, "spkr2_MD21_G12T75_is_selected", m2 },
        { 62, toggle, "V30", 435, 683, 72, 20, 16, on, "spkr2_AT4050_V30_is_selected", m2 },
        { 63, toggle, "G12T75", 435, 709, 72, 20, 16, off, "spkr2_AT4050_G12T75_is_selected", m2 },
        { 64, toggle, "V30", 435, 323, 72, 20, 17, on, "spkr2_SM58_V30_is_selected", m2 },
        { 65, toggle, "V30", 435, 383, 72, 20, 12, on, "spkr2_SM7_V30_is_selected", m2 },
        { 66, toggle, "SM57", 515, 270, 72, 24, 10, off, "mic2_SM57_is_selected", m2 },
        { 67, toggle, "SM7", 515, 395, 72, 24, 10, off, "mic2_SM7_is_selected", m2 },
        { 68, toggle, "i5", 515, 470, 72, 24, 10, off, "mic2_i5_is_selected", m2 },
        { 69, toggle, "MD421", 515, 545, 72, 24, 10, off, "mic2_MD421_is_selected", m2 },
        { 70, toggle, "MD21", 515, 620, 72, 24, 10, off, "mic2_MD21_is_selected", m2 },
        { 71, toggle, "AT4050", 515, 695, 75, 24, 10, on, "mic2_AT4050_is_selected", m2 },
        { 72, toggle, "SM58", 515, 320, 72, 24, 10, off, "mic2_SM58_is_selected", m2 },
        { 74, toggle, "Tube", 497, 148, 86, 20, 18, off, "poweramp2_tube_is_selected", m2 },
        { 75, toggle, "Transistor", 497, 174, 86, 20, 18, on, "poweramp2_transistor_is_selected", m2 },
        { 77, toggle, "Eco Mode", 256, 8, 88, 24, 0, off, "eco_mode", Req::none },
    };

    // One expected slider. It has no start value column because each slider is expected at 0
    // before the first tick.
    struct SliderRow
    {
        int number;
        int x, y, w, h;
        // The interval is the snapping step: the position sliders move in whole steps, the balance
        // in tenths.
        double minimum, maximum, interval;
        juce::Slider::TextEntryBoxPosition textBox;
        int textBoxWidth;
        const char* parameter;
        Req request;
    };

    // The text boxes stand to the left for microphone 1's positions, to the right for microphone
    // 2's, and above the balance slider.
    constexpr auto left = juce::Slider::TextBoxLeft, right = juce::Slider::TextBoxRight, above = juce::Slider::TextBoxAbove;

    // Both microphones have the same nine position sliders with the same maxima, so a changed
    // range belongs in two rows. Speakers with no position to choose have no row: the i5's and
    // SM58's V30, and the MD21's and AT4050's G12T75.
    const SliderRow sliderRows[] = {
        { 2, 168, 258, 110, 20, 0, 7, 1, left, 20, "spkr1_SM57_V30_position", m1 },
        { 4, 222, 106, 150, 40, -1, 1, 0.1, above, 35, "balance", Req::rebuild },
        { 12, 168, 284, 110, 20, 0, 3, 1, left, 20, "spkr1_SM57_G12T75_position", m1 },
        { 15, 168, 383, 110, 20, 0, 3, 1, left, 20, "spkr1_SM7_V30_position", m1 },
        { 18, 168, 409, 110, 20, 0, 1, 1, left, 20, "spkr1_SM7_G12T75_position", m1 },
        { 22, 168, 484, 110, 20, 0, 1, 1, left, 20, "spkr1_i5_G12T75_position", m1 },
        { 24, 168, 533, 110, 20, 0, 2, 1, left, 20, "spkr1_MD421_V30_position", m1 },
        { 27, 168, 559, 110, 20, 0, 1, 1, left, 20, "spkr1_MD421_G12T75_position", m1 },
        { 29, 168, 608, 110, 20, 0, 1, 1, left, 20, "spkr1_MD21_V30_position", m1 },
        { 33, 168, 683, 110, 20, 0, 2, 1, left, 20, "spkr1_AT4050_V30_position", m1 },
        { 42, 317, 258, 110, 20, 0, 7, 1, right, 20, "spkr2_SM57_V30_position", m2 },
        { 44, 317, 284, 110, 20, 0, 3, 1, right, 20, "spkr2_SM57_G12T75_position", m2 },
        { 45, 317, 383, 110, 20, 0, 3, 1, right, 20, "spkr2_SM7_V30_position", m2 },
        { 46, 317, 409, 110, 20, 0, 1, 1, right, 20, "spkr2_SM7_G12T75_position", m2 },
        { 47, 317, 484, 110, 20, 0, 1, 1, right, 20, "spkr2_i5_G12T75_position", m2 },
        { 48, 317, 533, 110, 20, 0, 2, 1, right, 20, "spkr2_MD421_V30_position", m2 },
        { 49, 317, 559, 110, 20, 0, 1, 1, right, 20, "spkr2_MD421_G12T75_position", m2 },
        { 50, 317, 608, 110, 20, 0, 1, 1, right, 20, "spkr2_MD21_V30_position", m2 },
        { 51, 317, 683, 110, 20, 0, 2, 1, right, 20, "spkr2_AT4050_V30_position", m2 },
    };

    // One expected label. It writes nothing, so it has neither a parameter nor a request.
    struct LabelRow
    {
        int number;
        const char* name;
        const char* text;
        int x, y, w, h;
    };

    // Names and texts are compared character for character, so any rewording in the editor has to
    // be repeated here. Names recur for both microphones ("speaker label 1" is rows 13 and 54),
    // which is why a row is identified by its number.
    const LabelRow labelRows[] = {
        { 3, "position label 1", "Postition", 168, 222, 120, 14 },
        { 5, "balance label", "Balance", 222, 73, 150, 24 },
        { 13, "speaker label 1", "Speaker", 88, 222, 72, 14 },
        { 38, "microphone label 1", "Microphone", 0, 222, 90, 14 },
        { 39, "poweramp label 1", "Power Amp", 13, 121, 90, 14 },
        { 43, "position label 1", "Postition", 307, 222, 120, 14 },
        { 54, "speaker label 1", "Speaker", 435, 222, 72, 14 },
        { 73, "poweramp label 1", "Power Amp", 497, 121, 90, 14 },
        { 76, "microphone label 1", "Microphone", 512, 222, 90, 14 },
    };

    // Finds a parameter's index by a linear search through the table, comparing the characters and
    // not the pointers.
    int indexOf (const char* identifier)
    {
        for (int i = 0; i < ParameterTable::numParameters; ++i)
            if (std::strcmp (ParameterTable::rows[(size_t) i].identifier, identifier) == 0)
                return i;

        // ADD_FAILURE marks the test failed but lets it run on, so one misspelt identifier does
        // not hide the results of later rows. The -1 is no index into the table.
        ADD_FAILURE() << "unknown parameter " << identifier;
        return -1;
    }

    // Gives the index of the parameter that a control sets to 1 after its own value.
    int requestIndex (Req request)
    {
        switch (request)
        {
            case Req::mic1Load: return indexOf ("mic1_load_new_IR");
            case Req::mic2Load: return indexOf ("mic2_load_new_IR");
            // A solo differs from a rebuild in what its click does to the other Solo, not in what
            // it asks for, so both share one request parameter.
            case Req::rebuild:
            case Req::solo:     return indexOf ("create_new_IRsum");
            // Listed instead of a default, so that a compiler which warns about unhandled
            // enumerators points here when a kind is added.
            case Req::none:     break;
        }

        return -1;
    }

    // A component that is no TooltipClient gives an empty string, the same as a client without a
    // tooltip, so the checks for "" accept either.
    juce::String tooltipOf (juce::Component& c)
    {
        auto* client = dynamic_cast<juce::TooltipClient*> (&c);
        return client != nullptr ? client->getTooltip() : juce::String();
    }

    juce::uint32 colourOf (juce::Component& c, int colourId)
    {
        // findColour falls back to the look and feel when the component has no colour of its own.
        // A match therefore does not prove that the colour was set on the component;
        // isColourSpecified tells the two apart.
        return c.findColour (colourId).getARGB();
    }
}

// Gives the tests below their suite name. The class shares its name with the namespace in
// editor/EditorLayout.h, and a scope cannot hold both, so that header cannot be included here.
class EditorLayout : public EditorFixture {};

// The 600 x 750 panel of 77 controls, then the strip of tone controls under
// it, the strip of own IR files under that and the session strip at the
// bottom: 600 x 924 in all, the strips the 78th to 80th children (the
// framework's resize corner is the last).
TEST_F (EditorLayout, EditorIsMadeByCreateEditorAtItsPanelAndStripsWith77ChildrenInRowOrder)
{
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 924);
    // An assertion that ends the test, because getChildComponent returns null for an index past
    // the end and the next lines dereference it. The 81 are 77 controls, 3 strips and the resize
    // corner.
    ASSERT_EQ (editor->getNumChildComponents(), 81);
    // Child indices count from 0, so 77 is the 78th child. Each strip starts where the one above
    // ends: 750 + 70 = 820, 820 + 64 = 884, and 884 + 40 = 924 is the editor's height.
    EXPECT_EQ (editor->getChildComponent (77)->getBounds(), juce::Rectangle<int> (0, 750, 600, 70));
    EXPECT_EQ (editor->getChildComponent (78)->getBounds(), juce::Rectangle<int> (0, 820, 600, 64));
    EXPECT_EQ (editor->getChildComponent (79)->getBounds(), juce::Rectangle<int> (0, 884, 600, 40));
    EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (editor->getChildComponent (80)), nullptr);

    // Keyed by row number, so a number used twice overwrites its first entry instead of adding
    // one.
    std::map<int, const char*> kindOfRow;

    for (auto& b : buttonRows)
        kindOfRow[b.number] = b.isTextButton ? "TextButton" : "ToggleButton";

    for (auto& s : sliderRows)
        kindOfRow[s.number] = "Slider";

    for (auto& l : labelRows)
        kindOfRow[l.number] = "Label";

    // The tables hold 49 buttons, 19 sliders and 9 labels, 77 entries in all. One repeated number
    // would leave 76 keys.
    ASSERT_EQ (kindOfRow.size(), 77u) << "the reference tables cover every row once";

    for (auto& [number, kind] : kindOfRow)
    {
        auto& c = component (number);
        // ToggleButton and TextButton are siblings under Button, so neither cast can succeed for
        // the other and the order of the casts does not matter.
        const char* actual = dynamic_cast<juce::ToggleButton*> (&c) != nullptr ? "ToggleButton"
                           : dynamic_cast<juce::TextButton*> (&c) != nullptr   ? "TextButton"
                           : dynamic_cast<juce::Slider*> (&c) != nullptr       ? "Slider"
                           : dynamic_cast<juce::Label*> (&c) != nullptr        ? "Label"
                                                                              : "other";
        // The STREQ form compares the characters; EXPECT_EQ on two const char pointers would
        // compare addresses.
        EXPECT_STREQ (actual, kind) << "row " << number;
        // Row 77, the eco toggle, is exempt because it is hidden on purpose; the button test
        // checks that it is.
        EXPECT_TRUE (c.isVisible() || number == 77) << "row " << number;
    }
}

TEST_F (EditorLayout, EveryButtonHasItsTextBoundsGroupStartStateColoursAndToggling)
{
    for (auto& row : buttonRows)
    {
        SCOPED_TRACE ("row " + std::to_string (row.number) + " " + row.text);
        auto& b = button (row.number);

        EXPECT_EQ (b.getButtonText(), juce::String (row.text));
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (row.x, row.y, row.w, row.h));
        EXPECT_EQ (b.getRadioGroupId(), row.group);
        // No tick may come before this line, since a refresh would replace the start states with
        // the parameters' values.
        EXPECT_EQ (b.getToggleState(), row.on) << "start state before the first tick";
        EXPECT_EQ (b.getClickingTogglesState(), true);

        if (row.isTextButton)
        {
            EXPECT_EQ (b.getName(), "new button");
            // Colours are written as alpha, red, green, blue. The off state is the on colour at
            // alpha 0x70 in place of 0xff.
            EXPECT_EQ (colourOf (b, juce::TextButton::buttonColourId), 0x70b8aba8u);
            EXPECT_EQ (colourOf (b, juce::TextButton::buttonOnColourId), 0xffb8aba8u);
        }
        else
        {
            EXPECT_EQ (b.getName(), "new toggle button");
            // Row 71's text has the same grey as the others but a lower alpha, 0xb0, and is
            // expected that way.
            EXPECT_EQ (colourOf (b, juce::ToggleButton::textColourId), row.number == 71 ? 0xb0b0b0b0u : 0xffb0b0b0u);
        }

        EXPECT_EQ (tooltipOf (b), row.number == 77 ? "reduces complexity of computations for lower cpu load, but for the cost of sound quality"
                                                   : "");
    }

    auto& eco = button (77);
    // Hidden and disabled are separate properties, and both are required: visibility alone would
    // not stop a triggered click.
    EXPECT_FALSE (eco.isVisible());
    EXPECT_FALSE (eco.isEnabled());
}

TEST_F (EditorLayout, EverySliderHasItsRangeTextBoxBoundsAndColours)
{
    for (auto& row : sliderRows)
    {
        SCOPED_TRACE ("row " + std::to_string (row.number) + " " + row.parameter);
        auto& s = slider (row.number);

        EXPECT_EQ (s.getName(), row.number == 4 ? "balance slider" : "position slider1");
        EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (row.x, row.y, row.w, row.h));
        EXPECT_EQ (s.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (s.getMinimum(), row.minimum);
        EXPECT_EQ (s.getMaximum(), row.maximum);
        EXPECT_EQ (s.getInterval(), row.interval);
        EXPECT_EQ (s.getTextBoxPosition(), row.textBox);
        EXPECT_EQ (s.getTextBoxWidth(), row.textBoxWidth);
        EXPECT_EQ (s.getTextBoxHeight(), 20);
        EXPECT_TRUE (s.isTextBoxEditable());
        // Zero is the minimum of a position slider but the middle of the balance, which a tick
        // then moves to the parameter's -0.5.
        EXPECT_EQ (s.getValue(), 0.0) << "start value before the first tick";
        EXPECT_EQ (colourOf (s, juce::Slider::thumbColourId), 0xffa89b98u);

        // These two sliders carry no highlight colour of their own. Asking for the colour would
        // return the look and feel's, so the check is that none was set.
        if (row.number == 24 || row.number == 29)
            EXPECT_FALSE (s.isColourSpecified (juce::Slider::textBoxHighlightColourId));
        else
            EXPECT_EQ (colourOf (s, juce::Slider::textBoxHighlightColourId), 0x001111eeu);
    }
}

TEST_F (EditorLayout, EveryLabelHasItsTextFontJustificationAndColours)
{
    for (auto& row : labelRows)
    {
        SCOPED_TRACE ("row " + std::to_string (row.number) + " " + row.text);
        // A cast to a reference throws std::bad_cast if the row is no Label, which the test
        // framework reports as a failure; there is no null to check.
        auto& l = dynamic_cast<juce::Label&> (component (row.number));
        // The balance label is the odd one out: plain instead of bold, aligned to the bottom,
        // grey, and with a tooltip.
        const bool isBalance = row.number == 5;

        EXPECT_EQ (l.getName(), row.name);
        EXPECT_EQ (l.getText(), row.text);
        EXPECT_EQ (l.getBounds(), juce::Rectangle<int> (row.x, row.y, row.w, row.h));
        EXPECT_EQ (l.getFont().getHeight(), 15.0f);
        EXPECT_EQ (l.getFont().isBold(), ! isBalance);
        EXPECT_EQ (l.getJustificationType(), isBalance ? juce::Justification::centredBottom : juce::Justification::centred);
        EXPECT_FALSE (l.isEditableOnSingleClick());
        EXPECT_FALSE (l.isEditableOnDoubleClick());
        EXPECT_EQ (colourOf (l, juce::Label::textColourId), isBalance ? 0xffb0b0b0u : 0xffffffffu);
        EXPECT_EQ (colourOf (l, juce::TextEditor::textColourId), 0xff000000u);
        EXPECT_EQ (colourOf (l, juce::TextEditor::backgroundColourId), 0x00000000u);
        EXPECT_EQ (colourOf (l, juce::TextEditor::highlightColourId), 0x001111eeu);
        EXPECT_EQ (tooltipOf (l), isBalance ? "Balance between both Microphones" : "");
    }

    EXPECT_EQ (tooltipOf (slider (4)), "") << "the tooltip is on the label, not the slider";
}

// The panel keeps above 750 (its one label that reaches 2 pixels past the
// right edge is the panel's own); every control of the two strips lies
// inside its strip, and no two of them share a pixel.
TEST_F (EditorLayout, TheStripsControlsLieInsideTheirStripsAndNeverOverlap)
{
    // getBottom is y plus height, the first pixel row below the control, so exactly 750 still lies
    // within the panel.
    for (int row = 1; row <= 77; ++row)
        EXPECT_LE (component (row).getBottom(), 750) << "row " << row;

    std::vector<std::pair<juce::String, juce::Rectangle<int>>> controls;

    // Child indices of the tone strip and the IR strip; the session strip at 79 is not measured
    // here.
    for (int strip : { 77, 78 })
    {
        auto& parent = *editor->getChildComponent (strip);
        // Without this an empty strip would pass, as the loop below would check nothing.
        ASSERT_GT (parent.getNumChildComponents(), 0);

        for (auto* child : parent.getChildren())
        {
            // A child's bounds are relative to its strip. Adding the strip's position puts both
            // strips' controls into the editor's pixels, so they can be compared with each other:
            // y = 10 in the IR strip becomes 830.
            const auto bounds = child->getBounds() + parent.getPosition();
            const auto name = juce::String (strip) + ": " + child->getName() + " " + bounds.toString();
            EXPECT_TRUE (parent.getBounds().contains (bounds)) << name;
            // An empty rectangle intersects nothing, so a control without any area would slip
            // through the overlap check.
            EXPECT_FALSE (bounds.isEmpty()) << name;
            controls.emplace_back (name, bounds);
        }
    }

    EXPECT_EQ (controls.size(), 12u + 14u) << "the tone strip's 6 headings and controls, 2 x 6 and Align's 2 in the IR strip";

    // Each pair is taken once: 26 controls give 26 x 25 / 2 = 325 pairs. Rectangles that merely
    // touch at an edge do not intersect.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE (controls[i].second.intersects (controls[j].second)) << controls[i].first << " and " << controls[j].first;
}

TEST_F (EditorLayout, ResizingTheEditorMovesNothing)
{
    std::vector<juce::Rectangle<int>> before;

    for (int row = 1; row <= 77; ++row)
        before.push_back (component (row).getBounds());

    // One size wider than the layout and one smaller both ways. The bounds are compared after the
    // two, in the editor's own pixels, which a change of scale leaves alone.
    editor->setSize (800, 900);
    editor->setSize (300, 200);

    for (int row = 1; row <= 77; ++row)
        EXPECT_EQ (component (row).getBounds(), before[(size_t) row - 1]) << "row " << row;
}

// Each control writes the parameter of its row, then raises its row's request.
// A click may also switch other buttons (a radio group, the other Solo), so the
// clicked button's pair is looked for among the writes of its click.
TEST_F (EditorLayout, EveryControlWritesItsOwnParameterThenItsRequest)
{
    for (auto& row : buttonRows)
    {
        // The eco toggle is the one row without a request; it has a test of its own below.
        if (row.request == Req::none)
            continue;

        SCOPED_TRACE ("row " + std::to_string (row.number) + " " + row.parameter);
        click (row.number);
        // take hands over what was written since the last take, so each click is judged by its own
        // writes.
        const auto writes = recorder.take();
        // Read after the click, because a radio button ends on whatever it was before, while a
        // button without a group flips.
        const auto state = button (row.number).getToggleState() ? 1.0f : 0.0f;

        const Write own { indexOf (row.parameter), state }, request { requestIndex (row.request), 1.0f };
        bool found = false;

        // The pair must be adjacent and in this order. Going from SM57 to SM7 writes the old flag
        // 0, the new flag 1 and the load request 1, so the match is at i = 1. Writing the bound as
        // i + 1 < size keeps an empty list from wrapping the unsigned size.
        for (size_t i = 0; i + 1 < writes.size(); ++i)
            found = found || (writes[i] == own && writes[i + 1] == request);

        EXPECT_TRUE (found) << describe (writes);
    }

    // A slider reports a change only if its value really changes. That holds here as the sliders
    // start at 0 and the lowest maximum is 1.
    for (auto& row : sliderRows)
    {
        SCOPED_TRACE ("row " + std::to_string (row.number) + " " + row.parameter);
        // What a drag to the right end does: a synchronous change to the maximum.
        slider (row.number).setValue (row.maximum, juce::sendNotificationSync);
        const auto writes = recorder.take();

        // The whole list is compared, not searched as for the buttons, because a slider switches
        // no other control. The maximum is cast since a parameter holds a float.
        EXPECT_EQ (writes, (std::vector<Write> { { indexOf (row.parameter), (float) row.maximum },
                                                 { requestIndex (row.request), 1.0f } })) << describe (writes);
    }
}

TEST_F (EditorLayout, TheEcoModeToggleCannotBeClickedAndNeverWritesEcoMode)
{
    // A click on a disabled button is ignored, so the state stays off.
    click (77);
    EXPECT_FALSE (button (77).getToggleState());

    // Even a programmatic change with notification leaves "eco_mode" alone.
    button (77).setToggleState (true, juce::sendNotificationSync);
    // Lets queued messages run first, so that a write made late would still be caught.
    pump();
    EXPECT_EQ (recorder.take(), std::vector<Write>{});
    EXPECT_EQ (parameter (ParameterTable::eco_mode), 0.0f);
}

namespace
{
    /** Every component under the editor (its children and theirs), with its
        area in the editor's pixels as drawn. */
    std::vector<std::pair<juce::Component*, juce::Rectangle<float>>> drawnAreas (juce::Component& editor)
    {
        // Filled parent first, then its children, in child order. Two calls on an unchanged tree
        // therefore list the same component at the same index, which the scale test relies on. The
        // editor itself is not in the list.
        std::vector<std::pair<juce::Component*, juce::Rectangle<float>>> areas;
        // A std::function captured by reference, because a lambda held in an auto variable cannot
        // name itself to recurse.
        std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                // The resize corner is the framework's and no part of the scaled layout.
                if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                    continue;

                // getLocalArea applies the transforms of the levels in between, so this is the
                // area as drawn, unlike getBounds. Floats keep the fractions that a scale such as
                // 0.75 produces.
                areas.emplace_back (child, editor.getLocalArea (child, child->getLocalBounds().toFloat()));
                walk (*child);
            }
        };
        walk (editor);
        return areas;
    }
}

// At another size every control, heading and strip is drawn where its 100 %
// area scaled says, while its bounds in the editor's own pixels stay the
// layout's; a scale outside the menu's range is clamped, and the editor
// keeps its shape whichever way the corner is dragged.
TEST_F (EditorLayout, AtAnotherScaleEveryControlIsWhereItsBoundsScaledSay)
{
    const auto atFull = drawnAreas (*editor);
    // The panel's 77 controls, the 3 strips and the 26 controls of two strips make 106. A count
    // above 130 shows that deeper children, such as the sliders' text boxes, were walked too.
    ASSERT_GT (atFull.size(), 130u);

    std::vector<juce::Rectangle<int>> ownBounds;
    for (auto& [c, area] : atFull)
        ownBounds.push_back (c->getBounds());

    // Each scale is set on top of the last, not from 100 %. If scales multiplied up, 0.75 after
    // 1.5 would give a width of 675 instead of 450.
    for (auto scale : { 1.5f, 0.75f, 2.0f, 1.25f })
    {
        SCOPED_TRACE (scale);
        editor->setScale (scale);
        EXPECT_EQ (editor->getWidth(), juce::roundToInt (600 * scale));
        EXPECT_EQ (editor->getHeight(), juce::roundToInt (924 * scale));
        EXPECT_FLOAT_EQ (editor->getScale(), scale);
        EXPECT_FLOAT_EQ (processor.getEditorScale(), scale);

        const auto now = drawnAreas (*editor);
        // Must end the test on a mismatch, since the loop indexes the 100 % lists with this list's
        // positions.
        ASSERT_EQ (now.size(), atFull.size());

        for (size_t i = 0; i < now.size(); ++i)
        {
            // Multiplying a rectangle scales its position and its size: row 1 at 8, 270, 72, 24 is
            // expected at 12, 405, 108, 36 for a scale of 1.5.
            const auto want = atFull[i].second * scale;
            const auto got = now[i].second;
            EXPECT_NEAR (got.getX(), want.getX(), 0.01f) << now[i].first->getName();
            EXPECT_NEAR (got.getY(), want.getY(), 0.01f) << now[i].first->getName();
            EXPECT_NEAR (got.getWidth(), want.getWidth(), 0.01f) << now[i].first->getName();
            EXPECT_NEAR (got.getHeight(), want.getHeight(), 0.01f) << now[i].first->getName();
            // The scale has to come from a transform. Laying the controls out anew at scaled
            // bounds would draw them in the right place but fail here.
            EXPECT_EQ (now[i].first->getBounds(), ownBounds[i]) << now[i].first->getName();
        }
    }

    editor->setScale (3.0f);
    // Clamped to 2.0, as 600 x 2 = 1200; the 0.1 below is clamped to 0.75, which gives 450.
    EXPECT_EQ (editor->getWidth(), 1200);
    editor->setScale (0.1f);
    EXPECT_EQ (editor->getWidth(), 450);

    // The corner's drag goes through the constrainer: the shape is kept.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // A width to height ratio of 0.9, far from the editor's 0.649, so the constrainer has to
    // correct it.
    auto bounds = juce::Rectangle<int> (0, 0, 900, 1000);
    // The bounds are changed in place. The four flags are top, left, bottom and right: this is a
    // drag of the bottom right corner.
    constrainer->checkBounds (bounds, editor->getBounds(), { 0, 0, 4000, 4000 }, false, false, true, true);
    // The tolerance covers the rounding to whole pixels.
    EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 600.0 / 924.0, 0.005);
    EXPECT_LE (bounds.getWidth(), 1200);
}

// The scale is the processor's and kept in its state: a new editor opens at
// it, an editor follows a restored state, and a document without it (an
// older build's) opens at 100 %.
TEST_F (EditorLayout, TheScaleIsKeptByTheStateAndOlderStatesOpenAt100)
{
    editor->setScale (1.5f);
    juce::MemoryBlock scaled;
    processor.getStateInformation (scaled);

    // The old editor has to go first, because createEditorIfNeeded returns the active one if there
    // is one and nothing would be opened anew.
    deleteEditor();
    editor = dynamic_cast<Speaker_QuillamoreCabsAudioProcessorEditor*> (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 900);

    // A processor whose scale was never changed saves no scale, so its state can serve as the
    // older document.
    Speaker_QuillamoreCabsAudioProcessor fresh;
    juce::MemoryBlock older;
    fresh.getStateInformation (older);
    auto xml = juce::AudioProcessor::getXmlFromBinary (older.getData(), (int) older.getSize());
    ASSERT_NE (xml, nullptr);
    // The precondition of the next step: with the attribute present, the return to 100 % would
    // prove nothing about documents that lack it.
    EXPECT_FALSE (xml->hasAttribute ("editor_scale"));

    // The processor still stands at 1.5, so a load that skipped the absent attribute would leave
    // the width at 900.
    processor.setStateInformation (older.getData(), (int) older.getSize());
    // The restored scale reaches the open editor with the tick, not within setStateInformation's
    // own promise, so the width is read after it.
    tick();
    EXPECT_EQ (editor->getWidth(), 600);

    processor.setStateInformation (scaled.getData(), (int) scaled.getSize());
    tick();
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 1386);

    // A host's window on its way to its size (1 x 1) does not become the kept scale.
    editor->setSize (1, 1);
    // Taken as a scale, a width of 1 would be clamped to 0.75 and overwrite the person's choice.
    EXPECT_FLOAT_EQ (processor.getEditorScale(), 1.5f);
}
