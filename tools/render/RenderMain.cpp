// Speaker_QuillamoreCabs-render: the cabinet processor on audio files, from
// the command line. Everything but the entry point lives in RenderTool.

#include <juce_events/juce_events.h>

#include "InterruptCleanup.h"
#include "ProgressBar.h"
#include "RenderTool.h"
#include "processor/XmlText.h"

#include <cstring>
#include <iostream>

int main (int argc, char** argv)
{
    // The processor needs the framework's message thread; no display is used.
    juce::ScopedJuceInitialiser_GUI framework;

    // Ctrl-C and SIGTERM remove the temporary file being written.
    InterruptCleanup::install();

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
    {
        // The framework's strings copy malformed or overlong UTF-8 past
        // their buffers (a file name in another encoding can hold it).
        if (! XmlText::isWellFormedUtf8 (argv[i], (int) std::strlen (argv[i])))
        {
            std::cerr << "Speaker_QuillamoreCabs-render: argument " << i << " is not UTF-8 text\n";
            return RenderTool::exitUsage;
        }

        arguments.add (juce::String::fromUTF8 (argv[i]));
    }

    RenderTool tool (std::cout, std::cerr, ProgressBar::standardErrorIsTerminal());
    return tool.run (arguments);
}
