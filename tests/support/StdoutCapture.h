#pragma once

#include <iostream>
#include <sstream>
#include <string>

#include "engine/DiagnosticLog.h"

namespace TestSupport
{
    /** Redirects std::cout into a string while it lives, for the tests that
        read the diagnostic log or keep it out of the test output.

        Only the stream buffer is swapped: the flags and precision someone set
        on std::cout stay as they are. Captures nest (each restores the one
        before it); std::cout is shared by the whole process, so open them on
        the thread that runs the test. The diagnostic log is written out
        before each read and each swap, so every entry queued before it is
        in the text. */
    class StdoutCapture
    {
    public:
        StdoutCapture() : previous (DiagnosticLog::redirect (captured.rdbuf())) {}
        ~StdoutCapture() { DiagnosticLog::redirect (previous); }

        /** Everything written since the capture began or was last cleared. */
        std::string text() const    { DiagnosticLog::flush(); return captured.str(); }

        /** The text so far; the capture is empty afterwards. */
        std::string take()
        {
            auto result = text();
            clear();
            return result;
        }

        void clear()                { DiagnosticLog::flush(); captured.str ({}); }

    private:
        std::ostringstream captured;
        std::streambuf* previous;

        StdoutCapture (const StdoutCapture&) = delete;
        StdoutCapture& operator= (const StdoutCapture&) = delete;
    };
}
