#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "standalone/StandaloneFilterWindow.h"
#include "standalone/StandaloneSettings.h"

/** The desktop application: opens the user settings, builds the one main
    window around the processor and shuts both down in order.

    The command-line text, when given, is the path of a state file to load at
    start. Several instances may run at once; they share the settings file.

    On Linux, SIGTERM, SIGINT and SIGHUP (unless it was ignored, as nohup
    does) quit the application the way "Quit" does, so that the settings are
    written before it ends; a second such signal ends it at once.
*/
class StandaloneFilterApplication : public juce::JUCEApplication
{
public:
    StandaloneFilterApplication();
    ~StandaloneFilterApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    /** Sets a settings file that does not load aside (and says so in a
        message box), opens the settings, builds and shows the main window and
        raises the process priority. The first settings write that fails is
        told in a message box too. */
    void initialise (const juce::String& commandLineText) override;

    /** Deletes the main window (which stores its settings) and writes and
        closes the settings file. */
    void shutdown() override;

    /** A quit request from the system takes the same path as "Quit". */
    void systemRequestedQuit() override;

    /** What the checks of the program's raw arguments found (see
        StandaloneSettings::checkArguments), set before the framework starts:
        initialise writes each to standard error and shows them in a message
        box once the window is up. */
    static void setCommandLineProblems (const juce::StringArray& problems);

    /** Reports the exception in a message box and quits. */
    void unhandledException (const std::exception*, const juce::String& sourceFilename, int lineNumber) override;

private:
    struct QuitOnSignals;

    std::unique_ptr<QuitOnSignals> quitOnSignals;
    std::unique_ptr<StandaloneSettings::SettingsFile> settings;   // null when the file could not be set aside
    std::unique_ptr<StandaloneFilterWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneFilterApplication)
};
