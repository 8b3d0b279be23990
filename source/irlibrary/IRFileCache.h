#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

#include "irlibrary/IRFileLoader.h"

/** The library files of one rate folder, read and normalised ahead of the
    audio thread, so that a block that serves a microphone change copies a
    buffer instead of opening and decoding a WAV file.

    fill() runs where the rate folder is chosen (prepareToPlay): it reads every
    file of the folder's 68 names with IRFileLoader's rules and keeps the
    result, a failure included, together with the file's stamp (size,
    modification time and status-change time as the framework reports them:
    st_ctime on Linux, the creation time on Windows).

    load() runs on the audio thread, in the block that serves a load request.
    It gives exactly what IRFileLoader::loadIRFile (folder + name) would give
    at that moment, log line included, and makes one cheap check of the file:
    it compares the file's stamp with the one taken when the file was read.
    An unchanged file is copied from memory; a changed, added or removed file
    is read again there and then (as every load did before), and the new
    result replaces the one held. A file rewritten with the same size within
    the same second as it was read keeps the same stamp where the file system
    reports whole seconds; the next fill() reads it anyway.

    The decoded files are shared by every cache of the process: a fill()
    that finds a file already decoded by another instance, from the same path
    with the same conversion and the same stamp, takes that buffer (read-only,
    shared) instead of reading the file again; so the second and every
    further instance in a host pays a few file-status checks, not the
    decoding, and holds no copy of its own. A file changed on disk is read
    anew (and from then on shared in its new form). The shared register is
    only touched by fill(), never by load(): a file that load() finds changed
    is read into this cache alone, so the audio thread takes no lock.

    What is held is bounded by a budget (defaultMaxBytesHeld); a file that would go beyond it is
    not kept and is read directly by every load, as are names outside the
    library and loads from a folder other than the filled one.

    Not thread-safe: like the engine that owns it, it is used by one thread at
    a time (fill from prepareToPlay, load from the audio callback, never both
    at once).
*/
class IRFileCache
{
public:
    /** Total sample bytes held at most by default: 64 MiB. The shipped
        library takes 1.9 MB (44.1 kHz), 2.1 MB (48 kHz) or 4.2 MB (96 kHz). */
    static constexpr juce::int64 defaultMaxBytesHeld = (juce::int64) 64 << 20;

    explicit IRFileCache (juce::int64 maxBytesHeld = defaultMaxBytesHeld) noexcept
        : maxBytes (maxBytesHeld) {}

    /** Forgets what was held and reads every library file name in
        `rateFolder` (a full path ending in a separator, as the engine composes
        it), converted to the device rate as `conversion` says. A folder that
        is not an absolute path holds nothing. Writes no log line; allocates
        and reads files. */
    void fill (const juce::String& rateFolder, const IRFileLoader::RateConversion& conversion = {});

    /** Puts the normalised IR of rateFolder + fileName into `destination`,
        or the placeholder after the "IR could not be loaded" line, exactly as
        IRFileLoader::loadIRFile (path, conversion) would. For a held name of
        the filled folder and conversion: one check of the file's stamp, and a
        read only when it changed. */
    void load (const juce::String& rateFolder, const juce::String& fileName, juce::AudioBuffer<float>& destination,
               const IRFileLoader::RateConversion& conversion = {});

    /** The folder of the last fill. */
    const juce::String& getRateFolder() const noexcept  { return folder; }

    /** Sample bytes held now. */
    juce::int64 getBytesHeld() const noexcept            { return bytesHeld; }

    /** How many files were read (decoded or attempted) since construction:
        by fill, and by loads of changed or unheld files. */
    int getNumFileReads() const noexcept                  { return numFileReads; }

private:
    struct Stamp
    {
        juce::int64 size = 0, modified = 0, changed = 0;

        bool operator== (const Stamp& other) const noexcept
        {
            return size == other.size && modified == other.modified && changed == other.changed;
        }

        bool operator!= (const Stamp& other) const noexcept  { return ! operator== (other); }
    };

    enum class State { held, unreadable, notHeld };

    struct Entry
    {
        juce::String fileName;
        juce::String path;        // folder + fileName: the string the log line shows
        juce::File file;
        Stamp stamp;
        State state = State::notHeld;
        std::shared_ptr<const juce::AudioBuffer<float>> ir;   // held: shared with other caches
    };

    static Stamp stampOf (const juce::File& file);
    static juce::int64 bytesOf (const juce::AudioBuffer<float>& ir) noexcept;
    static juce::int64 bytesOf (const std::shared_ptr<const juce::AudioBuffer<float>>& ir) noexcept;

    /** Reads the entry's file, takes its stamp before that, and keeps the
        result if it fits. A result too big to keep is left in `ir`. With
        `share`, a buffer that another cache decoded from the same file, as
        it is now, is taken instead of reading, and what is read is offered
        to the other caches (fill only: it takes the register's lock). */
    void read (Entry& entry, juce::AudioBuffer<float>& ir, bool share);
    /** Keeps `ir` in the entry if it fits the budget. */
    void keep (Entry& entry, std::shared_ptr<const juce::AudioBuffer<float>> ir);

    Entry* find (const juce::String& rateFolder, const juce::String& fileName,
                 const IRFileLoader::RateConversion& conversion) noexcept;

    const juce::int64 maxBytes;
    juce::String folder;
    IRFileLoader::RateConversion folderConversion;
    std::vector<Entry> entries;
    juce::int64 bytesHeld = 0;
    int numFileReads = 0;

    JUCE_DECLARE_NON_COPYABLE (IRFileCache)
};
