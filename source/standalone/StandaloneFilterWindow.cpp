#include "standalone/StandaloneFilterWindow.h"

#include "standalone/StandaloneSettings.h"
#include "editor/IRFolderSetting.h"
#include "editor/PluginEditor.h"

using namespace juce;

namespace
{
    constexpr int initialInputChannels  = 2;
    constexpr int initialOutputChannels = 2;
    constexpr double initialSampleRate  = 44100.0;
    constexpr int initialBlockSize      = 512;
}

StandaloneFilterWindow::StandaloneFilterWindow (const String& title,
                                                Colour backgroundColour,
                                                PropertiesFile* settingsToUse,
                                                const String& commandLineText)
    : DocumentWindow (title, backgroundColour,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton,
                      false),
      settings (settingsToUse)
{
    setResizable (false, false);

    createProcessor();
    soundsSettingsFile = IRFolderSetting::defaultFile (processor->getName());
    processor->setPlayConfigDetails (initialInputChannels, initialOutputChannels,
                                     initialSampleRate, initialBlockSize);

    deviceManager = std::make_unique<AudioDeviceManager>();
    deviceManager->addAudioCallback (&audioCallback);
    player.setProcessor (processor.get());

    {
        std::unique_ptr<XmlElement> savedSetup;

        if (settings != nullptr)
            savedSetup = StandaloneSettings::readAudioSetup (*settings);

        // With a setup that cannot be opened the default device is chosen;
        // the error text of the last attempt is shown while no device runs.
        deviceError = deviceManager->initialise (processor->getTotalNumInputChannels(),
                                                 processor->getTotalNumOutputChannels(),
                                                 savedSetup.get(),
                                                 true);

        // Not while the user chooses in the audio settings.
        deviceReopener = std::make_unique<DeviceReopener> (*deviceManager,
                                                           processor->getTotalNumInputChannels(),
                                                           processor->getTotalNumOutputChannels(),
                                                           savedSetup.get(),
                                                           [this] { return getAudioSettingsDialog() == nullptr; });
    }

    const auto commandLinePath = StandaloneSettings::stateFilePathFromCommandLine (commandLineText);

    if (commandLinePath.isNotEmpty())
    {
        // A relative path is taken from the working directory.
        const auto file = File::getCurrentWorkingDirectory().getChildFile (commandLinePath);

        // A path with nothing at it starts with the defaults and no word:
        // the file is not there to read or to keep. Anything else there is
        // loaded or said why not.
        if (file.exists())
            loadStateFromFile (file);
    }
    else if (settings != nullptr)
    {
        MemoryBlock state;

        if (StandaloneSettings::decodeFilterState (settings->getValue (StandaloneSettings::filterStateKey), state))
            applyState (state);
    }

    // From now on the settings follow every change of the state, so that a
    // crash or a power loss keeps what was played last.
    if (settings != nullptr)
        StandaloneSettings::decodeFilterState (settings->getValue (StandaloneSettings::filterStateKey), stateInSettings);

    // The title bar and the menu bar are chosen before the window is fitted
    // around the editor, so that the editor keeps its full size beneath them.
    const auto placement = StandaloneSettings::readPlacement (settings);
    setUsingNativeTitleBar (placement.nativeTitleBar);
    setMenuBar (this);

    // The editor opens at a scale that fits the display the window goes to.
    const auto& displays = Desktop::getInstance().getDisplays();
    const auto* display = placement.centred ? displays.getPrimaryDisplay()
                                            : displays.getDisplayForPoint ({ placement.x, placement.y });
    showProcessorEditor (display);

    if (placement.centred)
        centreWithSize (getWidth(), getHeight());
    else
        setBoundsConstrained ({ placement.x, placement.y, getWidth(), getHeight() });

    addToDesktop();
    startTimer (stateCheckIntervalMs);
    timerCallback();
}

StandaloneFilterWindow::~StandaloneFilterWindow()
{
    stopTimer();
    chooser.reset();

    // The dialog shows the device manager that goes below; it must not
    // outlive it (a quit from the system can come while it is open).
    delete audioSettingsDialog.getComponent();

    if (settings != nullptr)
    {
        const auto position = getPositionToStore();
        settings->setValue (StandaloneSettings::windowXKey, position.x);
        settings->setValue (StandaloneSettings::windowYKey, position.y);

        if (deviceManager != nullptr)
            if (auto setup = deviceManager->createStateXml())
                settings->setValue (StandaloneSettings::audioSetupKey, setup.get());
    }

    deviceReopener = nullptr;

    if (deviceManager != nullptr)
    {
        deviceManager->removeAudioCallback (&audioCallback);
        deviceManager = nullptr;
    }

    if (settings != nullptr && processor != nullptr)
    {
        MemoryBlock state;
        processor->getStateInformation (state);
        settings->setValue (StandaloneSettings::filterStateKey, state.toBase64Encoding());
    }

    setMenuBar (nullptr);
    deleteProcessor();
}

void StandaloneFilterWindow::closeButtonPressed()
{
    JUCEApplicationBase::quit();
}

//==============================================================================
StringArray StandaloneFilterWindow::getMenuBarNames()
{
    return { "File", "Options" };
}

PopupMenu StandaloneFilterWindow::getMenuForIndex (int topLevelMenuIndex, const String&)
{
    PopupMenu menu;

    if (topLevelMenuIndex == 0)
    {
        menu.addItem (loadStateItem, "Load a saved state...");
        menu.addItem (saveStateItem, "Save current state");
        menu.addItem (saveStateAsItem, "Save current state as...");
        menu.addSeparator();

        // Read afresh each time the menu opens: a sound saved meanwhile is in it.
        userSounds = SoundMenu::userSounds (SoundMenu::userFolder (soundsSettingsFile, processor->getName()));
        PopupMenu sounds;
        SoundMenu::addItems (sounds, userSounds, firstSoundItem);
        menu.addSubMenu ("Sounds", sounds);
        menu.addSeparator();
        menu.addItem (resetToDefaultStateItem, "Reset to default state");
        menu.addSeparator();
        menu.addItem (quitItem, "Quit");
    }
    else if (topLevelMenuIndex == 1)
    {
        menu.addItem (audioSettingsItem, "Audio Settings...");
    }

    return menu;
}

void StandaloneFilterWindow::menuItemSelected (int menuItemID, int)
{
    switch (menuItemID)
    {
        case loadStateItem:            loadState(); break;
        case saveStateItem:            saveState(); break;
        case saveStateAsItem:          saveStateAs(); break;
        case resetToDefaultStateItem:  resetToDefaultState(); break;
        case quitItem:                 JUCEApplicationBase::quit(); break;
        case audioSettingsItem:        showAudioSettingsDialog(); break;
        default:
            SoundMenu::choose (SoundMenu::choiceFor (menuItemID, firstSoundItem, userSounds.size()),
                               *processor, userSounds, soundsSettingsFile, chooser,
                               [this] (const String& title, const String& message) { showMessage (title, message); });
            break;
    }
}

//==============================================================================
void StandaloneFilterWindow::loadState()
{
    chooser = std::make_unique<FileChooser> ("Load a saved state", getLastStateFile(), "*");

    SafePointer<StandaloneFilterWindow> window (this);
    chooser->launchAsync (FileBrowserComponent::openMode | FileBrowserComponent::canSelectFiles,
                          [window] (const FileChooser& fc)
                          {
                              const auto result = fc.getResult();

                              if (window != nullptr && result != File())
                                  window->loadStateFromFile (result);
                          });
}

void StandaloneFilterWindow::saveState()
{
    if (currentStateFile.isEmpty())
    {
        saveStateAs();
        return;
    }

    const File file (currentStateFile);

    // A file deleted outside the program is written again where it was, as
    // long as its folder is still there; a folder in its place, or a folder
    // that went too, is a failure the user must see, never a silent "saved".
    auto written = Result::ok();

    if (file.isDirectory())
        written = Result::fail ("a folder is in its place");
    else if (! file.exists() && ! file.getParentDirectory().isDirectory())
        written = Result::fail ("its folder is gone");
    else
        written = writeCurrentState (file);

    if (written.failed())
        showMessage ("Error whilst saving", StandaloneSettings::notWrittenMessage (file, written.getErrorMessage()));
}

void StandaloneFilterWindow::saveStateAs()
{
    chooser = std::make_unique<FileChooser> ("Save current state", getLastStateFile(), "*");

    SafePointer<StandaloneFilterWindow> window (this);
    chooser->launchAsync (FileBrowserComponent::saveMode
                            | FileBrowserComponent::canSelectFiles
                            | FileBrowserComponent::warnAboutOverwriting,
                          [window] (const FileChooser& fc)
                          {
                              const auto result = fc.getResult();

                              if (window != nullptr && result != File())
                                  window->saveStateToFile (result);
                          });
}

void StandaloneFilterWindow::resetToDefaultState()
{
    deleteProcessor();
    createProcessor();

    if (deviceManager != nullptr)
        player.setProcessor (processor.get());

    showProcessorEditor (Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()));

    if (settings != nullptr)
    {
        // The key stays away until the fresh processor's state changes (or
        // the window goes, which stores it).
        settings->removeValue (StandaloneSettings::filterStateKey);
        processor->getStateInformation (stateInSettings);
    }
}

Colour StandaloneFilterWindow::audioSettingsBackground() const
{
    // The device selector draws its labels and lists in the look-and-feel's
    // colours (light text in the default scheme); the dialog takes the
    // window background of that same scheme, so that they stay readable.
    return getLookAndFeel().findColour (ResizableWindow::backgroundColourId).withAlpha (1.0f);
}

void StandaloneFilterWindow::showAudioSettingsDialog()
{
    if (deviceManager == nullptr || processor == nullptr)
        return;

    const auto numInputs  = processor->getTotalNumInputChannels();
    const auto numOutputs = processor->getTotalNumOutputChannels();

    auto selector = std::make_unique<AudioDeviceSelectorComponent> (*deviceManager,
                                                                    numInputs, numInputs,
                                                                    numOutputs, numOutputs,
                                                                    false, false, false, false);
    selector->setSize (500, 450);

    DialogWindow::LaunchOptions options;
    options.content.setOwned (selector.release());
    options.dialogTitle                  = "Audio Settings";
    options.dialogBackgroundColour       = audioSettingsBackground();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar            = isUsingNativeTitleBar();
    options.resizable                    = false;
    options.componentToCentreAround      = nullptr;
    audioSettingsDialog = options.launchAsync();
}

//==============================================================================
void StandaloneFilterWindow::loadStateFromFile (const File& file)
{
    MemoryBlock state;

    // Only a file that holds a state, or a path with nothing at it, becomes
    // the file that "Save current state" writes: any other file there (a
    // recording, a document, one that cannot be read) would be replaced by
    // the state and lost.
    if (file.isDirectory())
    {
        showMessage ("Error whilst loading", StandaloneSettings::folderMessage (file));
        return;
    }

    if (! StandaloneSettings::readStateFile (file, state))
    {
        if (! file.exists())
            currentStateFile = file.getFullPathName();

        showMessage ("Error whilst loading", "Couldn't read from the specified file!");
        return;
    }

    // A state cut short is refused whole: restored, what is left of it would
    // give some values from the file and the rest from before.
    if (const auto refusal = StandaloneSettings::checkState (state); refusal != StateDocument::Refusal::none)
    {
        showMessage ("Error whilst loading", StandaloneSettings::notAStateMessage (file, refusal));
        return;
    }

    currentStateFile = file.getFullPathName();
    applyState (state);
}

void StandaloneFilterWindow::saveStateToFile (const File& file)
{
    currentStateFile = file.getFullPathName();

    if (const auto written = writeCurrentState (file); written.failed())
        showMessage ("Error whilst saving", StandaloneSettings::notWrittenMessage (file, written.getErrorMessage()));
}

//==============================================================================
void StandaloneFilterWindow::createProcessor()
{
    AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Standalone);
    processor = std::make_unique<Speaker_QuillamoreCabsAudioProcessor>();
    AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Undefined);
}

void StandaloneFilterWindow::deleteProcessor()
{
    player.setProcessor (nullptr);

    if (processor != nullptr && getContentComponent() != nullptr)
    {
        processor->editorBeingDeleted (dynamic_cast<AudioProcessorEditor*> (getContentComponent()));
        clearContentComponent();
    }

    processor = nullptr;
}

void StandaloneFilterWindow::showProcessorEditor (const Displays::Display* display)
{
    if (display != nullptr)
    {
        // The title bar of the window manager is not known before the window
        // is on the desktop: a generous one is allowed for.
        constexpr int nativeTitleBarAllowance = 40;
        const auto chrome = getLookAndFeel().getDefaultMenuBarHeight()
                          + (isUsingNativeTitleBar() ? nativeTitleBarAllowance : getTitleBarHeight() + getBorderThickness().getTopAndBottom());
        const auto size = Point<int> (Speaker_QuillamoreCabsAudioProcessorEditor::scaledWidth (1.0f),
                                      Speaker_QuillamoreCabsAudioProcessorEditor::scaledHeight (1.0f));
        const auto wanted = processor->getEditorScale();
        const auto fitted = StandaloneSettings::startingEditorScale (wanted, display->userArea, chrome, size,
                                                                     Speaker_QuillamoreCabsAudioProcessor::minEditorScale);

        if (fitted != wanted)
            processor->setEditorScale (fitted);
    }

    setContentOwned (processor->createEditorIfNeeded(), true);
}

void StandaloneFilterWindow::applyState (const MemoryBlock& state)
{
    if (state.isEmpty() || state.getSize() > (size_t) std::numeric_limits<int>::max())
        return;

    // The processor's next block loads the restored microphones, even when
    // audio already runs.
    processor->setStateInformation (state.getData(), (int) state.getSize());
}

Result StandaloneFilterWindow::writeCurrentState (const File& file)
{
    MemoryBlock state;
    processor->getStateInformation (state);
    return StandaloneSettings::writeStateFile (file, state);
}

File StandaloneFilterWindow::getLastStateFile() const
{
    if (settings == nullptr)
        return {};

    const auto path = settings->getValue (StandaloneSettings::lastStateFileKey);
    return File::isAbsolutePath (path) ? File (path) : File();
}

String StandaloneFilterWindow::getDeviceProblem() const
{
    auto* device = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;

    if (device == nullptr)
        return "No audio device is open" + (deviceError.isNotEmpty() ? ": " + deviceError : String())
               + " (Options > Audio Settings...)";

    if (! device->isPlaying())
        return "The audio device " + device->getName() + " is not running (Options > Audio Settings...)";

    return {};
}

String StandaloneFilterWindow::getDeviceStatus() const
{
    const auto problem = getDeviceProblem();
    return problem.isNotEmpty() || deviceReopener == nullptr ? problem : deviceReopener->getNotice();
}

void StandaloneFilterWindow::timerCallback()
{
    if (processor == nullptr)
        return;

    // The start's error no longer says anything once a device was opened.
    if (deviceManager != nullptr && deviceManager->getCurrentAudioDevice() != nullptr)
        deviceError.clear();

    if (auto* editor = dynamic_cast<Speaker_QuillamoreCabsAudioProcessorEditor*> (getContentComponent()))
    {
        const auto status = getDeviceStatus();
        editor->setHostStatus (status.isEmpty() ? StringArray() : StringArray (status));
    }

    if (settings == nullptr)
        return;

    MemoryBlock state;
    processor->getStateInformation (state);

    if (state != stateInSettings)
    {
        settings->setValue (StandaloneSettings::filterStateKey, state.toBase64Encoding());
        stateInSettings = std::move (state);
    }
}

Point<int> StandaloneFilterWindow::getPositionToStore() const
{
   #if JUCE_WINDOWS
    return getPosition();
   #else
    auto* peer = getPeer();
    const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : ComponentPeer::OptionalBorderSize();

    if (! frame)
        return getPosition();

    return getPosition() - Point<int> (frame->getLeft(), frame->getTop());
   #endif
}

void StandaloneFilterWindow::showMessage (const String& title, const String& message)
{
    const auto show = [title, message]
    {
        AlertWindow::showMessageBoxAsync (MessageBoxIconType::WarningIcon, title, message);
    };

    // While the window is being built (a command-line file that cannot be
    // read), a box shown now would end up behind the window that is brought
    // to the front afterwards; it follows once the window is up.
    if (isOnDesktop())
        show();
    else
        MessageManager::callAsync (show);
}
