#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "standalone/StandaloneFilterWindow.h"

/** The desktop application: opens the user settings, builds the one main
    window around the processor and shuts both down in order.

    The command-line text, when given, is the path of a state file to load at
    start. Several instances may run at once; they share the settings file.
*/
class StandaloneFilterApplication : public juce::JUCEApplication
{
public:
    StandaloneFilterApplication() = default;
    ~StandaloneFilterApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    /** Opens the settings, builds and shows the main window and raises the
        process priority. */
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
    std::unique_ptr<StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::ApplicationProperties> appProperties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneFilterApplication)
};
