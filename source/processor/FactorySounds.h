#pragma once

#include "processor/SoundHistory.h"

/** The sounds to start from that ship with the program: each a choice of the
    library's recordings and tone settings, named for what it is. They are
    the plug-ins' programs and the entries of the editor's sound menu.
    Message thread or any; no state. */
namespace FactorySounds
{
    int count() noexcept;

    /** The i-th sound's name (0 <= i < count()); empty otherwise. */
    const char* name (int i) noexcept;

    /** The index of the sound of that name (letter case ignored), or -1. */
    int find (const juce::String& name);

    /** The i-th sound: every sound row at its default, then the sound's own
        settings, each switch of a one-of-several group turning the group's
        others off. No own IR file. */
    Sound make (int i);

    /** The folder the sounds ship in, as state files (what a processor
        saves with the sound loaded), beside the IR library: the build writes
        it next to every executable and into each plug-in bundle. */
    inline constexpr const char* folderName = "Sounds_QuillamoreCabs";

    /** The i-th sound's file in that folder: its name and ".state". */
    juce::String fileName (int i);

    /** The shipped folder beside the running module (ModuleLocation). */
    juce::File shippedFolder();
}
