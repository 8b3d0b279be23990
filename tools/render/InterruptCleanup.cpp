#include "InterruptCleanup.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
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

        // The default action, as if no handler had been there: delivered
        // when the handler returns (a fault's instruction faults again).
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }

    // Every signal whose default action ends the program: asked to stop
    // (Ctrl-C, Ctrl-\, kill, a closed terminal), a limit reached (CPU time,
    // file size), a write to a closed pipe, a timer or a user signal nobody
    // handles, and the faults of a crash (which keep their core dump).
    constexpr int endingSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                                      SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                      SIGABRT, SIGSYS, SIGTRAP };

    // A stack overflow leaves no stack for the handler: it runs on this.
    alignas (16) char alternateStack[1 << 16];
   #endif

    // std::exit (from the framework or a library) runs no destructors.
    void removeAtExit()
    {
        removeFile();
    }
}

namespace InterruptCleanup
{
    void install()
    {
        if (installed.exchange (true))
            return;

        std::atexit (removeAtExit);

       #if JUCE_WINDOWS
        SetConsoleCtrlHandler (onConsoleEvent, TRUE);
       #else
        stack_t stack {};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof (alternateStack);
        sigaltstack (&stack, nullptr);

        for (auto signalNumber : endingSignals)
        {
            // A signal the program was started to ignore stays ignored.
            struct sigaction previous {};

            if (sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;

            struct sigaction action {};
            action.sa_handler = onSignal;
            action.sa_flags = SA_ONSTACK;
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
