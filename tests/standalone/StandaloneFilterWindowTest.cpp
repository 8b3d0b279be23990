#include <gtest/gtest.h>

#include "editor/EditorLayout.h"
#include "editor/IRFolderSetting.h"
#include "editor/PluginEditor.h"
#include "common/ParameterTable.h"
#include "editor/SoundMenu.h"
#include "processor/FactorySounds.h"
#include "processor/PluginProcessor.h"
#include "standalone/StandaloneFilterWindow.h"
#include "standalone/StandaloneSettings.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "support/WindowTestSupport.h"
#include "StandaloneTestSupport.h"

#include <cmath>
#include <functional>

#if JUCE_LINUX
 #include <csignal>
 #include <sys/resource.h>
#endif

using namespace juce;
using namespace TestSupport;

using StandaloneTestSupport::permissionsAreEnforced;

namespace
{
    constexpr int editorWidth = EditorLayout::editorWidth;
    constexpr int editorHeight = EditorLayout::editorHeight;

    // The balances the tests set are all multiples of 1/8, which a float holds exactly, so they
    // are compared with EXPECT_EQ and no tolerance.
    float balanceOf (AudioProcessor& p) { return parameterValue (p, ParameterTable::balance); }
    void setBalance (AudioProcessor& p, float value) { setParameterValue (p, ParameterTable::balance, value); }

    // Needs a primary display, since the pointer is dereferenced. userArea leaves out taskbars and
    // the like, so it is the area a window can really use.
    Rectangle<int> mainDisplayArea() { return Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea; }

    const StringArray couldNotRead ("Error whilst loading. Couldn't read from the specified file!");

    /** The box of a state that was not written: the file and the reason. */
    StringArray couldNotWrite (const File& file, const String& reason)
    {
        return StringArray ("Error whilst saving. Couldn't write the state to " + file.getFullPathName() + ": " + reason + ".");
    }

    /** A temporary folder with a settings file in it. Window tests need a
        display; without one they skip. */
    class StandaloneFilterWindowTest : public ::testing::Test
    {
    protected:
        // GTEST_SKIP returns from here before the folder and the settings exist. gtest still calls
        // TearDown() after a skip, so that has to cope with null settings and a folder that was
        // never made.
        void SetUp() override
        {
           #if JUCE_LINUX
            if (SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
                GTEST_SKIP() << "no display (ctest runs these under Xvfb)";
           #endif
            ignoreXErrors();
            folder.createDirectory();
            settings = makeSettings();
        }

        void TearDown() override
        {
            // The order matters. PropertiesFile writes pending changes when it is destroyed, so it
            // goes while its folder still exists; the other way round it could put the folder back
            // after the clean-up.
            closeMessageBoxes();
            settings = nullptr;
            folder.deleteRecursively();
        }

        std::unique_ptr<PropertiesFile> makeSettings()
        {
            return std::make_unique<StandaloneSettings::SettingsFile> (folder.getChildFile ("settings.xml"),
                                                                       StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs"));
        }

        /** A window whose sounds folder is the test's own (folder/sounds), so
            that the user's own sounds never show. */
        std::unique_ptr<StandaloneFilterWindow> makeWindow (const String& commandLine = {}, bool withSettings = true)
        {
            auto window = std::make_unique<StandaloneFilterWindow> ("Speaker_QuillamoreCabs v" CABSIM_PROJECT_VERSION,
                                                                    Colour::fromRGB (32, 32, 32),
                                                                    withSettings ? settings.get() : nullptr,
                                                                    commandLine);
            const auto filesSettings = folder.getChildFile ("files.xml");
            EXPECT_TRUE (IRFolderSetting::write (filesSettings, folder.getChildFile ("sounds"), IRFolderSetting::soundsFolderKey));
            window->setSoundsSettingsFile (filesSettings);
            return window;
        }

        // Failures are reported with EXPECT, because gtest's ASSERT macros return without a value
        // and cannot be used in a function that returns a File. Not for empty data: JUCE's
        // replaceWithData() deletes the file when given no bytes.
        File writeFile (const String& name, const MemoryBlock& data)
        {
            auto file = folder.getChildFile (name);
            EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
            return file;
        }

        /** The state stored in the settings' "filterState" (a failure when it
            is not base-64). */
        MemoryBlock storedState()
        {
            // JUCE's base-64 form starts with the byte count and a dot, so a missing key fails the
            // check as well as a damaged value.
            MemoryBlock stored;
            EXPECT_TRUE (stored.fromBase64Encoding (settings->getValue ("filterState")));
            return stored;
        }

        // gtest builds a new fixture object for each test, so each test asks for its own path and
        // sees no files from another.
        File folder = freshTempPath ("cabsim_window_test_");
        std::unique_ptr<PropertiesFile> settings;
    };

    /** The tests that drive the framework's own file chooser; where the
        system's chooser would open instead, they cannot run. */
    class StandaloneFilterWindowChooserTest : public StandaloneFilterWindowTest
    {
    protected:
        // The chooser check comes first, so a skip leaves nothing set up. The base SetUp() comes
        // last because a skip inside it returns only from the base function; any step after it
        // would run even so.
        void SetUp() override
        {
            if (nativeChooserInstalled())
                GTEST_SKIP() << "the operating system's chooser would open; these drive the framework's own";

            StandaloneFilterWindowTest::SetUp();
        }
    };
}

//==============================================================================
// First start, initial state and placement

TEST_F (StandaloneFilterWindowTest, FirstStartShowsTheEditorCentred)
{
    auto window = makeWindow();
    EXPECT_TRUE (window->getCurrentStateFile().isEmpty());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isUsingNativeTitleBar());

    auto* editor = dynamic_cast<AudioProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), window->getProcessor());
    EXPECT_EQ (editor->getWidth(), editorWidth) << "the menu bar must not squeeze the editor";
    EXPECT_EQ (editor->getHeight(), editorHeight);
    EXPECT_EQ (window->getProcessor()->wrapperType, AudioProcessor::wrapperType_Standalone);

    // Centred on the main display.
    EXPECT_NEAR (window->getBounds().getCentreX(), mainDisplayArea().getCentreX(), 1);
    // One pixel of slack, as centres come from halving whole-number sizes.
    EXPECT_NEAR (window->getBounds().getCentreY(), mainDisplayArea().getCentreY(), 1);
}

TEST_F (StandaloneFilterWindowTest, FirstStartStoresPositionAndDefaultState)
{
    Point<int> position;
    MemoryBlock defaults;
    {
        // The window lives in its own block, and its position and state are copied out before it
        // goes. The checks below then see what a quit leaves in the settings.
        auto window = makeWindow();
        position = window->getPosition();
        defaults = stateOf (*window->getProcessor());
    }

    // The fallback of -1 is what a missing key would give, so a position that was never stored
    // does not pass for a real one.
    EXPECT_EQ (settings->getIntValue ("windowX", -1), position.x);
    EXPECT_EQ (settings->getIntValue ("windowY", -1), position.y);
    const auto stored = storedState();
    EXPECT_EQ (stored, defaults);
    EXPECT_EQ (stored, stateWithBalance (defaultBalance())) << "a fresh processor's state";
    EXPECT_FALSE (settings->containsKey ("lastStateFile"));
    EXPECT_FALSE (settings->containsKey ("nativeTitleBar"));
}

TEST_F (StandaloneFilterWindowTest, InitialStateFromCommandLineOrSettings)
{
    const auto fromFile = writeFile ("file.state", stateWithBalance (0.5f));
    const auto withSpaces = writeFile ("my cab.state", stateWithBalance (0.25f));
    const auto notAState = writeFile ("notes.txt", MemoryBlock ("just some text", 14));
    const auto storedState = stateWithBalance (-0.75f).toBase64Encoding();
    const auto missing = folder.getChildFile ("missing.state").getFullPathName();
    const auto whole = stateWithBalance (0.5f);
    const auto cut = writeFile ("cut.state", MemoryBlock (whole.getData(), whole.getSize() / 2));

    struct Case
    {
        const char* what;
        String commandLine;
        String filterState;
        float balance;
        String currentStateFile;
        StringArray messages;
    };

    const auto defaults = defaultBalance();
    const StringArray notAStateBox ("Error whilst loading. " + StandaloneSettings::notAStateMessage (notAState));

    const Case cases[] = {
        { "command-line file wins over settings", fromFile.getFullPathName(), storedState, 0.5f, fromFile.getFullPathName(), {} },
        { "quoted path with spaces", withSpaces.getFullPathName().quoted(), storedState, 0.25f, withSpaces.getFullPathName(), {} },
        { "missing file: defaults, settings not used", missing, storedState, defaults, {}, {} },
        { "folder: nothing loaded, and said", folder.getFullPathName(), storedState, defaults, {},
          StringArray ("Error whilst loading. " + StandaloneSettings::folderMessage (folder)) },
        { "a state cut short: nothing of it loaded, not the save target, and said", cut.getFullPathName(), storedState, defaults, {},
          StringArray ("Error whilst loading. " + StandaloneSettings::notAStateMessage (cut, StateDocument::Refusal::cutShort)) },
        { "not a state document: not loaded, not the save target, and said", notAState.getFullPathName(), storedState, defaults, {}, notAStateBox },
        { "no command line: settings", {}, storedState, -0.75f, {}, {} },
        { "no command line, filterState not base-64", {}, "!!nonsense!!", defaults, {}, {} },
        { "no command line, negative size in filterState", {}, "-1.AHv.", defaults, {}, {} },
        { "no command line, nothing stored", {}, {}, defaults, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settings->clear();
        if (c.filterState.isNotEmpty())
            settings->setValue ("filterState", c.filterState);

        auto window = makeWindow (c.commandLine);
        EXPECT_EQ (balanceOf (*window->getProcessor()), c.balance);
        EXPECT_EQ (window->getCurrentStateFile(), c.currentStateFile);
        MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (openMessageBoxes(), c.messages) << openMessageBoxes().joinIntoString ("\n");
        closeMessageBoxes();
    }
}

// A recording, a document or an empty file given as a state, on the command
// line or through "Load a saved state...", is not loaded and never becomes
// the file that "Save current state" writes: the save goes where it went
// before (or asks), and the other file keeps every byte.
TEST_F (StandaloneFilterWindowTest, AFileThatIsNoStateIsNeverWrittenOver)
{
    MemoryBlock wavLike;
    wavLike.append ("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    wavLike.setSize (4096, true);

    MemoryBlock otherPreset;
    AudioProcessor::copyXmlToBinary (XmlElement ("PARAMS"), otherPreset);

    // A saved state cut short, past its first children (mic 1's model among
    // them): loaded, it would give mic 1 the file's choices and mic 2 the
    // ones from before.
    MemoryBlock cutState;
    {
        Speaker_QuillamoreCabsAudioProcessor saved;
        saved.setParameter (ParameterTable::mic1_SM7_is_selected, 0.0f);
        saved.setParameter (ParameterTable::mic1_MD421_is_selected, 1.0f);
        saved.getStateInformation (cutState);
        cutState.setSize (cutState.getSize() / 2);
    }

    using StateDocument::Refusal;
    struct Case { const char* what; const char* name; MemoryBlock bytes; Refusal why = Refusal::notADocument; };
    const Case cases[] = {
        { "a WAV take", "take.wav", wavLike },
        { "a text", "notes.txt", MemoryBlock ("just some text", 14) },
        { "an empty file", "empty.state", MemoryBlock() },
        { "another plug-in's preset (binary XML, another root)", "other.preset", otherPreset },
        { "a state cut short", "cut.state", cutState, Refusal::cutShort },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto other = folder.getChildFile (c.name);
        ASSERT_TRUE (c.bytes.isEmpty() ? other.create().wasOk() : other.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto box = StringArray ("Error whilst loading. " + StandaloneSettings::notAStateMessage (other, c.why));
        EXPECT_TRUE (box[0].contains (other.getFullPathName())) << "the message names the file";

        // Through the chooser, with a state file current before: that one stays current.
        {
            const auto current = writeFile ("current.state", stateWithBalance (0.5f));
            auto window = makeWindow();
            window->loadStateFromFile (current);
            setBalance (*window->getProcessor(), -0.25f);
            window->loadStateFromFile (other);
            EXPECT_EQ (openMessageBoxes(), box);
            closeMessageBoxes();
            EXPECT_EQ (window->getCurrentStateFile(), current.getFullPathName());
            EXPECT_EQ (balanceOf (*window->getProcessor()), -0.25f) << "nothing was loaded";
            EXPECT_EQ (parameterValue (*window->getProcessor(), ParameterTable::mic1_MD421_is_selected), 0.0f) << "nothing was loaded";
            window->saveState();
            EXPECT_EQ (readAll (current), stateWithBalance (-0.25f));
        }

        // On the command line: no current file, so "Save current state" asks.
        {
            auto window = makeWindow (other.getFullPathName());
            MessageManager::getInstance()->runDispatchLoopUntil (50);
            EXPECT_EQ (openMessageBoxes(), box);
            closeMessageBoxes();
            EXPECT_TRUE (window->getCurrentStateFile().isEmpty());
        }

        // (Two empty blocks are not compared: the framework's comparison
        // hands their null data to memcmp.)
        EXPECT_EQ (other.getSize(), (int64) c.bytes.getSize()) << "the file keeps every byte";
        if (! c.bytes.isEmpty())
        {
            EXPECT_EQ (readAll (other), c.bytes) << "the file keeps every byte";
        }
    }
}

TEST_F (StandaloneFilterWindowTest, StoredPositionIsUsed)
{
    settings->setValue ("windowX", 120);
    settings->setValue ("windowY", 80);
    auto window = makeWindow();
    EXPECT_EQ (window->getPosition(), Point<int> (120, 80));
}

TEST_F (StandaloneFilterWindowTest, OffScreenPositionIsBroughtBack)
{
    settings->setValue ("windowX", 5000);
    settings->setValue ("windowY", -3000);
    auto window = makeWindow();
    // An overlap with the display is enough here; the exact place is left open. The check of y
    // adds that the top edge, where the window is dragged from, is not above the usable area.
    EXPECT_TRUE (mainDisplayArea().intersects (window->getBounds())) << "off-screen position is brought back";
    EXPECT_GE (window->getY(), mainDisplayArea().getY());
}

TEST_F (StandaloneFilterWindowTest, HalfAStoredPositionCentresTheWindow)
{
    // A position counts only as a pair: with windowY missing, the stored 120 is ignored as well.
    settings->setValue ("windowX", 120);
    auto window = makeWindow();
    EXPECT_NEAR (window->getBounds().getCentreX(), mainDisplayArea().getCentreX(), 1) << "y missing: centred";
}

TEST_F (StandaloneFilterWindowTest, StoredTitleBarChoiceIsUsed)
{
    // Without the native title bar, JUCE draws the title inside the window's own bounds. The
    // height check makes sure that this space is added around the editor and not taken from it.
    settings->setValue ("nativeTitleBar", false);
    auto window = makeWindow();
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    auto* editor = window->getContentComponent();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getHeight(), editorHeight);
}

TEST_F (StandaloneFilterWindowTest, WithoutSettingsTheWindowIsCentredWithNativeTitleBar)
{
    auto window = makeWindow ({}, false);
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_NEAR (window->getBounds().getCentreX(), mainDisplayArea().getCentreX(), 1);
}

TEST_F (StandaloneFilterWindowTest, Menus)
{
    auto window = makeWindow();
    EXPECT_EQ (window->getMenuBarNames(), StringArray ("File", "Options"));

    // id 0: separator; -1: the sub-menu of that name, whose items are
    // listed after it (ids from StandaloneFilterWindow::firstSoundItem).
    struct Item { int id; String text; };
    std::vector<Item> file {
        { 1, "Load a saved state..." }, { 2, "Save current state" }, { 3, "Save current state as..." },
        { 0, "" }, { -1, "Sounds" }, { 0, "" }, { 4, "Reset to default state" }, { 0, "" }, { 5, "Quit" } };
    std::vector<Item> sounds;

    for (int i = 0; i < FactorySounds::count(); ++i)
        sounds.push_back ({ StandaloneFilterWindow::firstSoundItem + i, FactorySounds::name (i) });

    sounds.push_back ({ 0, "" });
    sounds.push_back ({ StandaloneFilterWindow::firstSoundItem + SoundMenu::saveOffset, "Save sound..." });
    const std::vector<Item> options { { 6, "Audio Settings..." } };

    const std::function<void (const PopupMenu&, const std::vector<Item>&)> check = [&] (const PopupMenu& menu, const std::vector<Item>& expected)
    {
        PopupMenu::MenuItemIterator it (menu);
        size_t n = 0;

        while (it.next())
        {
            ASSERT_LT (n, expected.size());
            const auto& item = it.getItem();
            const auto& want = expected[n++];
            SCOPED_TRACE (want.text);
            EXPECT_EQ (item.isSeparator, want.id == 0);
            EXPECT_EQ (item.subMenu != nullptr, want.id == -1);
            EXPECT_EQ (item.itemID, juce::jmax (0, want.id));
            EXPECT_EQ (item.text, want.text);
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);

            if (item.subMenu != nullptr)
                check (*item.subMenu, sounds);
        }

        EXPECT_EQ (n, expected.size());
    };

    check (window->getMenuForIndex (0, "File"), file);
    check (window->getMenuForIndex (1, "Options"), options);
}

// Every factory sound loads in the application: from the File menu's
// "Sounds", and from its state file shipped beside the program (which a
// renderer and a host open too); a state file of the user's sounds folder is
// listed there after them and loads as well.
TEST_F (StandaloneFilterWindowTest, EveryFactorySoundLoadsFromTheFileMenuAndFromItsShippedFile)
{
    auto window = makeWindow();

    for (int i = 0; i < FactorySounds::count(); ++i)
    {
        SCOPED_TRACE (FactorySounds::name (i));
        window->menuItemSelected (StandaloneFilterWindow::firstSoundItem + i, 0);
        EXPECT_EQ (window->getProcessor()->captureSound(), FactorySounds::make (i)) << "from the menu";

        window->resetToDefaultState();
        const auto shipped = FactorySounds::shippedFolder().getChildFile (FactorySounds::fileName (i));
        window->loadStateFromFile (shipped);
        EXPECT_EQ (window->getProcessor()->captureSound(), FactorySounds::make (i)) << shipped.getFullPathName();
        EXPECT_TRUE (openMessageBoxes().isEmpty()) << openMessageBoxes().joinIntoString ("\n");
        window->resetToDefaultState();
    }

    setBalance (*window->getProcessor(), 0.625f);
    const auto mine = window->getProcessor()->captureSound();
    ASSERT_TRUE (folder.getChildFile ("sounds").createDirectory());
    writeFile ("sounds/Crunch.state", stateOf (*window->getProcessor()));
    window->resetToDefaultState();

    window->getMenuForIndex (0, "File");   // as opening it does
    ASSERT_EQ (window->getUserSounds().size(), 1u);
    EXPECT_EQ (window->getUserSounds()[0].name, "Crunch");
    window->menuItemSelected (StandaloneFilterWindow::firstSoundItem + SoundMenu::userOffset, 0);
    EXPECT_EQ (window->getProcessor()->captureSound(), mine);
}

// On a display too short for the editor at its state's scale, the window
// opens with the editor at the largest scale that fits the display's user
// area; the scale shown is then the one used.
TEST_F (StandaloneFilterWindowTest, TheEditorOpensAtAScaleThatFitsTheDisplay)
{
    {
        auto window = makeWindow();
        window->getProcessor()->setEditorScale (2.0f);   // 1200 x 1848: more than the display
    }

    auto window = makeWindow();
    auto* editor = dynamic_cast<Speaker_QuillamoreCabsAudioProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    const auto area = mainDisplayArea();
    EXPECT_LT (editor->getScale(), 2.0f);
    EXPECT_GE (editor->getScale(), Speaker_QuillamoreCabsAudioProcessor::minEditorScale);
    EXPECT_FLOAT_EQ (window->getProcessor()->getEditorScale(), editor->getScale());
    EXPECT_LE (window->getHeight(), area.getHeight()) << "the whole window on the display";
    EXPECT_LE (window->getWidth(), area.getWidth());
    EXPECT_GT (editor->getHeight(), area.getHeight() - 100) << "no smaller than it must be";
}

// The tooltip window belongs to the editors (a processor alone opens no
// display): with the window up, the pointer resting on a control shows the
// control's tooltip; once the window is gone, so is the tooltip window.
// Under Wine on Xvfb a warped pointer reaches no window of the test, so
// this runs where the pointer can be moved: on Linux.
#if ! JUCE_WINDOWS
TEST_F (StandaloneFilterWindowTest, APointerRestingOnAControlShowsItsTooltip)
{
    {
        auto window = makeWindow();
        window->setVisible (true);   // as the application shows it
        window->toFront (true);
        auto* editor = window->getContentComponent();
        ASSERT_NE (editor, nullptr);

        MessageManager::getInstance()->runDispatchLoopUntil (200);

        // The first control on screen that has a tooltip.
        Component* control = nullptr;
        String tip;

        for (auto* child : editor->getChildren())
            if (auto* client = dynamic_cast<TooltipClient*> (child); client != nullptr && control == nullptr
                                                                      && child->isShowing() && client->getTooltip().isNotEmpty())
            {
                control = child;
                tip = client->getTooltip();
            }

        ASSERT_NE (control, nullptr);

        TooltipWindow* shown = nullptr;
        const auto pointer = Desktop::getInstance().getMainMouseSource();

        for (int waited = 0; waited < 5000 && shown == nullptr; waited += 50)
        {
            // The pointer is moved there, and the move handed to the window
            // as its X event handler hands it on: Xvfb does not always report
            // a warp to a window that has just been mapped.
            if (pointer.getComponentUnderMouse() != control)
            {
                const auto centre = control->getScreenBounds().getCentre();
                Desktop::setMousePosition (centre);

                if (auto* peer = control->getPeer())
                    peer->handleMouseEvent (MouseInputSource::InputSourceType::mouse, peer->globalToLocal (centre.toFloat()), {},
                                            MouseInputSource::defaultPressure, MouseInputSource::defaultOrientation,
                                            Time::currentTimeMillis());
            }

            MessageManager::getInstance()->runDispatchLoopUntil (50);
            shown = findOnDesktop<TooltipWindow> ("tooltip");

            if (shown != nullptr && ! shown->isVisible())
                shown = nullptr;
        }

        ASSERT_NE (shown, nullptr) << "no tooltip after the pointer rested 5 s on the control";
        EXPECT_EQ (shown->getTipFor (*control), tip);
    }

    MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (findOnDesktop<TooltipWindow> ("tooltip"), nullptr) << "the tooltip window outlived the editor";
}

//==============================================================================
// State files

#endif

TEST_F (StandaloneFilterWindowTest, SaveAsWritesTheStateBytes)
{
    auto window = makeWindow();
    setBalance (*window->getProcessor(), 0.5f);

    const auto chosen = folder.getChildFile ("saved.state");
    // Calls the step behind the chooser directly, so this also runs where the system's own chooser
    // would open. The comparison covers the whole file: it holds the bare state, with nothing
    // before or after it.
    window->saveStateToFile (chosen);
    EXPECT_EQ (window->getCurrentStateFile(), chosen.getFullPathName());
    EXPECT_EQ (readAll (chosen), stateWithBalance (0.5f));
}

TEST_F (StandaloneFilterWindowTest, SaveWritesBackToTheCurrentFile)
{
    auto window = makeWindow();
    const auto chosen = folder.getChildFile ("saved.state");
    // This save makes the file current, which is what lets the later saveState() write without
    // asking.
    window->saveStateToFile (chosen);

    setBalance (*window->getProcessor(), -0.5f);
    window->saveState();
    EXPECT_EQ (readAll (chosen), stateWithBalance (-0.5f));
}

TEST_F (StandaloneFilterWindowTest, LoadBringsAStateBack)
{
    auto window = makeWindow();
    const auto other = writeFile ("other.state", stateWithBalance (0.125f));
    window->loadStateFromFile (other);
    EXPECT_EQ (balanceOf (*window->getProcessor()), 0.125f);
    EXPECT_EQ (window->getCurrentStateFile(), other.getFullPathName());
    EXPECT_TRUE (openMessageBoxes().isEmpty());
}

TEST_F (StandaloneFilterWindowTest, SaveWritesADeletedCurrentFileAgain)
{
    // The current file was deleted while its folder stays: written again.
    auto window = makeWindow();
    const auto other = writeFile ("other.state", stateWithBalance (0.125f));
    window->loadStateFromFile (other);
    setBalance (*window->getProcessor(), 0.75f);
    // Deleted behind the window's back; the window still holds the path from the load.
    ASSERT_TRUE (other.deleteFile());
    window->saveState();
    ASSERT_TRUE (other.existsAsFile());
    EXPECT_EQ (readAll (other), stateWithBalance (0.75f));
    EXPECT_TRUE (openMessageBoxes().isEmpty());
}

// Nowhere to write the current file again: a folder in its place, or its
// folder gone. Saying nothing would tell the user the state was saved.
TEST_F (StandaloneFilterWindowTest, SaveFailsWhenAFolderTookTheCurrentFilesPlace)
{
    auto window = makeWindow();
    const auto other = writeFile ("other.state", stateWithBalance (0.125f));
    window->loadStateFromFile (other);
    ASSERT_TRUE (other.deleteFile());
    ASSERT_TRUE (other.createDirectory().wasOk());
    window->saveState();
    EXPECT_TRUE (other.isDirectory());
    EXPECT_EQ (openMessageBoxes(), couldNotWrite (other, "a folder is in its place"));
}

TEST_F (StandaloneFilterWindowTest, SaveFailsWhenTheCurrentFilesFolderIsGone)
{
    auto window = makeWindow();
    const auto inSubfolder = folder.getChildFile ("sub").getChildFile ("in-sub.state");
    ASSERT_TRUE (inSubfolder.getParentDirectory().createDirectory().wasOk());
    window->saveStateToFile (inSubfolder);
    ASSERT_TRUE (inSubfolder.existsAsFile());
    ASSERT_TRUE (inSubfolder.getParentDirectory().deleteRecursively());
    window->saveState();
    EXPECT_FALSE (inSubfolder.getParentDirectory().exists()) << "the folder is not made again";
    EXPECT_EQ (openMessageBoxes(), couldNotWrite (inSubfolder, "its folder is gone"));
}

TEST_F (StandaloneFilterWindowTest, LoadingAMissingFileShowsItsMessageAndChangesNothing)
{
    auto window = makeWindow();
    const auto before = stateOf (*window->getProcessor());

    const auto unreadable = folder.getChildFile ("gone.state");
    window->loadStateFromFile (unreadable);
    // A path that cannot be read here still becomes current. That differs from a readable file
    // that is no state, which leaves the earlier current file in place, and from an unreadable
    // file on the command line, which leaves none.
    EXPECT_EQ (window->getCurrentStateFile(), unreadable.getFullPathName());
    EXPECT_EQ (openMessageBoxes(), couldNotRead);
    EXPECT_EQ (stateOf (*window->getProcessor()), before) << "a failed read changes nothing";
}

TEST_F (StandaloneFilterWindowTest, SavingIntoAMissingFolderShowsItsMessage)
{
    auto window = makeWindow();
    const auto unwritable = folder.getChildFile ("no such folder").getChildFile ("x.state");
    window->saveStateToFile (unwritable);
    EXPECT_EQ (window->getCurrentStateFile(), unwritable.getFullPathName()) << "the chosen path stays current";
    // The system's own reason follows, in the platform's words.
    const auto boxes = openMessageBoxes();
    ASSERT_EQ (boxes.size(), 1);
    EXPECT_TRUE (boxes[0].startsWith (couldNotWrite (unwritable, "no file can be made in its folder: ")[0].dropLastCharacters (1)))
        << boxes[0];
}

// "Save current state" into a folder that became read-only: the message, and
// the file saved before is still whole.
TEST_F (StandaloneFilterWindowTest, SavingIntoAReadOnlyFolderKeepsTheOldFile)
{
    if (! permissionsAreEnforced())
        GTEST_SKIP() << "a read-only folder takes new files here (root, or Windows)";

    auto window = makeWindow();
    const auto target = writeFile ("current.state", stateWithBalance (0.5f));
    window->loadStateFromFile (target);
    ASSERT_TRUE (folder.setReadOnly (true));
    window->saveState();
    EXPECT_EQ (openMessageBoxes(), couldNotWrite (target, "no file can be made in its folder: Permission denied"));
    folder.setReadOnly (false);
    EXPECT_EQ (readAll (target), stateWithBalance (0.5f)) << "the old file is intact";
}

#if JUCE_LINUX
// A disk that fills up while the state is written (a file-size limit makes
// the write fail as a full disk does, with the signal it sends ignored): the
// box names the file and the system's reason, and the old file stays whole.
TEST_F (StandaloneFilterWindowTest, SavingOntoAFullDiskNamesTheFileAndTheReasonAndKeepsTheOldFile)
{
    auto window = makeWindow();
    const auto target = writeFile ("current.state", stateWithBalance (0.5f));
    window->loadStateFromFile (target);
    setBalance (*window->getProcessor(), -0.25f);

    {
        struct rlimit previous {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        struct rlimit limited = previous;
        limited.rlim_cur = 64;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
        window->saveState();
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    EXPECT_EQ (openMessageBoxes(), couldNotWrite (target, "the write failed (the disk may be full): File too large"))
        << openMessageBoxes().joinIntoString ("\n");
    EXPECT_EQ (readAll (target), stateWithBalance (0.5f)) << "the old file is intact";
    EXPECT_EQ (folder.getNumberOfChildFiles (File::findFiles, ".*"), 0) << "a temporary file is left";
}
#endif

// "Save current state" over a state file that was made read-only: a box
// names the file and why, and the file keeps its bytes and its protection,
// with no temporary file left beside it. As root the save runs as "nobody"
// (root writes past file modes).
TEST_F (StandaloneFilterWindowTest, SavingOverAReadOnlyStateFileShowsWhyAndLeavesIt)
{
    auto window = makeWindow();
    const auto target = writeFile ("current.state", stateWithBalance (0.5f));
    window->loadStateFromFile (target);
    setBalance (*window->getProcessor(), -0.25f);
    ASSERT_TRUE (target.setReadOnly (true));

   #if JUCE_LINUX
    ASSERT_TRUE (TestSupport::Unprivileged::handOver (folder));
    ASSERT_TRUE (TestSupport::Unprivileged::handOver (target));

    {
        TestSupport::Unprivileged::ScopedEffectiveUser asUser;
        ASSERT_FALSE (asUser.failed());
        window->saveState();
    }
   #else
    window->saveState();
   #endif

    EXPECT_EQ (openMessageBoxes(), couldNotWrite (target, "it is write-protected"));
    EXPECT_EQ (readAll (target), stateWithBalance (0.5f)) << "the file was written over";
   #if JUCE_LINUX
    EXPECT_EQ (TestSupport::Unprivileged::modeOf (target), 0444u);
   #else
    EXPECT_FALSE (target.hasWriteAccess());
   #endif
    EXPECT_EQ (folder.getNumberOfChildFiles (File::findFiles, ".*"), 0) << "a temporary file is left";
    target.setReadOnly (false);
}

#if JUCE_LINUX
// /proc/version reports size 0 but has content: it cannot be read whole,
// even by root. From the command line, the message follows once the window
// is up, so that it is not hidden behind it.
TEST_F (StandaloneFilterWindowTest, UnreadableCommandLineFileShowsItsMessageOnceTheWindowIsUp)
{
    auto window = makeWindow ("/proc/version");
    EXPECT_TRUE (window->getCurrentStateFile().isEmpty()) << "a file that cannot be read is not written over";
    EXPECT_EQ (stateOf (*window->getProcessor()), stateWithBalance (defaultBalance()));
    EXPECT_TRUE (openMessageBoxes().isEmpty());
    MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (openMessageBoxes(), couldNotRead);
}

// Even root cannot create the temporary file beside a file in /proc.
TEST_F (StandaloneFilterWindowTest, SavingBesideAFileInProcShowsItsMessageAndLeavesTheFile)
{
    auto window = makeWindow();
    const File procFile ("/proc/version");
    const auto procContent = procFile.loadFileAsString();
    // The reason is write protection for a user, the folder for root.
    const auto shown = [&]
    {
        const auto boxes = openMessageBoxes();
        return boxes.size() == 1 && boxes[0].startsWith ("Error whilst saving. Couldn't write the state to /proc/version: ");
    };

    window->saveStateToFile (procFile);
    EXPECT_TRUE (shown()) << openMessageBoxes().joinIntoString ("\n");
    closeMessageBoxes();
    window->saveState();
    EXPECT_TRUE (shown()) << openMessageBoxes().joinIntoString ("\n");
    EXPECT_EQ (procFile.loadFileAsString(), procContent);
}
#endif

//==============================================================================
// Reset

TEST_F (StandaloneFilterWindowTest, ResetGivesAFreshProcessorAndEditor)
{
    const auto file = writeFile ("file.state", stateWithBalance (0.5f));
    // Three different balances keep the sources apart: 0.25 in the settings, 0.5 in the file and
    // the default after the reset.
    settings->setValue ("filterState", stateWithBalance (0.25f).toBase64Encoding());
    auto window = makeWindow (file.getFullPathName());
    EXPECT_EQ (balanceOf (*window->getProcessor()), 0.5f);

    window->resetToDefaultState();

    // Fetched after the reset, as are the content component and its editor below. Pointers taken
    // earlier could belong to the objects the reset replaced.
    auto* processor = window->getProcessor();
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (stateOf (*processor), stateWithBalance (defaultBalance()));
    EXPECT_EQ (processor->wrapperType, AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (window->getCurrentStateFile(), file.getFullPathName()) << "the current file stays";
    EXPECT_FALSE (settings->containsKey ("filterState"));

    auto* editor = dynamic_cast<AudioProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), processor);
    EXPECT_EQ (editor->getHeight(), editorHeight);
}

TEST_F (StandaloneFilterWindowTest, QuitAfterResetStoresTheDefaultState)
{
    const auto file = writeFile ("file.state", stateWithBalance (0.5f));
    settings->setValue ("filterState", stateWithBalance (0.25f).toBase64Encoding());
    // The window is a temporary, destroyed at the end of this statement, so the line is a start, a
    // reset and a quit in one. The reset removes filterState, and the quit stores the state anew.
    makeWindow (file.getFullPathName())->resetToDefaultState();

    EXPECT_EQ (storedState(), stateWithBalance (defaultBalance())) << "reset then quit stores the default state";
}

// The settings follow a change of the sound within a few tenths of a second
// and reach the disk at most 250 ms later, without a quit: a crash or a kill
// keeps the sound.
TEST_F (StandaloneFilterWindowTest, AChangedStateReachesTheSettingsFileWithoutAQuit)
{
    auto window = makeWindow();
    setBalance (*window->getProcessor(), 0.5f);
    MessageManager::getInstance()->runDispatchLoopUntil (2 * StandaloneFilterWindow::stateCheckIntervalMs + 100);
    EXPECT_EQ (storedState(), stateWithBalance (0.5f)) << "in the settings";

    MessageManager::getInstance()->runDispatchLoopUntil (StandaloneSettings::makeOptions ({}).millisecondsBeforeSaving + 400);
    const PropertiesFile onDisk (folder.getChildFile ("settings.xml"), StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs"));
    MemoryBlock written;
    EXPECT_TRUE (StandaloneSettings::decodeFilterState (onDisk.getValue ("filterState"), written));
    EXPECT_EQ (written, stateWithBalance (0.5f)) << "on disk, the window still open";
}

TEST_F (StandaloneFilterWindowTest, AfterResetTheStateIsStoredAgainOnlyOnceItChanges)
{
    settings->setValue ("filterState", stateWithBalance (0.25f).toBase64Encoding());
    auto window = makeWindow();
    window->resetToDefaultState();
    // Checks run during this wait but must not store the default state. The key stays away until
    // the sound differs from what the reset left, here with the change to 0.75.
    MessageManager::getInstance()->runDispatchLoopUntil (2 * StandaloneFilterWindow::stateCheckIntervalMs + 100);
    EXPECT_FALSE (settings->containsKey ("filterState"));

    setBalance (*window->getProcessor(), 0.75f);
    MessageManager::getInstance()->runDispatchLoopUntil (2 * StandaloneFilterWindow::stateCheckIntervalMs + 100);
    EXPECT_EQ (storedState(), stateWithBalance (0.75f));
}

TEST_F (StandaloneFilterWindowTest, WithoutSettingsNothingIsStored)
{
    // Reset and quit in one statement, both with null settings. The fixture's own settings object
    // must come out of it empty.
    makeWindow ({}, false)->resetToDefaultState();
    EXPECT_TRUE (settings->getAllProperties().size() == 0);
}

//==============================================================================
// Audio settings

TEST_F (StandaloneFilterWindowTest, DeviceTypesOfThePlatform)
{
    auto window = makeWindow();

    StringArray typeNames;
    // These are the kinds of driver built into the program, not the devices found, so the test
    // needs no sound hardware.
    for (auto* type : window->getDeviceManager().getAvailableDeviceTypes())
        typeNames.add (type->getTypeName());

   #if JUCE_LINUX
    EXPECT_TRUE (typeNames.contains ("ALSA")) << typeNames.joinIntoString (", ");
    EXPECT_TRUE (typeNames.contains ("JACK")) << typeNames.joinIntoString (", ");
   #elif JUCE_WINDOWS
    EXPECT_TRUE (typeNames.contains ("Windows Audio")) << typeNames.joinIntoString (", ");
    EXPECT_TRUE (typeNames.contains ("DirectSound")) << typeNames.joinIntoString (", ");
    EXPECT_FALSE (typeNames.contains ("ASIO")) << typeNames.joinIntoString (", ");
   #endif
}

// With no device open (none on the machine, a JACK server gone, or closed
// here) the editor's status line says so, and says nothing once one runs.
TEST_F (StandaloneFilterWindowTest, ADeviceThatDoesNotPlayIsShownInTheStatusLine)
{
    auto window = makeWindow();
    // Closing the device gives the same start on every machine, with or without a sound card. The
    // status line follows at the window's next regular check, hence the wait.
    window->getDeviceManager().closeAudioDevice();
    MessageManager::getInstance()->runDispatchLoopUntil (2 * StandaloneFilterWindow::stateCheckIntervalMs + 100);

    auto* editor = dynamic_cast<Speaker_QuillamoreCabsAudioProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    const auto lines = editor->getStatusLines().joinIntoString ("\n");
    EXPECT_TRUE (lines.startsWith ("No audio device is open")) << lines;
    EXPECT_TRUE (lines.contains ("Options > Audio Settings...")) << lines;
    // The editor shows the window's own text, as its last status line.
    EXPECT_EQ (window->getDeviceProblem(), editor->getStatusLines()[editor->getStatusLines().size() - 1]);
}

TEST_F (StandaloneFilterWindowTest, AudioSettingsDialogCanBeRead)
{
    auto window = makeWindow();
    window->showAudioSettingsDialog();
    auto* dialog = findOnDesktop<DialogWindow> ("Audio Settings");
    ASSERT_NE (dialog, nullptr);
    EXPECT_FALSE (dialog->isResizable());
    EXPECT_EQ (dialog->isUsingNativeTitleBar(), window->isUsingNativeTitleBar());

    // Every label, list and box of the device selector is drawn to be read
    // on the dialog's background: a contrast ratio of at least 4.5 to 1
    // (WCAG AA for text), for its text colour and the background.
    const auto background = dialog->getBackgroundColour();
    // A see-through background has no fixed colour, and a contrast against it would mean nothing.
    EXPECT_TRUE (background.isOpaque());

    // Relative luminance, from 0 for black to 1 for white: each sRGB channel is made linear, then
    // weighted by how bright the eye sees it. The grey 32, 32, 32 gives about 0.014.
    const auto luminance = [] (Colour c)
    {
        const auto linear = [] (float v) { return v <= 0.03928f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen()) + 0.0722f * linear (c.getFloatBlue());
    };
    const auto contrast = [&] (Colour text)
    {
        const auto a = luminance (text.overlaidWith (Colours::transparentBlack).withAlpha (1.0f)), b = luminance (background);
        // The lighter of the two goes on top, so the ratio is at least 1 whether the text is light
        // on dark or dark on light. White on black gives 1.05 / 0.05 = 21, white on the grey 32,
        // 32, 32 about 16.3.
        return (std::max (a, b) + 0.05f) / (std::min (a, b) + 0.05f);
    };

    int labelsChecked = 0;
    // A std::function, because the lambda calls itself for the children and needs a name with a
    // known type. The text of a JUCE ComboBox is a Label child, so the walk reaches it too.
    std::function<void (Component&)> checkLabels = [&] (Component& component)
    {
        // Hidden and empty labels are left out, as nobody reads them, and they do not count as
        // checked either.
        if (auto* label = dynamic_cast<Label*> (&component); label != nullptr && label->isVisible() && label->getText().isNotEmpty())
        {
            ++labelsChecked;
            EXPECT_GE (contrast (label->findColour (Label::textColourId)), 4.5f) << label->getText();
        }

        for (auto* child : component.getChildren())
            checkLabels (*child);
    };

    checkLabels (*dialog);
    // Without a sound device the selector shows at least its device type row.
    EXPECT_GE (labelsChecked, 1) << "the selector's labels were not found";

    auto* selector = dynamic_cast<AudioDeviceSelectorComponent*> (dialog->getContentComponent());
    ASSERT_NE (selector, nullptr);
    // Given 500 by 450; the selector then fits its height to its rows.
    EXPECT_GE (selector->getWidth(), 500);
    EXPECT_GT (selector->getHeight(), 0);
}

TEST_F (StandaloneFilterWindowTest, EscapeClosesTheAudioSettingsDialog)
{
    auto window = makeWindow();
    window->showAudioSettingsDialog();
    auto* dialog = findOnDesktop<DialogWindow> ("Audio Settings");
    ASSERT_NE (dialog, nullptr);

    // The dialog deletes itself.
    EXPECT_TRUE (static_cast<Component*> (dialog)->keyPressed (KeyPress (KeyPress::escapeKey)));
    MessageManager::getInstance()->runDispatchLoopUntil (100);
    // Looks on the desktop again instead of using the pointer, which dangles once the dialog has
    // deleted itself.
    EXPECT_EQ (findOnDesktop<DialogWindow> ("Audio Settings"), nullptr);
}

// A quit while the dialog is open takes the dialog down with the window,
// before the device manager it shows.
TEST_F (StandaloneFilterWindowTest, QuitTakesTheAudioSettingsDialogDown)
{
    auto window = makeWindow();
    window->showAudioSettingsDialog();
    ASSERT_NE (findOnDesktop<DialogWindow> ("Audio Settings"), nullptr);
    // Stands for the quit. The next check comes before the message loop runs, so the dialog has to
    // be gone by the time the window's destructor returns, not some time later.
    window = nullptr;
    EXPECT_EQ (findOnDesktop<DialogWindow> ("Audio Settings"), nullptr);
    // Runs what is still queued, so that a late message to the deleted window or dialog would show
    // up in this test and not in a later one.
    MessageManager::getInstance()->runDispatchLoopUntil (50);
}

//==============================================================================
// The framework's file chooser

TEST_F (StandaloneFilterWindowChooserTest, CancellingLoadChangesNothing)
{
    const auto saved = writeFile ("saved.state", stateWithBalance (0.5f));
    // The chooser starts with a file whose balance is 0.5, so a cancel wrongly taken as a confirm
    // would show in the balance.
    settings->setValue ("lastStateFile", saved.getFullPathName());
    auto window = makeWindow();

    window->loadState();
    ASSERT_NE (findOnDesktop<FileChooserDialogBox> ("Load a saved state"), nullptr);
    // Closes the chooser as well as message boxes; to the window this is a cancel.
    closeMessageBoxes();
    EXPECT_TRUE (window->getCurrentStateFile().isEmpty());
    EXPECT_EQ (balanceOf (*window->getProcessor()), defaultBalance());
}

// The load chooser starts at "lastStateFile": confirming loads it.
TEST_F (StandaloneFilterWindowChooserTest, LoadChooserStartsAtTheLastStateFile)
{
    const auto saved = writeFile ("saved.state", stateWithBalance (0.5f));
    settings->setValue ("lastStateFile", saved.getFullPathName());
    auto window = makeWindow();

    window->loadState();
    auto* box = findOnDesktop<FileChooserDialogBox> ("Load a saved state");
    ASSERT_NE (box, nullptr);
    auto* browser = findChild<FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), folder);
    EXPECT_EQ (browser->getSelectedFile (0), saved);
    auto* open = findButton (*box, "Open");
    ASSERT_NE (open, nullptr);
    // triggerClick() only posts the click. The click, the closing of the chooser and the load all
    // happen in the loop that follows.
    open->triggerClick();
    MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (findOnDesktop<FileChooserDialogBox> ("Load a saved state"), nullptr);
    EXPECT_EQ (window->getCurrentStateFile(), saved.getFullPathName());
    EXPECT_EQ (balanceOf (*window->getProcessor()), 0.5f);
}

TEST_F (StandaloneFilterWindowChooserTest, SaveWithACurrentFileWritesBackWithoutAsking)
{
    const auto saved = writeFile ("saved.state", stateWithBalance (0.5f));
    auto window = makeWindow();
    window->loadStateFromFile (saved);

    setBalance (*window->getProcessor(), -0.25f);
    window->saveState();
    // Must hold right after saveState(): with a current file, no chooser opens and the file is
    // already written.
    EXPECT_EQ (findOnDesktop<FileChooserDialogBox> ("Save current state"), nullptr);
    EXPECT_EQ (readAll (saved), stateWithBalance (-0.25f));
}

// Save as: a new name in the folder of "lastStateFile", where the chooser starts.
TEST_F (StandaloneFilterWindowChooserTest, SaveAsWritesTheChosenNewFile)
{
    const auto saved = writeFile ("saved.state", stateWithBalance (0.5f));
    settings->setValue ("lastStateFile", saved.getFullPathName());
    auto window = makeWindow();
    window->loadStateFromFile (saved);
    setBalance (*window->getProcessor(), -0.25f);

    window->saveStateAs();
    auto* box = findOnDesktop<FileChooserDialogBox> ("Save current state");
    ASSERT_NE (box, nullptr);
    auto* browser = findChild<FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    // Only the name is set. The browser stays in the folder of lastStateFile, which is why the
    // copy is expected beside saved.state.
    browser->setFileName ("copy.state");
    auto* save = findButton (*box, "Save");
    ASSERT_NE (save, nullptr);
    save->triggerClick();
    MessageManager::getInstance()->runDispatchLoopUntil (200);
    const auto copy = folder.getChildFile ("copy.state");
    // The new file takes over as the current one, so further saves go to the copy and no longer to
    // saved.state.
    EXPECT_EQ (window->getCurrentStateFile(), copy.getFullPathName());
    EXPECT_EQ (readAll (copy), stateWithBalance (-0.25f));
}

TEST_F (StandaloneFilterWindowChooserTest, CancellingSaveAsKeepsTheCurrentFile)
{
    const auto saved = writeFile ("saved.state", stateWithBalance (0.5f));
    auto window = makeWindow();
    window->loadStateFromFile (saved);

    window->saveStateAs();
    ASSERT_NE (findOnDesktop<FileChooserDialogBox> ("Save current state"), nullptr);
    closeMessageBoxes();
    EXPECT_EQ (window->getCurrentStateFile(), saved.getFullPathName());
}

TEST_F (StandaloneFilterWindowChooserTest, SaveWithoutCurrentFileAsksForOne)
{
    auto window = makeWindow();
    // With no current file, a plain save takes the same way as "Save current state as...", and a
    // cancel leaves the window without a current file.
    window->saveState();
    EXPECT_NE (findOnDesktop<FileChooserDialogBox> ("Save current state"), nullptr);
    closeMessageBoxes();
    EXPECT_TRUE (window->getCurrentStateFile().isEmpty());
}
