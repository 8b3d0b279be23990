#pragma once

#include <juce_core/juce_core.h>

/** Removes the file being written when the program is interrupted (Ctrl-C,
    SIGTERM or SIGHUP; on Windows the console's Ctrl-C, Ctrl-Break and close
    events), then lets the interruption end the program as it would have.
    One file at a time; the removal is all that runs on the interruption. */
namespace InterruptCleanup
{
    /** Installs the handlers (once; later calls do nothing). */
    void install();

    /** The file to remove on an interruption from now on; a default File
        for none. */
    void setFile (const juce::File& file);

    /** Sets the file for its lifetime, and none after. */
    struct Scope
    {
        explicit Scope (const juce::File& file)  { setFile (file); }
        ~Scope()                                 { setFile ({}); }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };
}
