/*
 * Builds one heading and one control per tone row, then moves values both ways between those
 * controls and the processor's parameters. One index i serves the table below, both component
 * arrays and the layout bounds, and firstToneIndex + i is the parameter. refresh() carries
 * parameters to controls without notification, so it does not come back as an edit; the user's
 * changes arrive in the listener callbacks and leave through write(). Typed text is read by
 * ToneText.
 */
#include "editor/ToneStrip.h"

#include "editor/EditorLayout.h"
#include "editor/ToneText.h"
#include "common/ToneControls.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
    using namespace ParameterTable;

    /** One control of the strip, in table order from "output_level". Its
        tooltip is the words before its range, the range (ToneControls), the
        words after it and what a double-click sets; the switch's tooltip is
        its words alone. */
    struct ToneControl
    {
        const char* heading;
        const char* beforeRange;
        const char* afterRange;
        double interval;
        // The value at the middle of the slider's travel: 80 in a range of 20 to 300 Hz gives half
        // the travel to 20 to 80 Hz.
        double skewMidPoint;    // 0: linear
    };

    // An entry's position is its only tie to a parameter, so a new or moved entry has to follow
    // the row order. Too few entries would still compile and leave null headings at the end.
    constexpr ToneControl toneControls[ToneStrip::numControls] {
        { "Output Level",   "Level of the sound before the clip guard, ", "", 0.1, 0.0 },
        { "Low Cut",        "High-pass on the cabinet, ", "", 1.0, 80.0 },
        { "High Cut",       "Low-pass on the cabinet, ", "", 10.0, 6000.0 },
        { "Mic 2 Polarity", "Mic 2 with its polarity inverted against Mic 1, so that a blend that cancels adds up (a click switches it)", "", 1.0, 0.0 },
        { "Mic 2 Delay",    "Mic 2 delayed against Mic 1, ", ", in fractions of a sample", 0.01, 0.0 },
        { "Mic 1 Delay",    "Mic 1 delayed against Mic 2, for a Mic 2 that leads, ", ", in fractions of a sample", 0.01, 0.0 },
    };

    // tooltipOf picks out the switch by isSwitch, the constructor and buttonClicked by this index;
    // both have to mean the same row.
    constexpr int polarity = EditorLayout::tonePolarity;

    int rowOf (int i) noexcept        { return firstToneIndex + i; }
    float defaultOf (int i) noexcept  { return ToneControls::defaultOf (rowOf (i)); }
    bool isOffEnd (int i, double value) noexcept { return ToneControls::isOffEnd (rowOf (i), value); }

    /** "-24 to +12 dB (double-click: 0 dB)", "20 (off) to 300 Hz
        (double-click: off)": the range with its off end, then the default. */
    juce::String tooltipOf (int i)
    {
        const auto& words = toneControls[i];
        const auto& control = ToneControls::of (rowOf (i));

        if (control.isSwitch)
            return words.beforeRange;

        const auto unit = " " + juce::String (control.unit);
        const auto off = juce::String (" (off)");
        using End = ToneControls::OffEnd;
        const auto range = juce::String (control.minimum) + (control.offEnd == End::minimum ? off : juce::String())
                         + " to " + (control.minimum < 0.0f && control.maximum > 0.0f ? "+" : "")
                         + juce::String (control.maximum) + unit + (control.offEnd == End::maximum ? off : juce::String());
        // A row with an off end shows "off" here without a look at its default value, so the
        // tooltip is right only while such a row defaults to that end.
        const auto atDefault = ToneControls::hasOffEnd (rowOf (i)) ? juce::String (ToneControls::offText) : juce::String (defaultOf (i)) + unit;

        return words.beforeRange + range + words.afterRange + " (double-click: " + atDefault + ")";
    }
}

ToneStrip::ToneStrip (Speaker_QuillamoreCabsAudioProcessor& p)
    : processor (p)
{
    for (int i = 0; i < numControls; ++i)
    {
        const auto& control = toneControls[i];
        const auto& range = ToneControls::of (rowOf (i));
        const auto tooltip = tooltipOf (i);

        auto heading = std::make_unique<juce::Label> ("tone label", control.heading);
        heading->setColour (juce::Label::textColourId, juce::Colour (EditorLayout::labelTextColour));
        heading->setFont (juce::Font (EditorLayout::labelFontHeight, juce::Font::bold));
        heading->setJustificationType (juce::Justification::centred);
        heading->setEditable (false, false, false);
        heading->setTooltip (tooltip);
        addAndMakeVisible (*heading);
        headings[(size_t) i] = std::move (heading);

        if (i == polarity)
        {
            auto button = std::make_unique<juce::ToggleButton> ("tone toggle button");
            button->setButtonText ("Invert");
            button->setColour (juce::ToggleButton::textColourId, juce::Colour (EditorLayout::toggleTextColour));
            button->setTooltip (tooltip);
            // The click flips the state before the listener is called, so buttonClicked reads the
            // new state.
            button->setClickingTogglesState (true);
            button->addListener (this);
            addAndMakeVisible (*button);
            controls[(size_t) i] = std::move (button);
            continue;
        }

        auto slider = std::make_unique<juce::Slider> ("tone slider");
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setColour (juce::Slider::thumbColourId, juce::Colour (EditorLayout::thumbColour));
        slider->setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (EditorLayout::textBoxHighlightColour));
        slider->setRange (range.minimum, range.maximum, control.interval);

        // The skew is computed from the slider's current range, so setRange has to come first.
        if (control.skewMidPoint > 0.0)
            slider->setSkewFactorFromMidPoint (control.skewMidPoint);

        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, EditorLayout::textBoxHeight);
        slider->setDoubleClickReturnValue (true, defaultOf (i));
        slider->setTooltip (tooltip);

        // The cuts read "off" at their off ends; typing "off" turns them off.
        const auto decimals = range.decimals;
        const auto unit = juce::String (range.unit);
        slider->textFromValueFunction = [i, decimals, unit] (double value)
        {
            return isOffEnd (i, value) ? juce::String (ToneControls::offText) : juce::String (value, decimals) + " " + unit;
        };
        // Typed text as the user means it ("8k", "0,5", "500us"); a text that
        // is no value keeps the value the control has.
        const auto textUnit = juce::String (range.unit) == "Hz" ? ToneText::Unit::hertz
                            : juce::String (range.unit) == "ms" ? ToneText::Unit::milliseconds
                                                                : ToneText::Unit::decibels;
        // The unique_ptr is moved into controls below, so the lambda keeps the raw pointer. The
        // slider owns the lambda, so the pointer is valid whenever it is called.
        auto* sliderPointer = slider.get();
        slider->valueFromTextFunction = [i, textUnit, sliderPointer] (const juce::String& text)
        {
            // Without an off end, a typed "off" parses to nothing and the slider keeps its value.
            const auto offValue = ToneControls::hasOffEnd (rowOf (i)) ? std::optional<double> (ToneControls::offValue (rowOf (i))) : std::nullopt;
            return ToneText::parse (text, textUnit, offValue).value_or (sliderPointer->getValue());
        };

        // Set before the listener is added and without notification, so building the strip writes
        // nothing to the processor.
        slider->setValue (defaultOf (i), juce::dontSendNotification);
        // setValue leaves the text box alone when the value does not change, as for a default of 0
        // on a new slider; this call writes the text with the function set above.
        slider->updateText();
        slider->addListener (this);
        addAndMakeVisible (*slider);
        controls[(size_t) i] = std::move (slider);
    }

    // setSize calls resized() at once, which dereferences each heading and control, so it has to
    // follow the loop.
    setSize (EditorLayout::editorWidth, EditorLayout::stripHeight);
}

ToneStrip::~ToneStrip() = default;

void ToneStrip::resized()
{
    // The layout table's bounds are in editor pixels; the strip starts at the
    // panel's bottom.
    const auto place = [] (juce::Component& c, EditorLayout::Bounds b)
    {
        c.setBounds (b.x, b.y - EditorLayout::panelHeight, b.width, b.height);
    };

    for (int i = 0; i < numControls; ++i)
    {
        place (*headings[(size_t) i], EditorLayout::toneHeadingBounds (i));
        place (*controls[(size_t) i], EditorLayout::toneControlBounds (i));
    }
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

void ToneStrip::refresh()
{
    for (int i = 0; i < numControls; ++i)
    {
        const auto value = processor.getParameter (firstToneIndex + i);

        if (auto* button = dynamic_cast<juce::Button*> (controls[(size_t) i].get()))
        {
            // Only exactly 1 shows as inverted; 0.5 or NaN shows as off. write() is given exactly
            // 1 or 0 for this row.
            button->setToggleState (value == 1.0f, juce::dontSendNotification);
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (controls[(size_t) i].get()))
        {
            // A value no slider position holds (NaN, out of range) shows as
            // the default or the nearer end; the parameter keeps it.
            const auto& range = ToneControls::of (rowOf (i));
            // NaN is tested first because jlimit's comparisons would let it through. In a range of
            // -24 to +12, a parameter at 20 shows as 12.
            slider->setValue (std::isnan (value) ? (double) defaultOf (i) : juce::jlimit ((double) range.minimum, (double) range.maximum, (double) value),
                              juce::dontSendNotification);
        }
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void ToneStrip::sliderValueChanged (juce::Slider* slider)
{
    for (int i = 0; i < numControls; ++i)
        if (controls[(size_t) i].get() == slider)
            write (i, (float) slider->getValue());
}

void ToneStrip::buttonClicked (juce::Button* button)
{
    if (controls[(size_t) polarity].get() == button)
        write (polarity, button->getToggleState() ? 1.0f : 0.0f);
}

// Both listener callbacks end here, so the processor is told of an editor edit before the
// parameter changes. The value goes out in the control's own unit, not scaled to 0 to 1, and
// refresh() reads it back the same way.
void ToneStrip::write (int i, float value)
{
    processor.noteEditorEdit();
    processor.setParameterNotifyingHost (firstToneIndex + i, value);
}
