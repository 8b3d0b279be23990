#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include "processor/ParameterRanges.h"
#include "common/ParameterTable.h"

/** The editor's 77 controls as data: one row per component, in the order of
    creation (which is also the order in which they are stacked, later rows on
    top). The editor's constructor, resized, its listeners and its control
    refresh all walk this table; a change to a control is a change to one row.

    Bounds are fixed pixel positions inside the 600 x 750 panel and do not
    depend on the editor's size. Mic 2's column mirrors Mic 1's. The tone
    controls' strip (ToneStrip) lies under the panel, 70 pixels high, and the
    strip of the microphones' own IR files (IRFileStrip) under it, 64 pixels
    high, and the session strip (SessionStrip: undo, A/B, sounds, scale and
    the level meters) at the bottom, 40 pixels high, so the editor is
    600 x 924 in its own pixels. At another scale the editor's children keep
    these bounds and are drawn through a scaling transform.
*/
namespace EditorLayout
{
    constexpr int editorWidth = 600;
    constexpr int panelHeight = 750;
    constexpr int stripHeight = 70;
    constexpr int irStripTop = panelHeight + stripHeight;
    constexpr int irStripHeight = 64;
    constexpr int sessionStripTop = irStripTop + irStripHeight;
    constexpr int sessionStripHeight = 40;
    constexpr int editorHeight = sessionStripTop + sessionStripHeight;

    /** The scales the editor offers, in percent of its own size. */
    constexpr int scalePercents[] { 75, 100, 125, 150, 175, 200 };
    constexpr int numComponents = 77;

    /** Milliseconds between two ticks of the control refresh and clip indicator. */
    constexpr int timerIntervalMs = 200;

    constexpr juce::uint32 backgroundColour = 0xff231b1b;
    constexpr juce::uint32 toggleTextColour = 0xffb0b0b0;
    constexpr juce::uint32 activationOffColour = 0x70b8aba8;
    constexpr juce::uint32 activationOnColour = 0xffb8aba8;
    constexpr juce::uint32 clippedOnColour = 0xffff0000;
    constexpr juce::uint32 thumbColour = 0xffa89b98;
    constexpr juce::uint32 textBoxHighlightColour = 0x001111ee;
    constexpr juce::uint32 labelTextColour = 0xffffffff;
    constexpr juce::uint32 labelEditorTextColour = 0xff000000;
    constexpr juce::uint32 labelEditorBackgroundColour = 0x00000000;
    constexpr juce::uint32 labelEditorHighlightColour = 0x001111ee;

    constexpr int textBoxHeight = 20;
    constexpr float labelFontHeight = 15.0f;

    enum class Kind { toggleButton, textButton, slider, label };

    /** What a control stands for. It decides the order of the control refresh:
        sliders balance first, then positions; buttons activation, solo, model,
        speaker, power amp, eco mode; within a role by parameter index. */
    enum class Role { activation, solo, model, speaker, powerAmp, ecoMode, balance, position, heading };

    /** What a control raises after writing its own parameter. `solo` is the
        Solo buttons' own handling (switch the other Solo off, then rebuild). */
    enum class Request { none, mic1Load, mic2Load, rebuild, solo };

    struct Row
    {
        Kind kind;
        Role role;
        const char* componentName;
        const char* text;               // button text or label text; empty for sliders
        int x, y, width, height;
        int radioGroup;                 // 0: in no group
        bool onAtStart;
        int parameter;                  // ParameterTable::Index; -1 for labels
        Request request;

        // sliders
        double minimum, maximum, interval;
        juce::Slider::TextEntryBoxPosition textBox;
        int textBoxWidth;
        bool setsTextBoxHighlight;      // two sliders leave the look-and-feel's highlight

        // toggle buttons (text colour) and labels
        juce::uint32 textColour;
        bool boldFont;
        int justification;              // juce::Justification::Flags
        const char* tooltip;            // empty: none
    };

    constexpr const char* ecoModeTooltip = "reduces complexity of computations for lower cpu load, but for the cost of sound quality";

    //==============================================================================
    constexpr Row toggle (Role role, const char* text, int x, int y, int w, int h, int group, bool on,
                          int parameter, Request request,
                          juce::uint32 textColour = toggleTextColour, const char* tooltip = "")
    {
        return { Kind::toggleButton, role, "new toggle button", text, x, y, w, h, group, on, parameter, request,
                 0.0, 0.0, 0.0, juce::Slider::NoTextBox, 0, false,
                 textColour, false, 0, tooltip };
    }

    constexpr Row activationButton (const char* text, int x, int y, int parameter)
    {
        return { Kind::textButton, Role::activation, "new button", text, x, y, 48, 32, 0, false, parameter, Request::rebuild,
                 0.0, 0.0, 0.0, juce::Slider::NoTextBox, 0, false,
                 0, false, 0, "" };
    }

    constexpr Row slider (Role role, const char* name, int x, int y, int w, int h,
                          double minimum, double maximum, double interval,
                          juce::Slider::TextEntryBoxPosition textBox, int textBoxWidth,
                          int parameter, Request request, bool setsHighlight = true)
    {
        return { Kind::slider, role, name, "", x, y, w, h, 0, false, parameter, request,
                 minimum, maximum, interval, textBox, textBoxWidth, setsHighlight,
                 0, false, 0, "" };
    }

    /** A Mic 1 position slider: text box on the left, width 20. It offers the
        positions that the IR catalogue holds for its recording. */
    constexpr Row position1 (int y, int parameter, bool setsHighlight = true)
    {
        return slider (Role::position, "position slider1", 168, y, 110, 20, 0.0, ParameterRanges::of (parameter).maximum, 1.0,
                       juce::Slider::TextBoxLeft, 20, parameter, Request::mic1Load, setsHighlight);
    }

    /** A Mic 2 position slider: text box on the right, width 20. */
    constexpr Row position2 (int y, int parameter)
    {
        return slider (Role::position, "position slider1", 317, y, 110, 20, 0.0, ParameterRanges::of (parameter).maximum, 1.0,
                       juce::Slider::TextBoxRight, 20, parameter, Request::mic2Load);
    }

    constexpr Row label (const char* name, const char* text, int x, int y, int w, int h,
                         juce::uint32 textColour = labelTextColour, bool bold = true,
                         int justification = juce::Justification::centred, const char* tooltip = "")
    {
        return { Kind::label, Role::heading, name, text, x, y, w, h, 0, false, -1, Request::none,
                 0.0, 0.0, 0.0, juce::Slider::NoTextBox, 0, false,
                 textColour, bold, justification, tooltip };
    }

    //==============================================================================
    namespace P = ParameterTable;
    constexpr bool on = true, off = false;
    constexpr auto m1 = Request::mic1Load;
    constexpr auto m2 = Request::mic2Load;

    /** The 77 components, row 1 first. */
    constexpr std::array<Row, numComponents> rows {{
        /*  1 */ toggle (Role::model, "SM57", 8, 270, 72, 24, 1, on, P::mic1_SM57_is_selected, m1),
        /*  2 */ position1 (258, P::spkr1_SM57_V30_position),
        /*  3 */ label ("position label 1", "Postition", 168, 222, 120, 14),
        /*  4 */ slider (Role::balance, "balance slider", 222, 106, 150, 40, -1.0, 1.0, 0.1,
                         juce::Slider::TextBoxAbove, 35, P::balance, Request::rebuild),
        /*  5 */ label ("balance label", "Balance", 222, 73, 150, 24, 0xffb0b0b0, false,
                        juce::Justification::centredBottom, "Balance between both Microphones"),
        /*  6 */ toggle (Role::solo, "Solo", 122, 77, 56, 24, 0, off, P::solo1_is_selected, Request::solo),
        /*  7 */ toggle (Role::solo, "Solo", 422, 77, 56, 24, 0, off, P::solo2_is_selected, Request::solo),
        /*  8 */ activationButton ("Mic 1", 106, 29, P::mic1_is_activated),
        /*  9 */ activationButton ("Mic 2", 438, 29, P::mic2_is_activated),
        /* 10 */ toggle (Role::speaker, "V30", 88, 258, 72, 20, 2, on, P::spkr1_SM57_V30_is_selected, m1),
        /* 11 */ toggle (Role::speaker, "G12T75", 88, 284, 72, 20, 2, off, P::spkr1_SM57_G12T75_is_selected, m1),
        /* 12 */ position1 (284, P::spkr1_SM57_G12T75_position),
        /* 13 */ label ("speaker label 1", "Speaker", 88, 222, 72, 14),
        /* 14 */ toggle (Role::model, "SM7", 8, 395, 72, 24, 1, off, P::mic1_SM7_is_selected, m1),
        /* 15 */ position1 (383, P::spkr1_SM7_V30_position),
        /* 16 */ toggle (Role::speaker, "V30", 88, 383, 72, 20, 3, on, P::spkr1_SM7_V30_is_selected, m1),
        /* 17 */ toggle (Role::speaker, "G12T75", 88, 409, 72, 20, 3, off, P::spkr1_SM7_G12T75_is_selected, m1),
        /* 18 */ position1 (409, P::spkr1_SM7_G12T75_position),
        /* 19 */ toggle (Role::model, "i5", 8, 470, 72, 24, 1, off, P::mic1_i5_is_selected, m1),
        /* 20 */ toggle (Role::speaker, "V30", 88, 458, 72, 20, 4, on, P::spkr1_i5_V30_is_selected, m1),
        /* 21 */ toggle (Role::speaker, "G12T75", 88, 484, 72, 20, 4, off, P::spkr1_i5_G12T75_is_selected, m1),
        /* 22 */ position1 (484, P::spkr1_i5_G12T75_position),
        /* 23 */ toggle (Role::model, "MD421", 8, 545, 72, 24, 1, off, P::mic1_MD421_is_selected, m1),
        /* 24 */ position1 (533, P::spkr1_MD421_V30_position, false),
        /* 25 */ toggle (Role::speaker, "V30", 88, 533, 72, 20, 5, on, P::spkr1_MD421_V30_is_selected, m1),
        /* 26 */ toggle (Role::speaker, "G12T75", 88, 559, 72, 20, 5, off, P::spkr1_MD421_G12T75_is_selected, m1),
        /* 27 */ position1 (559, P::spkr1_MD421_G12T75_position),
        /* 28 */ toggle (Role::model, "MD21", 8, 620, 72, 24, 1, off, P::mic1_MD21_is_selected, m1),
        /* 29 */ position1 (608, P::spkr1_MD21_V30_position, false),
        /* 30 */ toggle (Role::speaker, "V30", 88, 608, 72, 20, 6, on, P::spkr1_MD21_V30_is_selected, m1),
        /* 31 */ toggle (Role::speaker, "G12T75", 88, 634, 72, 20, 6, off, P::spkr1_MD21_G12T75_is_selected, m1),
        /* 32 */ toggle (Role::model, "AT4050", 8, 695, 75, 24, 1, off, P::mic1_AT4050_is_selected, m1),
        /* 33 */ position1 (683, P::spkr1_AT4050_V30_position),
        /* 34 */ toggle (Role::speaker, "V30", 88, 683, 72, 20, 7, on, P::spkr1_AT4050_V30_is_selected, m1),
        /* 35 */ toggle (Role::speaker, "G12T75", 88, 709, 72, 20, 7, off, P::spkr1_AT4050_G12T75_is_selected, m1),
        /* 36 */ toggle (Role::model, "SM58", 8, 320, 72, 24, 1, off, P::mic1_SM58_is_selected, m1),
        /* 37 */ toggle (Role::speaker, "V30", 88, 323, 72, 20, 8, on, P::spkr1_SM58_V30_is_selected, m1),
        /* 38 */ label ("microphone label 1", "Microphone", 0, 222, 90, 14),
        /* 39 */ label ("poweramp label 1", "Power Amp", 13, 121, 90, 14),
        /* 40 */ toggle (Role::powerAmp, "Tube", 13, 148, 86, 20, 9, on, P::poweramp1_tube_is_selected, m1),
        /* 41 */ toggle (Role::powerAmp, "Transistor", 13, 174, 86, 20, 9, off, P::poweramp1_transistor_is_selected, m1),
        /* 42 */ position2 (258, P::spkr2_SM57_V30_position),
        /* 43 */ label ("position label 1", "Postition", 307, 222, 120, 14),
        /* 44 */ position2 (284, P::spkr2_SM57_G12T75_position),
        /* 45 */ position2 (383, P::spkr2_SM7_V30_position),
        /* 46 */ position2 (409, P::spkr2_SM7_G12T75_position),
        /* 47 */ position2 (484, P::spkr2_i5_G12T75_position),
        /* 48 */ position2 (533, P::spkr2_MD421_V30_position),
        /* 49 */ position2 (559, P::spkr2_MD421_G12T75_position),
        /* 50 */ position2 (608, P::spkr2_MD21_V30_position),
        /* 51 */ position2 (683, P::spkr2_AT4050_V30_position),
        /* 52 */ toggle (Role::speaker, "V30", 435, 258, 72, 20, 11, on, P::spkr2_SM57_V30_is_selected, m2),
        /* 53 */ toggle (Role::speaker, "G12T75", 435, 284, 72, 20, 11, off, P::spkr2_SM57_G12T75_is_selected, m2),
        /* 54 */ label ("speaker label 1", "Speaker", 435, 222, 72, 14),
        /* 55 */ toggle (Role::speaker, "G12T75", 435, 409, 72, 20, 12, off, P::spkr2_SM7_G12T75_is_selected, m2),
        /* 56 */ toggle (Role::speaker, "V30", 435, 458, 72, 20, 13, on, P::spkr2_i5_V30_is_selected, m2),
        /* 57 */ toggle (Role::speaker, "G12T75", 435, 484, 72, 20, 13, off, P::spkr2_i5_G12T75_is_selected, m2),
        /* 58 */ toggle (Role::speaker, "V30", 435, 533, 72, 20, 14, on, P::spkr2_MD421_V30_is_selected, m2),
        /* 59 */ toggle (Role::speaker, "G12T75", 435, 559, 72, 20, 14, off, P::spkr2_MD421_G12T75_is_selected, m2),
        /* 60 */ toggle (Role::speaker, "V30", 435, 608, 72, 20, 15, on, P::spkr2_MD21_V30_is_selected, m2),
        /* 61 */ toggle (Role::speaker, "G12T75", 435, 634, 72, 20, 15, off, P::spkr2_MD21_G12T75_is_selected, m2),
        /* 62 */ toggle (Role::speaker, "V30", 435, 683, 72, 20, 16, on, P::spkr2_AT4050_V30_is_selected, m2),
        /* 63 */ toggle (Role::speaker, "G12T75", 435, 709, 72, 20, 16, off, P::spkr2_AT4050_G12T75_is_selected, m2),
        /* 64 */ toggle (Role::speaker, "V30", 435, 323, 72, 20, 17, on, P::spkr2_SM58_V30_is_selected, m2),
        /* 65 */ toggle (Role::speaker, "V30", 435, 383, 72, 20, 12, on, P::spkr2_SM7_V30_is_selected, m2),
        /* 66 */ toggle (Role::model, "SM57", 515, 270, 72, 24, 10, off, P::mic2_SM57_is_selected, m2),
        /* 67 */ toggle (Role::model, "SM7", 515, 395, 72, 24, 10, off, P::mic2_SM7_is_selected, m2),
        /* 68 */ toggle (Role::model, "i5", 515, 470, 72, 24, 10, off, P::mic2_i5_is_selected, m2),
        /* 69 */ toggle (Role::model, "MD421", 515, 545, 72, 24, 10, off, P::mic2_MD421_is_selected, m2),
        /* 70 */ toggle (Role::model, "MD21", 515, 620, 72, 24, 10, off, P::mic2_MD21_is_selected, m2),
        /* 71 */ toggle (Role::model, "AT4050", 515, 695, 75, 24, 10, on, P::mic2_AT4050_is_selected, m2, 0xb0b0b0b0),
        /* 72 */ toggle (Role::model, "SM58", 515, 320, 72, 24, 10, off, P::mic2_SM58_is_selected, m2),
        /* 73 */ label ("poweramp label 1", "Power Amp", 497, 121, 90, 14),
        /* 74 */ toggle (Role::powerAmp, "Tube", 497, 148, 86, 20, 18, off, P::poweramp2_tube_is_selected, m2),
        /* 75 */ toggle (Role::powerAmp, "Transistor", 497, 174, 86, 20, 18, on, P::poweramp2_transistor_is_selected, m2),
        /* 76 */ label ("microphone label 1", "Microphone", 512, 222, 90, 14),
        /* 77 */ toggle (Role::ecoMode, "Eco Mode", 256, 8, 88, 24, 0, off, P::eco_mode, Request::none,
                         toggleTextColour, ecoModeTooltip),
    }};

    /** Row index (0-based) of the hidden, disabled Eco Mode toggle. */
    constexpr int ecoModeRow = 76;

    /** Rows (0-based) of the two activation buttons, which show the clip indicator. */
    constexpr std::array<int, 2> activationRows { 7, 8 };

    /** Rows (0-based) of the Solo buttons of Mic 1 and Mic 2. */
    constexpr std::array<int, 2> soloRows { 5, 6 };

    constexpr int countOf (Kind kind)
    {
        int n = 0;
        for (const auto& r : rows)
            n += r.kind == kind ? 1 : 0;
        return n;
    }

    static_assert (countOf (Kind::toggleButton) == 47);
    static_assert (countOf (Kind::textButton) == 2);
    static_assert (countOf (Kind::slider) == 19);
    static_assert (countOf (Kind::label) == 9);
    static_assert (rows[ecoModeRow].role == Role::ecoMode);
    static_assert (rows[activationRows[0]].parameter == P::mic1_is_activated && rows[activationRows[1]].parameter == P::mic2_is_activated);
    static_assert (rows[soloRows[0]].parameter == P::solo1_is_selected && rows[soloRows[1]].parameter == P::solo2_is_selected);

    //==============================================================================
    /** The tone strip under the panel: one column of 120 pixels per tone
        control (in table order from "output_level"), its heading on top and
        its control below, in editor pixels. The polarity switch is a toggle
        button; the others are sliders with their text box under the track. */
    struct Bounds { int x, y, width, height; };

    constexpr int toneColumnWidth = editorWidth / P::numToneRows;
    constexpr int tonePolarity = P::mic2_polarity_inverted - P::firstToneIndex;

    constexpr Bounds toneHeadingBounds (int i)
    {
        return { i * toneColumnWidth + 4, panelHeight + 6, toneColumnWidth - 8, 14 };
    }

    constexpr Bounds toneControlBounds (int i)
    {
        return i == tonePolarity ? Bounds { i * toneColumnWidth + 24, panelHeight + 30, toneColumnWidth - 48, 24 }
                                 : Bounds { i * toneColumnWidth + 4, panelHeight + 24, toneColumnWidth - 8, 40 };
    }

    static_assert (toneControlBounds (P::numToneRows - 1).x + toneControlBounds (P::numToneRows - 1).width <= editorWidth);
    static_assert (toneControlBounds (0).y + toneControlBounds (0).height <= irStripTop);

    //==============================================================================
    /** The own IR files' strip under the tone strip: a column per microphone
        (Mic 1 on the left, Mic 2 on the right, as in the panel) with the
        source it plays on top and its buttons below, and between the two
        columns the Align button over its result. In editor pixels. */
    enum IRControl { irSource, irLibrary, irFile, irPrevious, irNext, irLoad, numIRControls };

    /** The names the end-to-end scripts click them by, after "mic1_" or "mic2_". */
    constexpr const char* irControlNames[numIRControls] { "source", "library", "file", "previous", "next", "load" };

    constexpr int irColumnWidth = 230;

    constexpr int irColumnLeft (int micNumber)  { return micNumber == 1 ? 0 : editorWidth - irColumnWidth; }

    constexpr Bounds irControlBounds (int micNumber, int control)
    {
        const auto x = irColumnLeft (micNumber) + 4, top = irStripTop + 6, row = irStripTop + 32;

        switch (control)
        {
            case irSource:   return { x, top, irColumnWidth - 8, 20 };
            case irLibrary:  return { x, row, 54, 24 };
            case irFile:     return { x + 54, row, 40, 24 };
            case irPrevious: return { x + 100, row, 22, 24 };
            case irNext:     return { x + 124, row, 22, 24 };
            case irLoad:     return { x + 152, row, 70, 24 };
            default:         break;
        }

        return {};
    }

    constexpr Bounds alignButtonBounds { editorWidth / 2 - 48, irStripTop + 6, 96, 24 };
    constexpr Bounds alignResultBounds { irColumnWidth + 2, irStripTop + 32, editorWidth - 2 * irColumnWidth - 4, 28 };

    static_assert (irControlBounds (1, irLoad).x + irControlBounds (1, irLoad).width <= irColumnLeft (1) + irColumnWidth);
    static_assert (irControlBounds (2, irLoad).x + irControlBounds (2, irLoad).width <= editorWidth);
    static_assert (alignResultBounds.y + alignResultBounds.height <= editorHeight);

    //==============================================================================
    /** The session strip at the bottom, in editor pixels: undo and redo, the
        two A/B slots and the copy between them, the sound menu, the scale
        menu, and the input meter over the output meter. */
    enum SessionControl { sessionUndo, sessionRedo, sessionSlotA, sessionSlotB, sessionCopy, sessionSounds,
                          sessionScale, sessionInputMeter, sessionOutputMeter, numSessionControls };

    /** The names the end-to-end scripts click them by. */
    constexpr const char* sessionControlNames[numSessionControls] { "undo", "redo", "slot_a", "slot_b", "copy", "sounds",
                                                                    "scale", "input_meter", "output_meter" };

    constexpr Bounds sessionControlBounds (int control)
    {
        const auto top = sessionStripTop + 8, meterX = 412, meterWidth = editorWidth - 16 - meterX;   // clear of the resize corner

        switch (control)
        {
            case sessionUndo:        return { 4, top, 48, 24 };
            case sessionRedo:        return { 54, top, 48, 24 };
            case sessionSlotA:       return { 110, top, 26, 24 };
            case sessionSlotB:       return { 138, top, 26, 24 };
            case sessionCopy:        return { 166, top, 50, 24 };
            case sessionSounds:      return { 222, top, 108, 24 };
            case sessionScale:       return { 334, top, 72, 24 };
            case sessionInputMeter:  return { meterX, sessionStripTop + 5, meterWidth, 14 };
            case sessionOutputMeter: return { meterX, sessionStripTop + 21, meterWidth, 14 };
            default:                 break;
        }

        return {};
    }

    static_assert (sessionControlBounds (sessionOutputMeter).y + sessionControlBounds (sessionOutputMeter).height <= editorHeight);
    static_assert (sessionControlBounds (sessionScale).x + sessionControlBounds (sessionScale).width < sessionControlBounds (sessionInputMeter).x);

    /** Where the status line is drawn: the strip above the Mic buttons, clear
        of every visible control, across the editor's width. */
    constexpr Bounds statusArea { 4, 2, editorWidth - 8, 26 };

    /** The parameter that a request raises, or -1 for none. */
    constexpr int requestParameter (Request request)
    {
        switch (request)
        {
            case Request::mic1Load: return P::mic1_load_new_IR;
            case Request::mic2Load: return P::mic2_load_new_IR;
            case Request::rebuild:
            case Request::solo:     return P::create_new_IRsum;
            case Request::none:     break;
        }

        return -1;
    }
}
