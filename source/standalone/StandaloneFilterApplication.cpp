#include "standalone/StandaloneFilterApplication.h"

#include "standalone/StandaloneSettings.h"

#include <iostream>

using namespace juce;

namespace
{
    juce::StringArray& commandLineProblems()
    {
        static juce::StringArray problems;
        return problems;
    }
}

StandaloneFilterApplication::~StandaloneFilterApplication() = default;

void StandaloneFilterApplication::setCommandLineProblems (const StringArray& problems)
{
    commandLineProblems() = problems;
}

const String StandaloneFilterApplication::getApplicationName()      { return "Speaker_QuillamoreCabs"; }
const String StandaloneFilterApplication::getApplicationVersion()   { return CABSIM_PROJECT_VERSION; }
bool StandaloneFilterApplication::moreThanOneInstanceAllowed()      { return true; }

void StandaloneFilterApplication::initialise (const String& commandLineText)
{
    const auto options = StandaloneSettings::makeOptions (getApplicationName());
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

    if (const auto& problems = commandLineProblems(); ! problems.isEmpty())
    {
        for (const auto& problem : problems)
            std::cerr << getApplicationName() << ": " << problem << std::endl;

        // Shown once the window is up, so that the box is not behind it.
        const auto text = problems.joinIntoString ("\n") + "\nThe application started without a state file.";
        MessageManager::callAsync ([text]
        {
            AlertWindow::showMessageBoxAsync (MessageBoxIconType::WarningIcon, "Error whilst loading", text);
        });
    }
}

void StandaloneFilterApplication::shutdown()
{
    if (mainWindow != nullptr)
    {
        mainWindow->setVisible (false);
        mainWindow = nullptr;
    }

    if (appProperties != nullptr)
    {
        appProperties->saveIfNeeded();
        appProperties->closeFiles();
        appProperties = nullptr;
    }
}

void StandaloneFilterApplication::systemRequestedQuit()
{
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
