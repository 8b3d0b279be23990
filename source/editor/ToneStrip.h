#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include "common/ParameterTable.h"

class Speaker_QuillamoreCabsAudioProcessor;

/** The strip under the editor's panel with the tone controls: output level,
    low cut, high cut, microphone 2's polarity and its delay, microphone 1's
    delay. Each control
    shows its value in its unit, carries a tooltip, and goes back to its
    default on a double-click; a change is written with
    setParameterNotifyingHost (the processor raises the rebuild request for
    these rows itself). The editor refreshes the strip with its controls.

    Drawn in the panel's look: the same label font and colours, the same
    slider style and thumb colour. Message thread only.
*/
class ToneStrip final : public juce::Component,
                        private juce::Slider::Listener,
                        private juce::Button::Listener
{
public:
    static constexpr int numControls = ParameterTable::numToneRows;

    explicit ToneStrip (Speaker_QuillamoreCabsAudioProcessor&);
    ~ToneStrip() override;

    /** Every control takes its parameter's value, without notification. */
    void refresh();

    void resized() override;

    /** The control (a Slider or the polarity ToggleButton) and the heading
        of the i-th tone row, for tests. */
    juce::Component& getControl (int i) const noexcept   { return *controls[(size_t) i]; }
    juce::Label& getHeading (int i) const noexcept       { return *headings[(size_t) i]; }

private:
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void write (int i, float value);

    Speaker_QuillamoreCabsAudioProcessor& processor;
    std::array<std::unique_ptr<juce::Component>, numControls> controls;
    std::array<std::unique_ptr<juce::Label>, numControls> headings;

    JUCE_DECLARE_NON_COPYABLE (ToneStrip)
};
