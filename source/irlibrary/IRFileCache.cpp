#include "irlibrary/IRFileCache.h"

#include "irlibrary/IRFileLoader.h"
#include "irlibrary/IRSelection.h"

#include <map>

namespace
{
    /** The decoded files of the process, for every cache to share: keyed by
        path, conversion and the file's stamp when it was read, held weakly
        (a buffer lives as long as a cache holds it). */
    struct SharedDecodedFiles
    {
        juce::CriticalSection lock;
        std::map<juce::String, std::weak_ptr<const juce::AudioBuffer<float>>> buffers;

        static SharedDecodedFiles& get()
        {
            static SharedDecodedFiles shared;
            return shared;
        }

        static juce::String keyOf (const juce::String& path, const IRFileLoader::RateConversion& conversion,
                                   juce::int64 size, juce::int64 modified, juce::int64 changed)
        {
            return path + "\n" + juce::String (conversion.fromRate) + " " + juce::String (conversion.toRate)
                 + "\n" + juce::String (size) + " " + juce::String (modified) + " " + juce::String (changed);
        }

        std::shared_ptr<const juce::AudioBuffer<float>> find (const juce::String& key)
        {
            const juce::ScopedLock sl (lock);
            const auto it = buffers.find (key);
            return it != buffers.end() ? it->second.lock() : nullptr;
        }

        /** Offers a buffer; returns the one to use (another cache's, if it
            was quicker). Forgets buffers nobody holds any more. */
        std::shared_ptr<const juce::AudioBuffer<float>> offer (const juce::String& key,
                                                               std::shared_ptr<const juce::AudioBuffer<float>> ir)
        {
            const juce::ScopedLock sl (lock);

            for (auto it = buffers.begin(); it != buffers.end();)
                it = it->second.expired() ? buffers.erase (it) : std::next (it);

            auto& slot = buffers[key];

            if (auto existing = slot.lock())
                return existing;

            slot = ir;
            return ir;
        }
    };
}

void IRFileCache::fill (const juce::String& rateFolder, const IRFileLoader::RateConversion& conversion)
{
    // The old buffers go before the new ones are read, so that the two sets
    // never add up.
    entries.clear();
    bytesHeld = 0;
    folder = rateFolder;
    folderConversion = conversion;

    // The loader refuses such a path without touching the disk; there is
    // nothing to hold.
    if (rateFolder.isEmpty() || ! juce::File::isAbsolutePath (rateFolder))
        return;

    const auto names = IRSelection::libraryFileNames();
    entries.resize (names.size());

    for (size_t i = 0; i < names.size(); ++i)
    {
        auto& entry = entries[i];
        entry.fileName = names[i];
        entry.path = rateFolder + names[i];
        entry.file = juce::File (entry.path);

        juce::AudioBuffer<float> tooBigToKeep;
        read (entry, tooBigToKeep, true);
    }
}

void IRFileCache::load (const juce::String& rateFolder, const juce::String& fileName, juce::AudioBuffer<float>& destination,
                        const IRFileLoader::RateConversion& conversion)
{
    auto* entry = find (rateFolder, fileName, conversion);

    if (entry == nullptr)
    {
        ++numFileReads;
        destination = IRFileLoader::loadIRFile (rateFolder + fileName, conversion);
        return;
    }

    // The one file-system call of a load that finds its file unchanged.
    if (entry->state == State::notHeld || stampOf (entry->file) != entry->stamp)
    {
        juce::AudioBuffer<float> ir;
        read (*entry, ir, false);

        if (entry->state == State::notHeld)
        {
            destination = std::move (ir);
            return;
        }
    }

    if (entry->state == State::unreadable)
    {
        IRFileLoader::writeNotLoadedLine (entry->path);
        destination = IRFileLoader::makePlaceholder();
        return;
    }

    destination = *entry->ir;
}

IRFileCache::Stamp IRFileCache::stampOf (const juce::File& file)
{
    // A missing file gives 0 for all three.
    return { file.getSize(),
             file.getLastModificationTime().toMilliseconds(),
             file.getCreationTime().toMilliseconds() };
}

juce::int64 IRFileCache::bytesOf (const juce::AudioBuffer<float>& ir) noexcept
{
    return (juce::int64) ir.getNumChannels() * (juce::int64) ir.getNumSamples() * (juce::int64) sizeof (float);
}

juce::int64 IRFileCache::bytesOf (const std::shared_ptr<const juce::AudioBuffer<float>>& ir) noexcept
{
    return ir != nullptr ? bytesOf (*ir) : 0;
}

void IRFileCache::read (Entry& entry, juce::AudioBuffer<float>& ir, bool share)
{
    // Stamped before reading: a file that changes during the read shows a
    // new stamp at the next load.
    entry.stamp = stampOf (entry.file);

    bytesHeld -= bytesOf (entry.ir);
    entry.ir = nullptr;

    const auto key = share ? SharedDecodedFiles::keyOf (entry.path, folderConversion, entry.stamp.size,
                                                        entry.stamp.modified, entry.stamp.changed)
                           : juce::String();

    if (share)
    {
        if (auto decoded = SharedDecodedFiles::get().find (key))
        {
            keep (entry, decoded);

            if (entry.state == State::notHeld)
                ir = *decoded;

            return;
        }
    }

    ++numFileReads;

    if (! IRFileLoader::readNormalisedIR (entry.path, ir, folderConversion))
    {
        entry.state = State::unreadable;
        return;
    }

    if (bytesHeld + bytesOf (ir) > maxBytes)
    {
        entry.state = State::notHeld;
        return;
    }

    auto decoded = std::make_shared<const juce::AudioBuffer<float>> (std::move (ir));
    keep (entry, share ? SharedDecodedFiles::get().offer (key, std::move (decoded)) : std::move (decoded));
}

void IRFileCache::keep (Entry& entry, std::shared_ptr<const juce::AudioBuffer<float>> decoded)
{
    if (bytesHeld + bytesOf (decoded) > maxBytes)
    {
        entry.state = State::notHeld;
        return;
    }

    bytesHeld += bytesOf (decoded);
    entry.ir = std::move (decoded);
    entry.state = State::held;
}

IRFileCache::Entry* IRFileCache::find (const juce::String& rateFolder, const juce::String& fileName,
                                       const IRFileLoader::RateConversion& conversion) noexcept
{
    if (rateFolder != folder || conversion != folderConversion)
        return nullptr;

    for (auto& entry : entries)
        if (entry.fileName == fileName)
            return &entry;

    return nullptr;
}
