#include "irlibrary/IRFileCache.h"

#include "irlibrary/IRFileLoader.h"
#include "irlibrary/IRSelection.h"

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
        read (entry, tooBigToKeep);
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
        read (*entry, ir);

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

    destination = entry->ir;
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

void IRFileCache::read (Entry& entry, juce::AudioBuffer<float>& ir)
{
    // Stamped before reading: a file that changes during the read shows a
    // new stamp at the next load.
    entry.stamp = stampOf (entry.file);
    ++numFileReads;

    bytesHeld -= bytesOf (entry.ir);
    entry.ir = juce::AudioBuffer<float>();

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

    bytesHeld += bytesOf (ir);
    entry.ir = std::move (ir);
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
