#include "standalone/StandaloneFilterApplication.h"

#if JUCE_LINUX
 #include <atomic>
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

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

#if JUCE_LINUX
namespace
{
    // The write end of the pipe that the signal handler writes to: a signal
    // handler may do little more than write(2).
    std::atomic<int> quitSignalPipe { -1 };

    void onQuitSignal (int)
    {
        const auto savedErrno = errno;
        const char byte = 1;

        if (const auto descriptor = quitSignalPipe.load(); descriptor >= 0)
            if (write (descriptor, &byte, 1) < 0) {}   // the pipe is full: a quit is on its way already

        errno = savedErrno;
    }
}

/** Turns SIGTERM, SIGINT and SIGHUP into a quit on the message thread. The
    framework leaves SIGTERM and SIGHUP at their defaults (the process ends on
    the spot, and the last change of the settings with it), and only looks at
    its own SIGINT flag when its loop next wakes. */
struct StandaloneFilterApplication::QuitOnSignals
{
    QuitOnSignals()
    {
        if (pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        quitSignalPipe = ends[1];

        LinuxEventLoop::registerFdCallback (ends[0], [] (int descriptor)
        {
            char bytes[16];
            while (read (descriptor, bytes, sizeof (bytes)) > 0) {}

            if (auto* application = JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
        });

        for (size_t i = 0; i < std::size (signals); ++i)
        {
            struct sigaction previousAction {};
            sigaction (signals[i], nullptr, &previousAction);

            // nohup (and a shell, for a job in the background) sets the
            // signal to be ignored: that choice stands. The framework has
            // put its own SIGINT handler in place already.
            if (signals[i] != SIGINT && previousAction.sa_handler == SIG_IGN)
                continue;

            struct sigaction action {};
            action.sa_handler = onQuitSignal;
            sigemptyset (&action.sa_mask);
            // Once: a second signal, while the application takes its time
            // to quit, ends it at once as the user asked.
            action.sa_flags = (int) (SA_RESETHAND | SA_RESTART);
            installed[i] = sigaction (signals[i], &action, &previous[i]) == 0;
        }
    }

    ~QuitOnSignals()
    {
        for (size_t i = 0; i < std::size (signals); ++i)
            if (installed[i])
                sigaction (signals[i], &previous[i], nullptr);

        quitSignalPipe = -1;

        if (ends[0] >= 0)
        {
            LinuxEventLoop::unregisterFdCallback (ends[0]);
            close (ends[0]);
            close (ends[1]);
        }
    }

    static constexpr int signals[] { SIGTERM, SIGINT, SIGHUP };
    struct sigaction previous[std::size (signals)] {};
    bool installed[std::size (signals)] {};
    int ends[2] { -1, -1 };
};
#else
struct StandaloneFilterApplication::QuitOnSignals {};
#endif

StandaloneFilterApplication::StandaloneFilterApplication() = default;
StandaloneFilterApplication::~StandaloneFilterApplication() = default;

void StandaloneFilterApplication::setCommandLineProblems (const StringArray& problems)
{
    commandLineProblems() = problems;
}

// The name also goes to makeOptions and into the window title, so changing it affects more than
// what is displayed.
const String StandaloneFilterApplication::getApplicationName()      { return "Speaker_QuillamoreCabs"; }
const String StandaloneFilterApplication::getApplicationVersion()   { return CABSIM_PROJECT_VERSION; }
bool StandaloneFilterApplication::moreThanOneInstanceAllowed()      { return true; }

void StandaloneFilterApplication::initialise (const String& commandLineText)
{
    quitOnSignals = std::make_unique<QuitOnSignals>();

    const auto options = StandaloneSettings::makeOptions (getApplicationName());
    const auto settingsFile = options.getDefaultFile();
    const auto setAside = StandaloneSettings::setAsideIfNotSettings (settingsFile);

    // A file that is no settings file and could not be moved aside must not
    // reach the framework's reader (it may be one that makes it loop for
    // ever): this run goes without settings.
    if (setAside.outcome != StandaloneSettings::SetAside::Outcome::notMoved)
    {
        settings = std::make_unique<StandaloneSettings::SettingsFile> (settingsFile, options);
        settings->onFirstFailedWrite = [this] (const String& message)
        {
            if (mainWindow != nullptr)
                mainWindow->showMessage ("Settings not saved", message);
        };
    }

    const auto title = getApplicationName() + " v" + getApplicationVersion();

    mainWindow = std::make_unique<StandaloneFilterWindow> (title,
                                                           Colour::fromRGB (32, 32, 32),
                                                           settings.get(),
                                                           commandLineText);
    mainWindow->toFront (true);
    mainWindow->setVisible (true);

    if (setAside.outcome != StandaloneSettings::SetAside::Outcome::kept)
        mainWindow->showMessage ("Settings set aside", StandaloneSettings::setAsideMessage (settingsFile, setAside));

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

    // The window has stored its position, the audio setup and the state.
    if (settings != nullptr)
    {
        settings->onFirstFailedWrite = nullptr;
        settings->writeIfNeeded();
        settings = nullptr;
    }

    quitOnSignals = nullptr;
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
