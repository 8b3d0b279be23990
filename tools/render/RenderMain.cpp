// Speaker_QuillamoreCabs-render: the cabinet processor on audio files, from
// the command line. Everything but the entry point lives in RenderTool.

#include <juce_events/juce_events.h>

#include "InterruptCleanup.h"
#include "ProgressBar.h"
#include "RenderTool.h"
#include "common/XmlText.h"

#include <cstring>
#include <iostream>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace
{
    /** The program's arguments as text, or false with a message. On Windows
        they are read from the wide command line: the narrow `argv` holds them
        in the console's code page, not UTF-8. */
    bool readArguments (int argc, char** argv, juce::StringArray& arguments)
    {
       #if JUCE_WINDOWS
        juce::ignoreUnused (argc, argv);
        int count = 0;
        auto** wide = CommandLineToArgvW (GetCommandLineW(), &count);

        if (wide == nullptr)
            return false;

        for (int i = 1; i < count; ++i)
            arguments.add (juce::String (wide[i]));

        LocalFree (wide);
        return true;
       #else
        for (int i = 1; i < argc; ++i)
        {
            // The framework's strings copy malformed or overlong UTF-8 past
            // their buffers (a file name in another encoding can hold it).
            if (! XmlText::isWellFormedUtf8 (argv[i], (int) std::strlen (argv[i])))
            {
                // Named with its other bytes as \xNN, so that the user sees
                // which file it is; the framework takes only UTF-8 names.
                std::string shown;

                for (const auto* c = argv[i]; *c != 0; ++c)
                {
                    const auto byte = (unsigned char) *c;
                    static const char hex[] = "0123456789abcdef";

                    if (byte >= 0x20 && byte < 0x7f)
                        shown += (char) byte;
                    else
                        shown += std::string ("\\x") + hex[byte >> 4] + hex[byte & 15];
                }

                std::cerr << "Speaker_QuillamoreCabs-render: argument " << i << " (" << shown
                          << ") is not UTF-8 text: give the file a UTF-8 name (convmv -f latin1 -t utf8"
                             " --notest FILE renames a Latin-1 one) or a link with one (ln -s)\n";
                return false;
            }

            arguments.add (juce::String::fromUTF8 (argv[i]));
        }

        return true;
       #endif
    }
}

int main (int argc, char** argv)
{
    // The processor needs the framework's message thread; no display is used.
    juce::ScopedJuceInitialiser_GUI framework;

    // Ctrl-C and SIGTERM remove the temporary file being written.
    InterruptCleanup::install();

    juce::StringArray arguments;

    if (! readArguments (argc, argv, arguments))
        return RenderTool::exitUsage;

    RenderTool tool (std::cout, std::cerr, ProgressBar::standardErrorIsTerminal());
    return tool.run (arguments);
}
