#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

/** A one-line progress bar redrawn in place ("\r") on a terminal, for long
    renders. It draws nothing when it is not enabled, so that standard error
    stays clean in pipes and log files, and wipes itself when done.
*/
class ProgressBar
{
public:
    ProgressBar (std::ostream& stream, bool enabled, const juce::String& label);
    ~ProgressBar();

    /** Redraws when the shown percentage or the label changes. */
    void update (juce::int64 done, juce::int64 total);
    void update (juce::int64 done, juce::int64 total, const juce::String& newLabel);

    /** Removes the bar from the line. */
    void finish();

    /** True when standard error is a terminal. */
    static bool standardErrorIsTerminal();

private:
    std::ostream& stream;
    bool enabled;
    juce::String label;
    int shownPercent = -1;
    int shownWidth = 0;   // the characters drawn, for finish() to wipe
};
