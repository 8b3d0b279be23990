#include "InterruptCleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <cwchar>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <unistd.h>
#endif

namespace
{
    // Read by the handler: a fixed buffer, and a flag that says whether it
    // holds a whole path (cleared while the path changes).
   #if JUCE_WINDOWS
    wchar_t path[32768];
   #else
    char path[4096];
   #endif
    std::atomic<bool> hasPath { false };
    std::atomic<bool> installed { false };
    std::atomic<bool> interruptedFlag { false };

    void removeFile() noexcept
    {
        if (! hasPath.load())
            return;

       #if JUCE_WINDOWS
        DeleteFileW (path);
       #else
        unlink (path);
       #endif
    }

   #if JUCE_WINDOWS
    BOOL WINAPI onConsoleEvent (DWORD)
    {
        interruptedFlag.store (true);

        // The program stops writing, closes the file and removes it.
        for (int waited = 0; hasPath.load() && waited < 3000; waited += 10)
            Sleep (10);

        removeFile();
        return FALSE;   // the default handler ends the process
    }
   #else
    void onSignal (int signalNumber)
    {
        interruptedFlag.store (true);
        removeFile();

        // The default action, as if no handler had been there.
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }
   #endif
}

namespace InterruptCleanup
{
    void install()
    {
        if (installed.exchange (true))
            return;

       #if JUCE_WINDOWS
        SetConsoleCtrlHandler (onConsoleEvent, TRUE);
       #else
        for (auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        {
            // A signal the program was started to ignore stays ignored.
            struct sigaction previous {};

            if (sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;

            struct sigaction action {};
            action.sa_handler = onSignal;
            sigemptyset (&action.sa_mask);
            sigaction (signalNumber, &action, nullptr);
        }
       #endif
    }

    bool interrupted() noexcept
    {
        return interruptedFlag.load();
    }

    void setFile (const juce::File& file)
    {
        hasPath.store (false);

        if (file == juce::File())
            return;

        const auto name = file.getFullPathName();

       #if JUCE_WINDOWS
        const auto wide = name.toWideCharPointer();
        const auto length = std::wcslen (wide);

        if (length >= sizeof (path) / sizeof (path[0]))
            return;

        std::memcpy (path, wide, (length + 1) * sizeof (wchar_t));
       #else
        const auto utf8 = name.toRawUTF8();
        const auto length = std::strlen (utf8);

        if (length >= sizeof (path))
            return;

        std::memcpy (path, utf8, length + 1);
       #endif

        hasPath.store (true);
    }
}
