#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace TestSupport
{
    /** Redirects std::cout into a string while it lives, for the tests that
        read the diagnostic log or keep it out of the test output.

        Only the stream buffer is swapped: the flags and precision someone set
        on std::cout stay as they are. Captures nest (each restores the one
        before it); std::cout is shared by the whole process, so open them on
        the thread that runs the test. */
    class StdoutCapture
    {
    public:
        StdoutCapture() : previous (std::cout.rdbuf (captured.rdbuf())) {}
        ~StdoutCapture() { std::cout.rdbuf (previous); }

        /** Everything written since the capture began or was last cleared. */
        std::string text() const    { return captured.str(); }

        /** The text so far; the capture is empty afterwards. */
        std::string take()
        {
            auto result = captured.str();
            clear();
            return result;
        }

        void clear()                { captured.str ({}); }

    private:
        std::ostringstream captured;
        std::streambuf* previous;

        StdoutCapture (const StdoutCapture&) = delete;
        StdoutCapture& operator= (const StdoutCapture&) = delete;
    };
}
