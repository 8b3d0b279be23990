#pragma once

#include <juce_core/juce_core.h>

/** Removes the file being written when the program is ended from outside
    or by a fault (on POSIX every signal whose default action ends the
    program: Ctrl-C, SIGTERM, SIGHUP, a closed pipe, a file-size or CPU
    limit, a crash's SIGSEGV or SIGABRT ...; on Windows the console's Ctrl-C,
    Ctrl-Break and close events) or by std::exit, then lets the program end
    as it would have.

    On POSIX the signal handler removes the file (an open file can be
    removed) and ends the program with the signal. On Windows an open file
    cannot be removed: the console's handler, on a thread of its own, raises
    interrupted() and waits up to 3 s for the program to stop writing and
    remove its file (the file is set to none once it is gone), then removes
    it itself if it is still named, and lets the console end the program.

    Up to maxFiles files at a time, one per thread writing. */
namespace InterruptCleanup
{
    /** Files that may be named at once. */
    constexpr int maxFiles = 128;

    /** Installs the handlers (once; later calls do nothing). */
    void install();

    /** True once an interruption has come (Windows; on POSIX the program
        has ended by then). Long work polls it and stops. */
    bool interrupted() noexcept;

    /** Names the file to remove on an interruption in slot `slot` (-1: a free
        one is claimed) and returns the slot, or -1 when none is free or
        `file` is a default File, which frees the slot. Any thread. */
    int setFile (int slot, const juce::File& file);

    /** Names the file for its lifetime, and frees its slot after. */
    struct Scope
    {
        explicit Scope (const juce::File& file) : slot (setFile (-1, file)) {}
        ~Scope()                                 { if (slot >= 0) setFile (slot, {}); }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        int slot;
    };
}
