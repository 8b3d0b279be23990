/*
 * Stores folder paths as VALUE elements, with name and val attributes, under a PROPERTIES root.
 * Reading and writing share one loader that turns a missing, oversized or unparsable file into a
 * null document: a read then gives an invalid File, a write starts from an empty root. Nothing is
 * cached, so each call goes to the disk again.
 */
#include "editor/IRFolderSetting.h"

#include "common/XmlText.h"

#include <juce_data_structures/juce_data_structures.h>

namespace IRFolderSetting
{
    namespace
    {
        /** A folder's path takes far less; a larger file is not this one's. */
        constexpr juce::int64 largestFile = 64 * 1024;

        /** The file's document, or nullptr when it is missing or no such file. */
        std::unique_ptr<juce::XmlElement> readDocument (const juce::File& settings)
        {
            juce::MemoryBlock bytes;

            // The size is checked before the load, so an oversized file is not pulled into memory;
            // the limit also keeps the byte count within the int passed to the parser.
            if (! settings.existsAsFile() || settings.getSize() > largestFile || ! settings.loadFileAsData (bytes))
                return {};

            auto document = XmlText::parse (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
            // Well-formed XML with another root counts as no document, so a write replaces it
            // whole.
            return document != nullptr && document->hasTagName ("PROPERTIES") ? std::move (document) : nullptr;
        }

        juce::XmlElement* findValue (juce::XmlElement& document, const char* key)
        {
            // Case is ignored and the first match wins, so with duplicates read and write use the
            // same element. The document owns it.
            for (auto* value : document.getChildWithTagNameIterator ("VALUE"))
                if (value->getStringAttribute ("name").equalsIgnoreCase (key))
                    return value;

            return nullptr;
        }
    }

    juce::File defaultFile (const juce::String& productName)
    {
        // The options of the application's own settings file, under another name.
        juce::PropertiesFile::Options options;
        options.applicationName     = productName + "-files";
        options.filenameSuffix      = "xml";
        options.folderName          = ".vuro-audio-plugins";
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers    = false;
        return options.getDefaultFile();
    }

    juce::File read (const juce::File& settings, const char* key)
    {
        const auto document = readDocument (settings);
        const auto* value = document != nullptr ? findValue (*document, key) : nullptr;

        if (value == nullptr)
            return {};

        const auto path = value->getStringAttribute ("val");
        // A missing val attribute reads as an empty string, which is no absolute path.
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    bool write (const juce::File& settings, const juce::File& folder, const char* key)
    {
        // A damaged file is written over; the other keys of a sound one stay.
        auto document = readDocument (settings);

        if (document == nullptr)
            document = std::make_unique<juce::XmlElement> ("PROPERTIES");

        auto* value = findValue (*document, key);

        if (value == nullptr)
        {
            value = document->createNewChildElement ("VALUE");
            value->setAttribute ("name", key);
        }

        value->setAttribute ("val", folder.getFullPathName());
        // An existing folder counts as success; if it cannot be created, the write is skipped.
        return settings.getParentDirectory().createDirectory() && document->writeTo (settings);
    }

    juce::File chooserFolder (const juce::File& remembered, const juce::File& currentFile)
    {
        if (remembered != juce::File() && remembered.isDirectory())
            return remembered;

        if (currentFile != juce::File() && currentFile.getParentDirectory().isDirectory())
            return currentFile.getParentDirectory();

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }
}
