#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

#include "editor/EditorLayout.h"
#include "editor/LevelMeter.h"

class Speaker_QuillamoreCabsAudioProcessor;

/** The strip at the bottom of the editor: undo and redo of the sound, the
    A/B slots (a click on the other slot's button switches, crossfaded like
    every change; the copy button gives the other slot the sound heard),
    the menu of sounds to start from, the editor's scale, and the input and
    output peak meters with their clip lamps.

    refresh, at every tick of the editor, feeds the meters from the
    processor's peaks and shows which steps and which slot there are.
    Message thread only.
*/
class SessionStrip final : public juce::Component
{
public:
    explicit SessionStrip (Speaker_QuillamoreCabsAudioProcessor&);
    ~SessionStrip() override;

    void refresh();

    /** The scale menu shows `scale` (a fraction: 1 is 100 %). */
    void showScale (float scale);

    /** Called with the scale the user picked from the menu. */
    std::function<void (float)> onScaleChosen;

    void resized() override;

    // For tests and the editor's keys.
    juce::Button& getButton (int sessionControl) const;
    juce::ComboBox& getSoundMenu() const noexcept   { return *soundMenu; }
    juce::ComboBox& getScaleMenu() const noexcept   { return *scaleMenu; }
    LevelMeter& getInputMeter() const noexcept      { return *inputMeter; }
    LevelMeter& getOutputMeter() const noexcept     { return *outputMeter; }

private:
    void chooseSound();

    Speaker_QuillamoreCabsAudioProcessor& processor;
    std::array<std::unique_ptr<juce::TextButton>, EditorLayout::sessionSounds> buttons;
    std::unique_ptr<juce::ComboBox> soundMenu, scaleMenu;
    std::unique_ptr<LevelMeter> inputMeter, outputMeter;

    JUCE_DECLARE_NON_COPYABLE (SessionStrip)
};
