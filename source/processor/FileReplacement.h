#pragma once

#include <juce_core/juce_core.h>

/** Replacing a file the way a user expects of a program that saves over one:
    the new content goes to a hidden temporary file beside the target and
    takes its place by a rename, so that a failed write never leaves half a
    file. A rename needs only the folder's write permission, so on its own
    it would replace a write-protected file, make a private file
    world-readable and hand it to the process's own group: here the target's
    write protection is honoured, and the replacement keeps the target's
    mode (and its owner and group, where the process may set them).

    The renderer and the application replace files here; the renderer also
    asks refersToSameFile whether an output is one of the files it reads.

    Any thread that may block on the disk.
*/
namespace FileReplacement
{
    /** Whether a file may be replaced by this process: ok when nothing is at
        the path, or a file that the process may write (as open for writing
        would decide: on POSIX its mode for this user, and root may write any;
        on Windows its read-only attribute). Otherwise a reason that follows
        "cannot write FILE: ", such as "it is write-protected".
        `replaceWriteProtected` lets a write-protected file be replaced (as
        `cp -f` does); a folder is never replaceable. */
    juce::Result checkReplaceable (const juce::File& target, bool replaceWriteProtected = false);

    /** Gives `temporary` (a file this process made) the target's mode, and
        its owner and group where the process may; a group that cannot be
        kept gets none of the group permissions, so that the process's own
        group gains nothing the target gave another group. Nothing to do when
        the target does not exist. Call it before the content is written, so
        that a private file's content never lies readable by others. */
    juce::Result keepAttributes (const juce::File& target, const juce::File& temporary);

    /** Moves `temporary` into the target's place after checkReplaceable and
        keepAttributes, so that the target keeps its attributes. On failure
        the target is left as it was and the reason is given ("it is
        write-protected", "it cannot replace what is there"). */
    juce::Result replaceWithTemporary (const juce::File& temporary, const juce::File& target,
                                       bool replaceWriteProtected = false);

    /** Replaces the whole content of `target` with the bytes, through a
        hidden temporary file beside it: every byte is written and flushed
        before the rename. An empty block is refused. On failure the target
        is left as it was and the reason is given. */
    juce::Result replaceWithData (const juce::File& target, const void* data, size_t size,
                                  bool replaceWriteProtected = false);

    /** Writes every byte to a stream opened unbuffered (bufferSize 0) and
        flushes it to the disk. On failure the reason follows "cannot write
        FILE: ": "the write failed (the disk may be full): " and the
        system's reason, also when the disk fills up within a write. */
    juce::Result writeAll (juce::FileOutputStream& out, const void* data, size_t size);

    /** True when the two paths name one file: the same path, or (both
        existing) one file reached through links, hard links or other
        spellings of a path ("./", "..", case on Windows). */
    bool refersToSameFile (const juce::File& a, const juce::File& b);

    /** Removes the hidden temporary files that a run ended without a chance
        to clean up (SIGKILL, a power cut) left for the target, and gives
        them. Only a file that is surely such a leftover goes: named as
        juce::TemporaryFile names one for this target (".NAME_tempHEX.EXT"),
        a regular file of this user's, last changed before this process
        started, starting as the files these programs write do (or empty),
        and open in no process (on Linux as /proc shows; on Windows an open
        file cannot be deleted). Elsewhere nothing is removed. */
    juce::Array<juce::File> removeStaleTemporaries (const juce::File& target);

    /** The index in `files` of the first one that refersToSameFile `file`,
        or -1. */
    int indexOfSameFile (const juce::File& file, const juce::Array<juce::File>& files);
}
