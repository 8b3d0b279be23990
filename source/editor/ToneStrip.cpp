#include "editor/ToneStrip.h"

#include "editor/EditorLayout.h"
#include "editor/ToneText.h"
#include "processor/ParameterRanges.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
    using namespace ParameterTable;

    /** One control of the strip, in table order from "output_level". */
    struct ToneControl
    {
        const char* heading;
        const char* tooltip;
        double interval;
        double skewMidPoint;    // 0: linear
        int decimals;
    };

    constexpr ToneControl toneControls[ToneStrip::numControls] {
        { "Output Level", "Level of the sound before the clip guard, -24 to +12 dB (double-click: 0 dB)", 0.1, 0.0, 1 },
        { "Low Cut",      "High-pass on the cabinet, 20 (off) to 300 Hz (double-click: off)", 1.0, 80.0, 0 },
        { "High Cut",     "Low-pass on the cabinet, 2000 to 20000 Hz (off) (double-click: off)", 10.0, 6000.0, 0 },
        { "Mic 2 Polarity", "Mic 2 with its polarity inverted against Mic 1, so that a blend that cancels adds up (a click switches it)", 1.0, 0.0, 0 },
        { "Mic 2 Delay",  "Mic 2 delayed against Mic 1, 0 to 2 ms, in fractions of a sample (double-click: 0 ms)", 0.01, 0.0, 2 },
        { "Mic 1 Delay",  "Mic 1 delayed against Mic 2, for a Mic 2 that leads, 0 to 2 ms, in fractions of a sample (double-click: 0 ms)", 0.01, 0.0, 2 },
    };

    constexpr int polarity = EditorLayout::tonePolarity;

    float defaultOf (int i) noexcept  { return rows[(size_t) (firstToneIndex + i)].defaultValue; }

    bool isOffEnd (int i, double value) noexcept
    {
        return (firstToneIndex + i == low_cut && value <= 20.0) || (firstToneIndex + i == high_cut && value >= 20000.0);
    }
}

ToneStrip::ToneStrip (Speaker_QuillamoreCabsAudioProcessor& p)
    : processor (p)
{
    for (int i = 0; i < numControls; ++i)
    {
        const auto& control = toneControls[i];
        const auto& range = ParameterRanges::toneRanges[i];

        auto heading = std::make_unique<juce::Label> ("tone label", control.heading);
        heading->setColour (juce::Label::textColourId, juce::Colour (EditorLayout::labelTextColour));
        heading->setFont (juce::Font (EditorLayout::labelFontHeight, juce::Font::bold));
        heading->setJustificationType (juce::Justification::centred);
        heading->setEditable (false, false, false);
        heading->setTooltip (control.tooltip);
        addAndMakeVisible (*heading);
        headings[(size_t) i] = std::move (heading);

        if (i == polarity)
        {
            auto button = std::make_unique<juce::ToggleButton> ("tone toggle button");
            button->setButtonText ("Invert");
            button->setColour (juce::ToggleButton::textColourId, juce::Colour (EditorLayout::toggleTextColour));
            button->setTooltip (control.tooltip);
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

        if (control.skewMidPoint > 0.0)
            slider->setSkewFactorFromMidPoint (control.skewMidPoint);

        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, EditorLayout::textBoxHeight);
        slider->setDoubleClickReturnValue (true, defaultOf (i));
        slider->setTooltip (control.tooltip);

        // The cuts read "off" at their off ends; typing "off" turns them off.
        const auto decimals = control.decimals;
        const auto unit = juce::String (range.unit);
        slider->textFromValueFunction = [i, decimals, unit] (double value)
        {
            return isOffEnd (i, value) ? juce::String ("off") : juce::String (value, decimals) + " " + unit;
        };
        // Typed text as the user means it ("8k", "0,5", "500us"); a text that
        // is no value keeps the value the control has.
        const auto textUnit = juce::String (range.unit) == "Hz" ? ToneText::Unit::hertz
                            : juce::String (range.unit) == "ms" ? ToneText::Unit::milliseconds
                                                                : ToneText::Unit::decibels;
        auto* sliderPointer = slider.get();
        slider->valueFromTextFunction = [i, textUnit, sliderPointer] (const juce::String& text)
        {
            const auto offValue = isOffEnd (i, defaultOf (i)) ? std::optional<double> (defaultOf (i)) : std::nullopt;
            return ToneText::parse (text, textUnit, offValue).value_or (sliderPointer->getValue());
        };

        slider->setValue (defaultOf (i), juce::dontSendNotification);
        slider->updateText();
        slider->addListener (this);
        addAndMakeVisible (*slider);
        controls[(size_t) i] = std::move (slider);
    }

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
            button->setToggleState (value == 1.0f, juce::dontSendNotification);
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (controls[(size_t) i].get()))
        {
            // A value no slider position holds (NaN, out of range) shows as
            // the default or the nearer end; the parameter keeps it.
            const auto& range = ParameterRanges::toneRanges[i];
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

void ToneStrip::write (int i, float value)
{
    processor.noteEditorEdit();
    processor.setParameterNotifyingHost (firstToneIndex + i, value);
}
