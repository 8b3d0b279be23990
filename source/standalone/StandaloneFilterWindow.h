#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "editor/SoundMenu.h"
#include "processor/PluginProcessor.h"
#include "standalone/DeviceReopener.h"
#include "standalone/SafeAudioCallback.h"

/** The application's main window: owns the processor, plays it on the audio
    interface through its own AudioDeviceManager and an AudioProcessorPlayer
    (behind a SafeAudioCallback, so that a late block is a gap, never the
    unprocessed input), shows the processor's editor as its content, and
    offers the "File" menu (load, save, save as, the sounds, reset, quit)
    and the "Options" menu (audio settings). The sounds are a sub-menu of
    "File", the one the editor's sound menu shows (SoundMenu).

    The window reads its position, the audio device setup and the processor's
    last state from the settings when it is built, and writes them back when it
    is destroyed. State files hold exactly the bytes of the processor's state
    document.

    Threads: everything here runs on the message thread; audio runs on the
    device's thread through the player.
*/
class StandaloneFilterWindow : public juce::DocumentWindow,
                               public juce::MenuBarModel,
                               private juce::Timer
{
public:
    /** The menu items' ids. */
    enum MenuItemId
    {
        loadStateItem = 1,
        saveStateItem,
        saveStateAsItem,
        resetToDefaultStateItem,
        quitItem,
        audioSettingsItem,
        /** The "Sounds" sub-menu's items from here (SoundMenu's ids). */
        firstSoundItem = 100
    };

    /** Builds the window, its processor and its audio device, restores the
        processor's state and adds the window to the desktop (not yet visible).

        @param title            the window's title
        @param backgroundColour the window's background colour
        @param settings         the user settings; not owned, must outlive the
                                window; may be null, in which case nothing is
                                read from or written to settings
        @param commandLineText  the application's command-line text: when not
                                empty, the path of a state file to load in
                                place of the state stored in the settings
    */
    StandaloneFilterWindow (const juce::String& title,
                            juce::Colour backgroundColour,
                            juce::PropertiesFile* settings,
                            const juce::String& commandLineText);

    /** Stores position, audio setup and processor state in the settings, stops
        the audio and deletes the processor. */
    ~StandaloneFilterWindow() override;

    /** Quits the application (the same path as the "Quit" menu item). */
    void closeButtonPressed() override;

    //==============================================================================
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    //==============================================================================
    /** "Load a saved state...": asks for a file (asynchronously) and loads it. */
    void loadState();

    /** "Save current state": writes the state to the current state file; asks
        for one first when there is none. A current file that was deleted is
        written again when its folder still exists; with a folder in its
        place, or its folder gone, and when the write fails (a write-protected
        file is never replaced), shows "Error whilst saving" with the file
        and the reason (StandaloneSettings::notWrittenMessage). */
    void saveState();

    /** "Save current state as...": asks for a file (asynchronously) and writes
        the state to it. */
    void saveStateAs();

    /** "Reset to default state": replaces the processor by a fresh one with its
        defaults and removes the stored state from the settings. The current
        state file stays. */
    void resetToDefaultState();

    /** "Audio Settings...": opens the audio device dialog, which deletes itself
        when closed (or with this window, whose device manager it shows). */
    void showAudioSettingsDialog();

    /** The dialog's background: the look-and-feel's window background, on
        which the device selector's labels are drawn to be read. */
    juce::Colour audioSettingsBackground() const;

    /** Test seam: the editor's files settings, which keep the sounds
        folder (IRFolderSetting::defaultFile by default). */
    void setSoundsSettingsFile (const juce::File& file)   { soundsSettingsFile = file; }

    /** The user's sounds the last "Sounds" sub-menu listed. */
    const std::vector<SoundMenu::UserSound>& getUserSounds() const noexcept   { return userSounds; }

    /** The audio settings dialog while it is open; null otherwise. */
    juce::DialogWindow* getAudioSettingsDialog() const noexcept   { return audioSettingsDialog.getComponent(); }

    //==============================================================================
    /** The second half of loadState, once a file was chosen: reads the file
        and, when its bytes decode as a state, hands them to the processor and
        makes it the current state file. A file that cannot be read, or whose
        bytes are no state, shows "Error whilst loading" (naming the file when
        it is no state) and does not become the current state file, so that
        "Save current state" never writes over it; a path with nothing at it
        shows the message and becomes the current state file. */
    void loadStateFromFile (const juce::File& file);

    /** The second half of saveStateAs, once a file was chosen: makes the file
        the current state file and writes the processor's state into it, or
        shows "Error whilst saving" with the file and the reason when that
        fails. */
    void saveStateToFile (const juce::File& file);

    /** Full path of the file that "Save current state" writes; empty until a
        state file was loaded from the command line or chosen. */
    const juce::String& getCurrentStateFile() const noexcept    { return currentStateFile; }

    /** The processor now playing; never null while the window lives. */
    Speaker_QuillamoreCabsAudioProcessor* getProcessor() const noexcept   { return processor.get(); }

    /** The window's device manager. */
    juce::AudioDeviceManager& getDeviceManager() const noexcept           { return *deviceManager; }

    /** Milliseconds between two looks at the processor's state: a changed
        state is put into the settings, which a SettingsFile writes to the
        disk at most 250 ms later, however often it changes
        (StandaloneSettings::makeOptions). */
    static constexpr int stateCheckIntervalMs = 200;

    /** What keeps the device from playing, for the status line: no device
        open (with the reason the device layer gave at start, when it gave
        one), or a device that is open but not running. Empty while a device
        plays. */
    juce::String getDeviceProblem() const;

    /** What the status line shows of the audio device: its problem, or for a
        few seconds after the device was opened again by itself, "Audio
        device reopened: <name>"; empty otherwise. */
    juce::String getDeviceStatus() const;

    /** What opens the device again when it comes back (a JACK server started
        again, a sound card plugged in again). */
    DeviceReopener& getDeviceReopener() const noexcept                   { return *deviceReopener; }

    /** The position stored as "windowX" and "windowY": the one that placing
        the window there at the next start brings it back to where it is now.
        On Windows that is the window's own top-left corner (the framework
        places it there, frame around it). Under an X11 window manager it is
        the corner of the manager's frame: the manager puts its frame where
        a new window asks to be, and the window inside it. Without a frame
        both are the same. */
    juce::Point<int> getPositionToStore() const;

    /** Shows a message box with the title and message; while the window is
        being built, once it is up. */
    void showMessage (const juce::String& title, const juce::String& message);

private:
    void createProcessor();
    void deleteProcessor();
    /** Shows the processor's editor as the content, its scale first made
        to fit the display's user area when the state's does not
        (StandaloneSettings::startingEditorScale); no display: as it is. */
    void showProcessorEditor (const juce::Displays::Display* display);
    void applyState (const juce::MemoryBlock& state);
    juce::Result writeCurrentState (const juce::File& file);
    juce::File getLastStateFile() const;
    /** Gives the editor the device's status for its status line, and puts
        the processor's state into the settings when it changed since it was
        last put there. */
    void timerCallback() override;

    juce::PropertiesFile* settings = nullptr;
    std::unique_ptr<Speaker_QuillamoreCabsAudioProcessor> processor;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    juce::AudioProcessorPlayer player;
    SafeAudioCallback audioCallback { player };
    std::unique_ptr<DeviceReopener> deviceReopener;
    juce::String currentStateFile;
    juce::String deviceError;            // what initialising the device manager said
    juce::MemoryBlock stateInSettings;   // what "filterState" holds (or will be compared with)
    std::unique_ptr<juce::FileChooser> chooser;
    juce::File soundsSettingsFile;
    std::vector<SoundMenu::UserSound> userSounds;
    juce::Component::SafePointer<juce::DialogWindow> audioSettingsDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneFilterWindow)
};
