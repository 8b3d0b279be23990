/*
 * Turns the sounds folder into menu items, and a picked item id back into an action on the
 * processor. userFolder finds the folder, userSounds lists it and addItems numbers the entries;
 * choiceFor reverses the numbering and choose carries out the result. Nothing is kept here between
 * calls, so the caller must hold on to the list and pass the same list and firstId both ways. A
 * successful save records its folder in the settings file, where the next userFolder finds it.
 */
#include "editor/SoundMenu.h"

#include "editor/IRFolderSetting.h"
#include "processor/FactorySounds.h"
#include "processor/FileReplacement.h"
#include "processor/PluginProcessor.h"
#include "processor/StateDocument.h"
#include "processor/StateFile.h"

#include <algorithm>

namespace SoundMenu
{

juce::File userFolder (const juce::File& settingsFile, const juce::String& productName)
{
    const auto remembered = IRFolderSetting::read (settingsFile, IRFolderSetting::soundsFolderKey);

    // An empty File means that no folder is remembered.
    if (remembered != juce::File())
        return remembered;

    // Only named here, not created: userSounds returns an empty list for a missing folder, and
    // saveSound makes it when needed.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (productName + " Sounds");
}

std::vector<UserSound> userSounds (const juce::File& folder)
{
    std::vector<UserSound> sounds;

    if (! folder.isDirectory())
        return sounds;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
        sounds.push_back ({ file.getFileNameWithoutExtension(), file });

    // Sorted before the list is cut, so that the sounds dropped are the last by name: of 950
    // files, the first 900 stay. Names that differ only in letter case compare equal, and their
    // order among themselves is not fixed.
    std::sort (sounds.begin(), sounds.end(), [] (const UserSound& a, const UserSound& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });

    if (sounds.size() > (size_t) maxUserSounds)
        sounds.resize ((size_t) maxUserSounds);

    return sounds;
}

void addItems (juce::PopupMenu& menu, const std::vector<UserSound>& user, int firstId)
{
    // The factory sounds take the offsets from 0 up, so there may be at most 99 of them before
    // they run into saveOffset. With firstId 1, "Save sound..." has id 100 and the first user
    // sound id 101.
    for (int i = 0; i < FactorySounds::count(); ++i)
        menu.addItem (firstId + i, FactorySounds::name (i));

    if (! user.empty())
    {
        menu.addSectionHeader ("Your sounds");

        for (size_t j = 0; j < user.size(); ++j)
            menu.addItem (firstId + userOffset + (int) j, user[j].name);
    }

    menu.addSeparator();
    menu.addItem (firstId + saveOffset, "Save sound...");
}

Choice choiceFor (int itemId, int firstId, size_t numUserSounds) noexcept
{
    // With firstId 1, id 103 gives offset 102 and so user sound 2, provided the list holds at
    // least three. Id 0, nothing selected, gives -1 and falls through to no choice.
    const auto offset = itemId - firstId;

    if (offset >= 0 && offset < FactorySounds::count())
        return { Choice::Kind::factory, offset };

    if (offset == saveOffset)
        return { Choice::Kind::save, -1 };

    // This bound is what lets choose index the list without a check of its own.
    if (offset >= userOffset && (size_t) (offset - userOffset) < numUserSounds)
        return { Choice::Kind::user, offset - userOffset };

    return {};
}

juce::String loadUserSound (Speaker_QuillamoreCabsAudioProcessor& processor, const juce::File& file)
{
    // The bytes are read once, so those checked below are the same ones applied. The check comes
    // first because setStateInformation returns nothing that could report a refusal.
    const auto contents = StateFile::read (file);

    if (contents.outcome != StateFile::Outcome::read)
        return "Couldn't read the sound " + file.getFullPathName() + ".";

    // Refused whole when it is no state or one cut short, as a state file is.
    if (StateDocument::decodeBlock (contents.bytes.getData(), (int) contents.bytes.getSize()).refusal
            != StateDocument::Refusal::none)
        return "The file " + file.getFullPathName() + " holds no whole state of this program.";

    processor.setStateInformation (contents.bytes.getData(), (int) contents.bytes.getSize());
    return {};
}

juce::Result saveSound (Speaker_QuillamoreCabsAudioProcessor& processor, const juce::File& chosen,
                        const juce::File& settingsFile)
{
    // "Lead" becomes "Lead.state"; a name that already has an extension is kept as it is.
    const auto file = chosen.getFileExtension().isEmpty() ? chosen.withFileExtension (fileExtension) : chosen;

    // Succeeds when the folder already exists. It is needed for the default sounds folder, which
    // may not have been made yet.
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot make the folder " + file.getParentDirectory().getFullPathName());

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto written = FileReplacement::replaceWithData (file, state.getData(), state.getSize());

    // Remembered only after a successful write, so a failed save leaves the menu on the folder it
    // listed before.
    if (written.wasOk())
        IRFolderSetting::write (settingsFile, file.getParentDirectory(), IRFolderSetting::soundsFolderKey);

    return written;
}

void choose (const Choice& choice, Speaker_QuillamoreCabsAudioProcessor& processor,
             const std::vector<UserSound>& user, const juce::File& settingsFile,
             std::unique_ptr<juce::FileChooser>& chooser,
             std::function<void (const juce::String&, const juce::String&)> tell)
{
    // A factory or user sound is loaded by the time this returns, whereas a save finishes later in
    // the chooser's callback.
    switch (choice.kind)
    {
        case Choice::Kind::factory:
            processor.loadSound (FactorySounds::make (choice.index));
            break;

        case Choice::Kind::user:
            // `user` must be the list the choice was resolved against. An empty string means that
            // the sound was loaded.
            if (const auto problem = loadUserSound (processor, user[(size_t) choice.index].file); problem.isNotEmpty())
                tell ("Error whilst loading", problem);
            break;

        case Choice::Kind::save:
        {
            const auto folder = userFolder (settingsFile, processor.getName());
            // Held by the caller because a FileChooser must outlive launchAsync; a new one
            // replaces and so closes any earlier one.
            chooser = std::make_unique<juce::FileChooser> ("Save sound", folder.getChildFile (juce::String ("My sound") + fileExtension),
                                                           juce::String ("*") + fileExtension);
            auto* p = &processor;
            // The callback runs after choose has returned, so it copies the settings file and
            // `tell`. The processor is captured as a pointer and must outlive the open chooser.
            chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                    | juce::FileBrowserComponent::warnAboutOverwriting,
                                  [p, settingsFile, tell] (const juce::FileChooser& fc)
                                  {
                                      const auto result = fc.getResult();

                                      // An empty result means that the dialog was cancelled, which
                                      // is no error to report.
                                      if (result == juce::File())
                                          return;

                                      if (const auto saved = saveSound (*p, result, settingsFile); saved.failed())
                                          tell ("Error whilst saving", "Couldn't save the sound to " + result.getFullPathName()
                                                                         + ": " + saved.getErrorMessage() + ".");
                                  });
            break;
        }

        case Choice::Kind::none:
            break;
    }
}

}
