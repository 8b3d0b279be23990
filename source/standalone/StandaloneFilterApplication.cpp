/*
 * Owns the settings and the main window and ties both to the application's start and quit.
 * initialise sets up the settings first, because the window keeps a plain pointer to them, and
 * shutdown takes the two down in the opposite order.
 */
#include "standalone/StandaloneFilterApplication.h"

#include "standalone/StandaloneSettings.h"

using namespace juce;

StandaloneFilterApplication::~StandaloneFilterApplication() = default;

// The name also goes to makeOptions and into the window title, so changing it affects more than
// what is displayed.
const String StandaloneFilterApplication::getApplicationName()      { return "Speaker_QuillamoreCabs"; }
const String StandaloneFilterApplication::getApplicationVersion()   { return CABSIM_PROJECT_VERSION; }
bool StandaloneFilterApplication::moreThanOneInstanceAllowed()      { return true; }

void StandaloneFilterApplication::initialise (const String& commandLineText)
{
    const auto options = StandaloneSettings::makeOptions (getApplicationName());
    // Has to run before getUserSettings below, which is what opens the settings file.
    StandaloneSettings::setAsideIfUnreadable (options.getDefaultFile());

    appProperties = std::make_unique<ApplicationProperties>();
    appProperties->setStorageParameters (options);

    const auto title = getApplicationName() + " v" + getApplicationVersion();

    mainWindow = std::make_unique<StandaloneFilterWindow> (title,
                                                           Colour::fromRGB (32, 32, 32),
                                                           appProperties->getUserSettings(),
                                                           commandLineText);
    mainWindow->toFront (true);
    mainWindow->setVisible (true);

    Process::setPriority (Process::HighPriority);
}

void StandaloneFilterApplication::shutdown()
{
    if (mainWindow != nullptr)
    {
        mainWindow->setVisible (false);
        // The window's destructor still writes its position, audio setup and processor state into
        // the settings, so it must finish before they are saved and closed.
        mainWindow = nullptr;
    }

    if (appProperties != nullptr)
    {
        appProperties->saveIfNeeded();
        // Deletes the PropertiesFile that the window pointed to.
        appProperties->closeFiles();
        appProperties = nullptr;
    }
}

void StandaloneFilterApplication::systemRequestedQuit()
{
    // Only asks the message loop to end; shutdown runs after the loop has returned.
    JUCEApplicationBase::quit();
}

void StandaloneFilterApplication::unhandledException (const std::exception*, const String&, int)
{
    // Quitting once the box is dismissed lets the message be read; quitting
    // at once would stop the message loop before the box ever showed.
    AlertWindow::showMessageBoxAsync (MessageBoxIconType::WarningIcon,
                                      "Unhandled Exception",
                                      "Something bad happened to the application.",
                                      {},
                                      nullptr,
                                      ModalCallbackFunction::create ([] (int) { JUCEApplicationBase::quit(); }));
}
