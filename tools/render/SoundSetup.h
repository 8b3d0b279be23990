#pragma once

#include "OfflineRenderer.h"
#include "RenderCommandLine.h"

/** From a request's sound options and a state to the setup that gives a
    fresh processor its sound: what the renderer's --state and the Python
    module's state argument share, with the renderer's messages.

    The state (or the factory sound of --sound) applies between the
    options that come before it and those after it; a state that does not decode as a saved one is refused whole,
    as is an own IR file that cannot be used, before any processor is made.
*/
namespace SoundSetup
{
    /** What went wrong, and whose mistake it is. */
    enum class Problem
    {
        none,
        unreadableFile,    // the state file or an own IR file cannot be read, or an own IR file used
        badState,          // the state (bytes or a file) does not decode as a whole saved state
        badChoice          // the options name what the library does not offer
    };

    struct Outcome
    {
        Problem problem = Problem::none;
        juce::String message;   // one line, naming the file or the choice

        bool ok() const noexcept   { return problem == Problem::none; }
    };

    /** Reads the request's --state file (a relative path is read against the
        working folder) into `state`; nothing to do without one. */
    Outcome readStateFile (const RenderRequest& request, juce::MemoryBlock& state);

    /** Checks that `state` (empty: none) decodes as a whole saved state;
        `what` names it in the message ("the state file /x/y.state"). */
    Outcome checkState (const juce::MemoryBlock& state, const juce::String& what);

    /** Refuses a state together with a factory sound (--sound); checks the
        own IR files, then makes the setup that applies the
        request's options and `state` in command-line order, and tries it on
        a processor of its own. */
    Outcome make (const RenderRequest& request, const juce::MemoryBlock& state, OfflineRenderer::SoundSetup& setup);
}
