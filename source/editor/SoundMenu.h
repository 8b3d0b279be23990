#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class Speaker_QuillamoreCabsAudioProcessor;

/** The menu of sounds that the editor's sound menu and the application's
    File menu share: the factory sounds (FactorySounds, loaded as the
    plug-ins' programs are), then the user's own sounds, the state files
    ("*.state") in their sounds folder, then "Save sound..." into that folder.

    The folder is the one the user last saved a sound into, kept under
    IRFolderSetting::soundsFolderKey in the editor's files settings (so the
    application and the plug-ins list the same sounds); before any, a folder
    "<product> Sounds" in the user's documents folder. The folder is read
    afresh each time a menu is built.

    Message thread.
*/
namespace SoundMenu
{
    /** A user's sound: a state file of the sounds folder, named by its file
        name without ".state". */
    struct UserSound
    {
        juce::String name;
        juce::File file;
    };

    inline constexpr const char* fileExtension = ".state";

    /** The sounds folder that `settingsFile` remembers, or the default one
        for the product. */
    juce::File userFolder (const juce::File& settingsFile, const juce::String& productName);

    /** The state files directly in `folder`, by name (letter case ignored);
        none when there is no such folder. */
    std::vector<UserSound> userSounds (const juce::File& folder);

    /** The item ids of a menu that starts at `firstId`: factory sound i at
        firstId + i, "Save sound..." at firstId + saveOffset, user sound j at
        firstId + userOffset + j (at most maxUserSounds are listed). */
    inline constexpr int saveOffset = 99, userOffset = 100, maxUserSounds = 900;

    /** Adds the factory sounds, a "Your sounds" heading with the user's
        sounds when there are any, a separator and "Save sound...". */
    void addItems (juce::PopupMenu& menu, const std::vector<UserSound>& user, int firstId);

    /** What a menu's item id stands for. */
    struct Choice
    {
        enum class Kind { none, factory, user, save };
        Kind kind = Kind::none;
        int index = -1;    // the factory sound's, or the user sound's in the list
    };

    Choice choiceFor (int itemId, int firstId, size_t numUserSounds) noexcept;

    /** Loads a user's sound: the file's state, as "Load a saved state..."
        does (one undo step). Empty when it was loaded, otherwise what to
        tell the user (the file cannot be read, or holds no whole state;
        nothing of it is applied then). */
    juce::String loadUserSound (Speaker_QuillamoreCabsAudioProcessor& processor, const juce::File& file);

    /** Writes the processor's state into `file` (".state" added when the
        name has no extension), replacing it as a state file is replaced
        (FileReplacement), and remembers its folder in `settingsFile`. */
    juce::Result saveSound (Speaker_QuillamoreCabsAudioProcessor& processor, const juce::File& file,
                            const juce::File& settingsFile);

    /** Does what the item stands for: loads a factory or user sound, or opens
        a save chooser in the sounds folder (asynchronously, kept in
        `chooser`) and saves into the file chosen. `tell` is called with what
        went wrong, for a message box. */
    void choose (const Choice& choice, Speaker_QuillamoreCabsAudioProcessor& processor,
                 const std::vector<UserSound>& user, const juce::File& settingsFile,
                 std::unique_ptr<juce::FileChooser>& chooser,
                 std::function<void (const juce::String& title, const juce::String& message)> tell);
}
