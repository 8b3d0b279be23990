/*
 * Holds IRFileCache to two promises: a load through it gives the same bits and the same log text
 * as IRFileLoader::loadIRFile on the same path, and it reads a file only when it has to. Most
 * tests fill a cache from a rate folder, change something on disk, then compare loadThroughCache
 * with loadDirectly and check getNumFileReads. Direct loads do not pass through the cache and so
 * leave its count alone. Decoded files are shared between the caches of a process, which the last
 * test covers.
 */
#include "irlibrary/IRFileCache.h"
#include "irlibrary/IRFileLoader.h"
#include "irlibrary/IRSelection.h"

#include "IRTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using namespace IRTestSupport;
using TestSupport::StdoutCapture;

namespace
{
    /** Same channel count, length and bytes in every sample. */
    ::testing::AssertionResult sameBits (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
    {
        // Has to come first: the byte comparison below takes its length from the expected buffer
        // and would run past a shorter actual one.
        if (actual.getNumChannels() != expected.getNumChannels() || actual.getNumSamples() != expected.getNumSamples())
            return ::testing::AssertionFailure() << actual.getNumChannels() << " x " << actual.getNumSamples() << " against "
                                                 << expected.getNumChannels() << " x " << expected.getNumSamples();

        // Bytes are compared, not floats, because == would take 0.0 and -0.0 as equal and a NaN as
        // different from itself.
        for (int channel = 0; channel < expected.getNumChannels(); ++channel)
            if (std::memcmp (actual.getReadPointer (channel), expected.getReadPointer (channel),
                             sizeof (float) * (size_t) expected.getNumSamples()) != 0)
                return ::testing::AssertionFailure() << "channel " << channel << " differs";

        return ::testing::AssertionSuccess();
    }

    struct Loaded
    {
        juce::AudioBuffer<float> ir;
        std::string log;
    };

    // The capture starts just before the load and is read before it ends, so the log holds what
    // this one load printed. The buffer passed in is empty, unlike the reused one in the shipped
    // library's test.
    Loaded loadThroughCache (IRFileCache& cache, const juce::String& folder, const juce::String& name)
    {
        StdoutCapture capture;
        Loaded result;
        cache.load (folder, name, result.ir);
        result.log = capture.text();
        return result;
    }

    // The reference for each comparison: it decodes the file as it is on disk at this moment, so
    // it must be called after a change to the file, not before.
    Loaded loadDirectly (const juce::String& path)
    {
        StdoutCapture capture;
        Loaded result;
        result.ir = IRFileLoader::loadIRFile (path);
        result.log = capture.text();
        return result;
    }

    /** The rate folder as the engine composes it: full path and a "/". */
    juce::String rateFolderOf (const juce::File& folder)
    {
        // The separator is part of the folder because folder and name are simply joined, both here
        // in the tests and in the logged path.
        return folder.getFullPathName() + "/";
    }

    /** Every file of the catalogue, which the selection can name. */
    const int numLibraryFiles = IRCatalogue::numFiles();
}

TEST (IRFileCache, TheShippedLibraryComesOutAsADirectLoadGivesIt)
{
    const auto library = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                             .getParentDirectory().getChildFile ("IRs_QuillamoreCabs");
    // An assertion, not an expectation, since without the library beside the test executable the
    // rest has nothing to compare.
    ASSERT_TRUE (library.isDirectory()) << library.getFullPathName();

    const auto names = IRSelection::libraryFileNames();
    ASSERT_EQ ((int) names.size(), numLibraryFiles);

    // Rate folder and samples per file. All three lengths last 0.16 seconds: 7056 / 44100 = 7680 /
    // 48000 = 15360 / 96000.
    const std::pair<const char*, int> rates[] { { "44100", 7056 }, { "48000", 7680 }, { "96000", 15360 } };

    for (auto [rate, length] : rates)
    {
        SCOPED_TRACE (rate);
        const auto folder = rateFolderOf (library.getChildFile (rate));

        IRFileCache cache;
        cache.fill (folder);
        EXPECT_EQ (cache.getNumFileReads(), numLibraryFiles);
        // Four bytes per float sample and one channel per file; at 48000 that makes 7680 * 4 =
        // 30720 bytes for each file.
        EXPECT_EQ (cache.getBytesHeld(), (juce::int64) numLibraryFiles * length * 4);

        // A second load of the same name, into a buffer that already holds
        // another IR, too.
        juce::AudioBuffer<float> reused;

        // The second pass would show a held IR that an earlier load had altered, for instance by
        // scaling it in place.
        for (int pass = 0; pass < 2; ++pass)
            for (auto& name : names)
            {
                const auto direct = loadDirectly (folder + name);
                cache.load (folder, name, reused);
                ASSERT_TRUE (sameBits (reused, direct.ir)) << name;
                ASSERT_EQ (direct.log, "") << name;
            }

        // Unchanged files are never read again.
        EXPECT_EQ (cache.getNumFileReads(), numLibraryFiles);
    }
}

TEST (IRFileCache, AwkwardAndUnreadableFilesComeOutAsADirectLoadGivesThem)
{
    TempFolder temp;
    const auto folder = rateFolderOf (temp.folder);
    const auto names = IRSelection::libraryFileNames();

    // The first six files can be decoded and the rest cannot, an order that the check on i >= 6
    // below depends on. A single NaN sample is enough to put a file among the unreadable ones.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    writeFloatWav (temp[names[0]], { { 0.5f, -0.25f, 0.125f } });
    writeFloatWav (temp[names[1]], { { 0.2f, 0.1f }, { -3.0f, 7.0f }, { 1e-3f, 0.0f } });
    // The integer files hold both ends of their range, -128 and 127 for 8 bits, -8388608 and
    // 8388607 for 24 bits, where a conversion to float is most likely to slip.
    writeIntWav (temp[names[2]], 8, { { -128, 127, 0, 5 } });
    writeIntWav (temp[names[3]], 24, { { 8388607, -8388608, 1 } });
    writeFloatWav (temp[names[4]], { { 0.0f, 0.0f, 0.0f } });          // silent: scaled by 1/100
    writeFloatWav (temp[names[5]], { { 1e-5f, -2e-5f } });             // below the silent threshold
    writeFloatWav (temp[names[6]], { { 0.5f, nan } });
    temp[names[7]].replaceWithText ("not a WAV file at all");
    temp[names[8]].createDirectory();                                  // a folder under a file's name
    // names[9] onwards: missing

    IRFileCache cache;
    cache.fill (folder);

    // Twelve names take in the nine prepared above and three missing ones, 9 to 11.
    for (size_t i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (names[i].toStdString());
        const auto direct = loadDirectly (folder + names[i]);
        const auto cached = loadThroughCache (cache, folder, names[i]);

        EXPECT_TRUE (sameBits (cached.ir, direct.ir));
        EXPECT_EQ (cached.log, direct.log);
        EXPECT_EQ (isPlaceholder (cached.ir), i >= 6);
    }

    // The unreadable ones log at every load, without being read again.
    const auto again = loadThroughCache (cache, folder, names[7]);
    EXPECT_EQ (again.log, "\nIR could not be loaded: " + (folder + names[7]).toStdString() + "\n");
    // The fill counts one read per catalogue name, even where the file is missing or unreadable,
    // and the thirteen loads since then have added none.
    EXPECT_EQ (cache.getNumFileReads(), numLibraryFiles);
}

TEST (IRFileCache, AChangedFileIsReadAgainAtItsNextLoad)
{
    // One way for a file to change between the fill and the next load. presentAtFill decides
    // whether the file exists when the cache is filled, and givesPlaceholder tells whether the
    // load after the change must fail.
    struct Case
    {
        const char* what;
        bool presentAtFill;
        std::function<void (const juce::File& file)> change;
        bool givesPlaceholder;
    };

    const Case cases[] {
        { "replaced by a longer file", true,
          [] (const juce::File& f) { writeFloatWav (f, { { 0.25f, 0.0f, 0.5f, 0.25f } }); }, false },
        { "same size, written later", true,
          [] (const juce::File& f)
          {
              // Two samples before and after, so the size cannot give the change away. Moving the
              // time ten seconds on makes the stamp differ even where the file system keeps coarse
              // times.
              const auto before = f.getLastModificationTime();
              writeFloatWav (f, { { 0.75f, -0.25f } });
              f.setLastModificationTime (before + juce::RelativeTime::seconds (10));
          }, false },
        { "added after the fill", false,
          [] (const juce::File& f) { writeFloatWav (f, { { 0.3f, 0.1f } }); }, false },
        { "removed", true,
          [] (const juce::File& f) { f.deleteFile(); }, true },
        { "rate folder renamed", true,
          [] (const juce::File& f) { f.getParentDirectory().moveFileTo (f.getParentDirectory().getSiblingFile ("moved")); }, true },
        { "replaced by a file that cannot be read", true,
          [] (const juce::File& f) { f.replaceWithText ("RIFF"); }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own folder and cache, since some of the changes remove the file or
        // move the whole rate folder.
        TempFolder temp;
        const auto rate = temp["48000"];
        rate.createDirectory();
        const auto folder = rateFolderOf (rate);
        const juce::String name ("013d-MD421-V30-4x12.wav");
        const auto file = rate.getChildFile (name);

        if (c.presentAtFill)
            writeFloatWav (file, { { 1.0f, 1.0f } });

        IRFileCache cache;
        cache.fill (folder);
        const auto before = loadThroughCache (cache, folder, name);
        EXPECT_EQ (isPlaceholder (before.ir), ! c.presentAtFill);
        // Includes the load just made: a file that was missing at the fill is not tried again
        // while it stays missing.
        ASSERT_EQ (cache.getNumFileReads(), numLibraryFiles);

        c.change (file);

        const auto direct = loadDirectly (folder + name);
        const auto after = loadThroughCache (cache, folder, name);
        EXPECT_TRUE (sameBits (after.ir, direct.ir));
        EXPECT_EQ (after.log, direct.log);
        EXPECT_EQ (isPlaceholder (after.ir), c.givesPlaceholder);
        // Makes sure the change is one that shows; otherwise a cache that kept the old IR could
        // pass the comparisons above. For example, { 1, 1 } scales to 0.5 and 0.5, while { 0.75,
        // -0.25 } stays as it is.
        EXPECT_FALSE (sameBits (after.ir, before.ir));
        // Exactly one further read in each case, also where the file is gone: the failed attempt
        // counts, and its result is held like an IR.
        EXPECT_EQ (cache.getNumFileReads(), numLibraryFiles + 1);

        // What was read is held from then on.
        const auto next = loadThroughCache (cache, folder, name);
        EXPECT_TRUE (sameBits (next.ir, direct.ir));
        EXPECT_EQ (next.log, direct.log);
        EXPECT_EQ (cache.getNumFileReads(), numLibraryFiles + 1);
    }
}

TEST (IRFileCache, EachFillReadsTheFolderAfresh)
{
    TempFolder temp;
    const auto folder = rateFolderOf (temp.folder);
    const juce::String name ("001a-SM57-V30-4x12.wav");
    writeFloatWav (temp[name], { { 1.0f, 1.0f } });

    IRFileCache cache;
    cache.fill (folder);

    // Same size and stamp as far as the file system tells: only a fill
    // is sure to see it.
    const auto stamp = temp[name].getLastModificationTime();
    writeFloatWav (temp[name], { { 1.0f, 3.0f } });
    // Puts the old time back after the rewrite. With two samples in both versions, size and time
    // now match what the first fill saw.
    temp[name].setLastModificationTime (stamp);

    cache.fill (folder);
    const auto loaded = loadThroughCache (cache, folder, name);
    EXPECT_TRUE (sameBits (loaded.ir, loadDirectly (folder + name).ir));
    // 3 / (1 + 3) = 0.75, whereas the old content { 1, 1 } would give 0.5.
    EXPECT_EQ (loaded.ir.getSample (0, 1), 0.75f);
    // Filling the same cache again reads every name again, unlike filling another cache from an
    // unchanged folder, which reads nothing.
    EXPECT_EQ (cache.getNumFileReads(), 2 * numLibraryFiles);
}

TEST (IRFileCache, OtherNamesOtherFoldersAndFilesBeyondTheBudgetAreReadAtEachLoad)
{
    TempFolder temp;
    const auto folder = rateFolderOf (temp["filled"]);
    const auto other = rateFolderOf (temp["other"]);
    const auto names = IRSelection::libraryFileNames();

    // A budget of 100 bytes: the 10-sample file fits, the 30-sample one does
    // not, and the 20-sample one would take the total beyond it.
    writeFloatWav (temp["filled"].getChildFile (names[0]), { std::vector<float> (10, 0.1f) });
    writeFloatWav (temp["filled"].getChildFile (names[1]), { std::vector<float> (30, 0.1f) });
    writeFloatWav (temp["filled"].getChildFile (names[2]), { std::vector<float> (20, 0.1f) });
    writeFloatWav (temp["filled"].getChildFile ("a-SM57-V30-4x12.wav"), { { 0.5f } });   // no position number
    // Two samples against the ten of the file with this name in the filled folder, so a cache that
    // looked at the name alone would be caught.
    writeFloatWav (temp["other"].getChildFile (names[0]), { { 0.25f, 0.25f } });

    IRFileCache cache (100);
    cache.fill (folder);
    // Only the first file is held: 10 * 4 = 40 bytes. The second needs 120 by itself, and the
    // third would bring the total to 40 + 80 = 120, both above 100.
    EXPECT_EQ (cache.getBytesHeld(), 40);

    // reads is the number of file reads expected from each single load, not from the two loads
    // together.
    struct Case { const char* what; juce::String folder, name; int reads; };
    const Case cases[] {
        { "held",                     folder, names[0],              0 },
        { "too big",                  folder, names[1],              1 },
        { "beyond the budget",        folder, names[2],              1 },
        { "name outside the library", folder, "a-SM57-V30-4x12.wav", 1 },
        { "missing, outside",         folder, "a-SM57-G12T75-4x12.wav", 1 },
        { "another folder",           other,  names[0],              1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Loading twice shows that a file outside the cache is not taken in by its first load: the
        // second one costs a read again. A missing file outside the library costs one each time
        // too.
        for (int load = 0; load < 2; ++load)
        {
            const auto readsBefore = cache.getNumFileReads();
            const auto direct = loadDirectly (c.folder + c.name);
            const auto cached = loadThroughCache (cache, c.folder, c.name);
            EXPECT_TRUE (sameBits (cached.ir, direct.ir));
            EXPECT_EQ (cached.log, direct.log);
            EXPECT_EQ (cache.getNumFileReads() - readsBefore, c.reads);
        }
    }

    // A held file replaced by one too big to keep gives up its place.
    writeFloatWav (temp["filled"].getChildFile (names[0]), { std::vector<float> (30, 0.2f) });
    const auto replaced = loadThroughCache (cache, folder, names[0]);
    EXPECT_EQ (replaced.ir.getNumSamples(), 30);
    EXPECT_EQ (cache.getBytesHeld(), 0);
}

TEST (IRFileCache, AFolderThatIsNotAFullPathHoldsNothing)
{
    // Such a path would depend on the working directory, so the fill does not try a single file,
    // and a load ends in the placeholder and the usual message with folder and name joined.
    for (const juce::String relative : { "", "IRs_QuillamoreCabs/48000/" })
    {
        SCOPED_TRACE (relative.toStdString());
        IRFileCache cache;
        cache.fill (relative);
        EXPECT_EQ (cache.getNumFileReads(), 0);

        const auto loaded = loadThroughCache (cache, relative, "001a-SM57-V30-4x12.wav");
        EXPECT_TRUE (isPlaceholder (loaded.ir));
        EXPECT_EQ (loaded.log, "\nIR could not be loaded: " + relative.toStdString() + "001a-SM57-V30-4x12.wav\n");
    }
}

// Caches of one process share what they decoded: a second cache filled from
// the same folder reads no file and gives the same IRs; a file changed on
// disk between the fills is read again (only that one), by the second cache,
// while the first keeps what it read until its next load sees the change.
TEST (IRFileCache, CachesShareTheDecodedFolderAndReadOnlyWhatChanged)
{
    TempFolder temp;
    const auto rate = temp["48000"];
    rate.createDirectory();
    const auto folder = rateFolderOf (rate);
    const auto names = IRSelection::libraryFileNames();

    // The middle sample runs through 0, 0.25 and 0.5, so files next to each other in the list
    // differ and a mix-up between neighbours shows.
    for (size_t i = 0; i < names.size(); ++i)
        writeFloatWav (rate.getChildFile (names[i]), { { 0.5f, 0.25f * (float) (i % 3), 0.125f } });

    IRFileCache first;
    first.fill (folder);
    EXPECT_EQ (first.getNumFileReads(), numLibraryFiles);

    IRFileCache second;
    second.fill (folder);
    EXPECT_EQ (second.getNumFileReads(), 0);
    // The bytes count in full for each cache, although the second one took over what the first had
    // decoded.
    EXPECT_EQ (second.getBytesHeld(), first.getBytesHeld());

    for (auto& name : { names[0], names[5], names.back() })
        EXPECT_TRUE (sameBits (loadThroughCache (second, folder, name).ir, loadDirectly (folder + name).ir)) << name;

    // One file replaced; a third cache reads that file alone and gives its
    // new content; the first sees the change at its next load.
    const auto changed = rate.getChildFile (names[1]);
    const auto before = changed.getLastModificationTime();
    writeFloatWav (changed, { { 0.75f, -0.25f, 0.5f, 0.25f } });
    // The file is longer as well as later, so the change shows in its size and in its time.
    changed.setLastModificationTime (before + juce::RelativeTime::seconds (10));

    IRFileCache third;
    third.fill (folder);
    EXPECT_EQ (third.getNumFileReads(), 1);
    const auto fresh = loadDirectly (folder + names[1]).ir;
    EXPECT_TRUE (sameBits (loadThroughCache (third, folder, names[1]).ir, fresh));
    EXPECT_TRUE (sameBits (loadThroughCache (first, folder, names[1]).ir, fresh));
    // The first cache reads the changed file for itself, although the third already holds the new
    // content.
    EXPECT_EQ (first.getNumFileReads(), numLibraryFiles + 1);

    // Another conversion is another decoding.
    IRFileCache converted;
    // Same folder and unchanged files since the third fill, but with a pair of rates given nothing
    // decoded without it can be taken over, so every file is read.
    converted.fill (folder, { 44100.0, 48000.0 });
    EXPECT_EQ (converted.getNumFileReads(), numLibraryFiles);
}
