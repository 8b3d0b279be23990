/*
 * Connects the strip's buttons, menus and meters to the processor. A button click calls the
 * processor and then refresh, so the strip shows the outcome without waiting for the editor's next
 * tick. State comes back through refresh and showScale, which set the controls without
 * notification, so that showing a state does not set off the action behind it. The sound menu and
 * userSounds are rebuilt together by refreshSoundMenu, because chooseSound turns an item id back
 * into a position in that list.
 */
#include "editor/SessionStrip.h"

#include "editor/IRFolderSetting.h"
#include "processor/PluginProcessor.h"

namespace
{
    using namespace EditorLayout;

    struct ButtonText { const char* text; const char* tooltip; };

    // Indexed by the session control numbers, so the order must match sessionUndo, sessionRedo,
    // the two slots and sessionCopy. The last text is only a start value: refresh sets it to the
    // direction of the copy.
    constexpr ButtonText buttonTexts[sessionSounds] {
        { "Undo", "Takes back the last change of the sound (Ctrl+Z)" },
        { "Redo", "Makes the change taken back again (Ctrl+Shift+Z)" },
        { "A", "Sound A: a click while B plays switches to A, B kept as it is" },
        { "B", "Sound B: a click while A plays switches to B, A kept as it is" },
        { "A > B", "Copies the sound heard to the other slot" },
    };

    /** Sound menu item ids (SoundMenu): the factory sounds from 1. */
    constexpr int firstSoundItem = 1;
}

/** The sound menu: its items are read again from the sounds folder each time
    it opens, so a sound saved meanwhile (here, in another window, or by hand)
    is listed. */
class SessionStrip::SoundBox final : public juce::ComboBox
{
public:
    explicit SoundBox (SessionStrip& s) : juce::ComboBox ("sound menu"), strip (s) {}

    void showPopup() override
    {
        // Must come first, as the base class opens the menu with the items it holds at that
        // moment.
        strip.refreshSoundMenu();
        juce::ComboBox::showPopup();
    }

private:
    SessionStrip& strip;
};

SessionStrip::SessionStrip (Speaker_QuillamoreCabsAudioProcessor& p)
    : processor (p),
      settingsFile (IRFolderSetting::defaultFile (p.getName()))
{
    for (int i = 0; i < sessionSounds; ++i)
    {
        auto button = std::make_unique<juce::TextButton> (buttonTexts[i].text);
        button->setTooltip (buttonTexts[i].tooltip);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (activationOffColour));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (activationOnColour));
        addAndMakeVisible (*button);
        // The strip owns the button; adding a child component does not pass on ownership.
        buttons[(size_t) i] = std::move (button);
    }

    buttons[sessionUndo]->onClick = [this] { processor.undoSound(); refresh(); };
    buttons[sessionRedo]->onClick = [this] { processor.redoSound(); refresh(); };
    buttons[sessionCopy]->onClick = [this] { processor.copySlotToOther(); refresh(); };

    // Slot 0 is A and slot 1 is B. The slot is captured by value because the loop variable is gone
    // when a click arrives.
    for (auto slot : { 0, 1 })
        buttons[(size_t) (sessionSlotA + slot)]->onClick = [this, slot]
        {
            // switchSlot takes no target, so a click on the slot already playing must not reach
            // it. With A active (0), a click on B finds 0 != 1 and switches; a click on A changes
            // nothing.
            if (processor.getActiveSlot() != slot)
                processor.switchSlot();

            refresh();
        };

    soundMenu = std::make_unique<SoundBox> (*this);
    soundMenu->setTextWhenNothingSelected ("Sounds");
    soundMenu->setTooltip ("Sounds to start from, made from the library, then your own: a choice loads it (one undo step); "
                           "\"Save sound...\" keeps the sound heard among your own");
    refreshSoundMenu();
    soundMenu->onChange = [this] { chooseSound(); };
    addAndMakeVisible (*soundMenu);

    scaleMenu = std::make_unique<juce::ComboBox> ("scale menu");
    scaleMenu->setTooltip ("The editor's size (its corner can also be dragged)");

    // The percentage doubles as the item id, which lets onChange and showScale convert without a
    // table. It must not be 0, the id a ComboBox uses for no selection.
    for (auto percent : scalePercents)
        scaleMenu->addItem (juce::String (percent) + " %", percent);

    scaleMenu->onChange = [this]
    {
        // The id is 0 while the box shows a text that is no item, and onScaleChosen may not be
        // set. Picking 150 % would pass on 1.5.
        if (const auto percent = scaleMenu->getSelectedId(); percent > 0 && onScaleChosen)
            onScaleChosen ((float) percent / 100.0f);
    };
    addAndMakeVisible (*scaleMenu);

    inputMeter = std::make_unique<LevelMeter> ("In", 1.0f, true);
    inputMeter->setTooltip ("Input: the peak of what comes in, before the cabinet; the number is the highest since a click, "
                            "red once a sample reached full scale (a click clears it)");
    addAndMakeVisible (*inputMeter);

    outputMeter = std::make_unique<LevelMeter> ("Out", 1.0f, false);
    outputMeter->setTooltip ("Output: the peak after Output Level, before the clip guard; the number is the highest since a click. "
                             "Above 0 dB the guard silences the block and the lamp stays red (a click clears it): "
                             "lower Output Level by the number shown");
    addAndMakeVisible (*outputMeter);

    // Must stay last: setSize calls resized at once, which dereferences every button, menu and
    // meter.
    setSize (editorWidth, sessionStripHeight);
}

SessionStrip::~SessionStrip() = default;

void SessionStrip::resized()
{
    // The layout's bounds are in editor pixels; the strip starts at sessionStripTop.
    const auto place = [] (juce::Component& c, int control)
    {
        const auto b = sessionControlBounds (control);
        c.setBounds (b.x, b.y - sessionStripTop, b.width, b.height);
    };

    for (int i = 0; i < sessionSounds; ++i)
        place (*buttons[(size_t) i], i);

    // sessionSounds is both the number of buttons and the sound menu's own control number, since
    // the buttons come first in the layout.
    place (*soundMenu, sessionSounds);
    place (*scaleMenu, sessionScale);
    place (*inputMeter, sessionInputMeter);
    place (*outputMeter, sessionOutputMeter);
}

juce::Button& SessionStrip::getButton (int sessionControl) const
{
    // Takes the buttons' control numbers only; the menus and meters have getters of their own. The
    // assertion checks this in debug builds.
    jassert (sessionControl >= 0 && sessionControl < sessionSounds);
    return *buttons[(size_t) sessionControl];
}

void SessionStrip::refresh()
{
    inputMeter->show (processor.getInputMeter().take());
    outputMeter->show (processor.getOutputMeter().take());

    buttons[sessionUndo]->setEnabled (processor.canUndoSound());
    buttons[sessionRedo]->setEnabled (processor.canRedoSound());

    // Read once, so that both slot buttons and the copy label describe the same slot.
    const auto active = processor.getActiveSlot();
    // A notification here would count as a click and run the button's onClick, which calls refresh
    // again.
    buttons[sessionSlotA]->setToggleState (active == 0, juce::dontSendNotification);
    buttons[sessionSlotB]->setToggleState (active == 1, juce::dontSendNotification);
    buttons[sessionCopy]->setButtonText (active == 0 ? "A > B" : "B > A");
}

void SessionStrip::showScale (float scale)
{
    // Rounded to whole percent, as a dragged corner gives any scale: 1.1234 becomes 112. If 112 is
    // no item, it is shown as plain text and no item is selected.
    const auto percent = juce::roundToInt (scale * 100.0f);

    // Silent because onChange would ask for the rounded scale: an editor at 1.004 would be resized
    // to 1.0 just by showing 100 %.
    if (scaleMenu->indexOfItemId (percent) >= 0)
        scaleMenu->setSelectedId (percent, juce::dontSendNotification);
    else
        scaleMenu->setText (juce::String (percent) + " %", juce::dontSendNotification);
}

void SessionStrip::setSettingsFile (const juce::File& file)
{
    settingsFile = file;
    refreshSoundMenu();
}

void SessionStrip::refreshSoundMenu()
{
    // Stored before the items are added, as each user item's id is a position in this list.
    userSounds = SoundMenu::userSounds (SoundMenu::userFolder (settingsFile, processor.getName()));
    soundMenu->clear (juce::dontSendNotification);
    SoundMenu::addItems (*soundMenu->getRootMenu(), userSounds, firstSoundItem);
}

void SessionStrip::chooseSound()
{
    // Resolved before the selection is cleared, since the id reads 0 afterwards. Clearing it also
    // lets the same sound be picked twice running: a ComboBox reports only a changed selection.
    const auto choice = SoundMenu::choiceFor (soundMenu->getSelectedId(), firstSoundItem, userSounds.size());

    // The menu is a list of actions, not a setting: it shows its title again.
    soundMenu->setSelectedId (0, juce::dontSendNotification);

    // Returns while a save dialog is still open; the chooser member keeps that dialog alive. The
    // message function captures nothing, so it can be called later.
    SoundMenu::choose (choice, processor, userSounds, settingsFile, chooser,
                       [] (const juce::String& title, const juce::String& message)
                       {
                           juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
                       });
    refresh();
}
