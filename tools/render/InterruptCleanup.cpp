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
    // Read by the handler: one fixed buffer per file being written, and a
    // flag per buffer that says whether it holds a whole path (cleared while
    // the path changes). A slot is claimed by one writer at a time.
    struct Slot
    {
       #if JUCE_WINDOWS
        wchar_t path[32768];
       #else
        char path[4096];
       #endif
        std::atomic<bool> hasPath { false };
        std::atomic<bool> claimed { false };
    };

    Slot slots[InterruptCleanup::maxFiles];
    std::atomic<bool> installed { false };
    std::atomic<bool> interruptedFlag { false };

   #if JUCE_WINDOWS
    bool anyPath() noexcept
    {
        for (auto& slot : slots)
            if (slot.hasPath.load())
                return true;

        return false;
    }
   #endif

    void removeFiles() noexcept
    {
        for (auto& slot : slots)
        {
            if (! slot.hasPath.load())
                continue;

           #if JUCE_WINDOWS
            DeleteFileW (slot.path);
           #else
            unlink (slot.path);
           #endif
        }
    }

   #if JUCE_WINDOWS
    BOOL WINAPI onConsoleEvent (DWORD)
    {
        interruptedFlag.store (true);

        // The program stops writing, closes the file and removes it.
        for (int waited = 0; anyPath() && waited < 3000; waited += 10)
            Sleep (10);

        removeFiles();
        return FALSE;   // the default handler ends the process
    }
   #else
    void onSignal (int signalNumber)
    {
        interruptedFlag.store (true);
        removeFiles();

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
        removeFiles();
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

    int setFile (int slotIndex, const juce::File& file)
    {
        if (slotIndex < 0)
        {
            for (int i = 0; i < maxFiles && slotIndex < 0; ++i)
                if (! slots[i].claimed.exchange (true))
                    slotIndex = i;

            if (slotIndex < 0)
                return -1;
        }

        auto& slot = slots[slotIndex];
        slot.hasPath.store (false);

        if (file == juce::File())
        {
            slot.claimed.store (false);
            return -1;
        }

        const auto name = file.getFullPathName();

       #if JUCE_WINDOWS
        const auto wide = name.toWideCharPointer();
        const auto length = std::wcslen (wide);

        if (length >= sizeof (slot.path) / sizeof (slot.path[0]))
            return slotIndex;

        std::memcpy (slot.path, wide, (length + 1) * sizeof (wchar_t));
       #else
        const auto utf8 = name.toRawUTF8();
        const auto length = std::strlen (utf8);

        if (length >= sizeof (slot.path))
            return slotIndex;

        std::memcpy (slot.path, utf8, length + 1);
       #endif

        slot.hasPath.store (true);
        return slotIndex;
    }
}
