/*
 * Draws a text bar by rewriting one stream line after a carriage return, and remembers the
 * percentage, label and width shown, so that an update that would look the same writes nothing and
 * finish() can blank what stands there. The destructor calls finish() too, so the stream must
 * outlive the bar.
 */
#include "ProgressBar.h"

#include <cstdio>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
    constexpr int barWidth = 30;
}

ProgressBar::ProgressBar (std::ostream& s, bool isEnabled, const juce::String& text)
    : stream (s), enabled (isEnabled), label (text)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update (juce::int64 done, juce::int64 total)
{
    update (done, total, label);
}

void ProgressBar::update (juce::int64 done, juce::int64 total, const juce::String& newLabel)
{
    if (! enabled || total <= 0)
        return;

    // Integer division rounds down, so 100 appears only once done reaches total: 199 of 200 shows
    // 99.
    const auto percent = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, done * 100 / total);

    if (percent == shownPercent && newLabel == label)
        return;

    // A shorter label than the one shown leaves no characters of it behind.
    const auto padding = juce::jmax (0, label.length() - newLabel.length());
    shownPercent = percent;
    label = newLabel;
    const auto filled = percent * barWidth / 100;

    stream << "\r[" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (".", barWidth - filled)
           << "] " << juce::String (percent).paddedLeft (' ', 3) << "%  " << label
           << juce::String::repeatedString (" ", padding) << std::flush;
    // The 9 counts the brackets, spaces, padded percentage and % sign around the bar. The widest
    // line is kept.
    shownWidth = juce::jmax (shownWidth, barWidth + 9 + label.length());
}

void ProgressBar::finish()
{
    if (! enabled || shownPercent < 0)
        return;

    stream << "\r" << juce::String::repeatedString (" ", shownWidth) << "\r" << std::flush;
    shownPercent = -1;
    shownWidth = 0;
}

bool ProgressBar::standardErrorIsTerminal()
{
   #if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
   #else
    return isatty (fileno (stderr)) != 0;
   #endif
}
