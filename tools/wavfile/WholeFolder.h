#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Writes a folder the build generates as a whole: into "<folder>.partial",
    then renamed into place (the old folder set aside as "<folder>.previous"
    until the new one is in), so a failed run never leaves half a folder.
    `fill` writes the partial folder's contents and returns false, having
    said why, when it cannot; `fail` is told of every other failure. */
bool writeWholeFolder (const juce::File& target,
                       const std::function<bool (const juce::File& partial)>& fill,
                       const std::function<void (const juce::String& message)>& fail);
