#pragma once

#include <juce_core/juce_core.h>

/** Reading a state file: a file that holds one state block (the bytes
    getStateInformation gives) and nothing else, as the application's "Save
    current state" and hosts write it. The application and the renderer both
    read state files here and decide for themselves what an outcome means to
    their user.

    Message thread (or any thread that may block on the disk); allocates.
*/
namespace StateFile
{
    /** No state block is near this size, in a file or in base 64 in the
        application's settings: a larger one is not read into memory. */
    inline constexpr juce::int64 largestStateSize = 64 * 1024 * 1024;

    enum class Outcome
    {
        read,           // bytes holds the whole file (empty for an empty file)
        missing,        // nothing at the path
        folder,         // a folder at the path
        cannotOpen,     // there, but it does not open (no read permission ...); error says why
        tooLarge,       // it opens, but is larger than largestStateSize; bytes is empty
        cannotRead      // it opened, but did not read back whole
    };

    struct Contents
    {
        Outcome outcome = Outcome::missing;
        juce::MemoryBlock bytes;
        juce::String error;   // the system's message for cannotOpen
    };

    /** Reads the whole file, at most largestStateSize bytes of it. */
    Contents read (const juce::File& file);
}
