#pragma once

#include <juce_core/juce_core.h>

namespace TestSupport
{
    /** A path under the system's temporary folder that does not exist yet.
        Its name is the prefix and a random number, so that test programs
        running at the same time (ctest -j, under Wine too) never share one. */
    inline juce::File freshTempPath (const juce::String& prefix = "cabsim_test_")
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                             {}, false);
    }

    /** A fresh folder under the system's temporary folder (at freshTempPath),
        deleted with everything in it when the object goes, read-only parts
        included. */
    struct TempFolder
    {
        TempFolder() { folder.createDirectory(); }

        ~TempFolder()
        {
            folder.setReadOnly (false, true);
            folder.deleteRecursively();
        }

        TempFolder (const TempFolder&) = delete;
        TempFolder& operator= (const TempFolder&) = delete;

        juce::File operator[] (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }
        juce::String path (const juce::String& relativePath) const     { return folder.getChildFile (relativePath).getFullPathName(); }

        /** Every name in the folder and below, hidden ones included (the
            iterator skips them only when asked), sorted. */
        juce::StringArray names() const
        {
            juce::StringArray result;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*",
                                                                     juce::File::findFilesAndDirectories))
                result.add (entry.getFile().getRelativePathFrom (folder));

            result.sort (false);
            return result;
        }

        const juce::File folder = freshTempPath();
    };
}
