#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

#include "editor/EditorLayout.h"
#include "editor/LevelMeter.h"
#include "editor/SoundMenu.h"

class Speaker_QuillamoreCabsAudioProcessor;

/** The strip at the bottom of the editor: undo and redo of the sound, the
    A/B slots (a click on the other slot's button switches, crossfaded like
    every change; the copy button gives the other slot the sound heard),
    the menu of sounds (SoundMenu: the factory sounds, the user's own, and
    "Save sound...", read afresh each time it opens), the editor's scale,
    and the input and output peak meters with their clip lamps.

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

    /** Test seam: the settings file that keeps the sounds folder
        (IRFolderSetting::defaultFile by default). */
    void setSettingsFile (const juce::File& file);

    /** The user's sounds the menu lists now. */
    const std::vector<SoundMenu::UserSound>& getUserSounds() const noexcept   { return userSounds; }

    /** Builds the sound menu's items again from the sounds folder. */
    void refreshSoundMenu();

    /** The "Save sound..." chooser while it is open. */
    juce::FileChooser* getSaveChooser() const noexcept   { return chooser.get(); }

private:
    class SoundBox;
    void chooseSound();

    Speaker_QuillamoreCabsAudioProcessor& processor;
    std::array<std::unique_ptr<juce::TextButton>, EditorLayout::sessionSounds> buttons;
    std::unique_ptr<juce::ComboBox> soundMenu, scaleMenu;
    juce::File settingsFile;
    std::vector<SoundMenu::UserSound> userSounds;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<LevelMeter> inputMeter, outputMeter;

    JUCE_DECLARE_NON_COPYABLE (SessionStrip)
};
