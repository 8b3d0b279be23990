// Speaker_QuillamoreCabs-render: the cabinet processor on audio files, from
// the command line. Everything but the entry point lives in RenderTool.

#include <juce_events/juce_events.h>

#include "InterruptCleanup.h"
#include "ProgressBar.h"
#include "RenderTool.h"

#include <iostream>

int main (int argc, char** argv)
{
    // The processor needs the framework's message thread; no display is used.
    juce::ScopedJuceInitialiser_GUI framework;

    // Ctrl-C and SIGTERM remove the temporary file being written.
    InterruptCleanup::install();

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    RenderTool tool (std::cout, std::cerr, ProgressBar::standardErrorIsTerminal());
    return tool.run (arguments);
}
