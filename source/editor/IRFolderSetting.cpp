#include "editor/IRFolderSetting.h"

#include "common/XmlText.h"

#include <juce_data_structures/juce_data_structures.h>

namespace IRFolderSetting
{
    namespace
    {
        constexpr const char* folderKey = "lastIRFolder";

        /** A folder's path takes far less; a larger file is not this one's. */
        constexpr juce::int64 largestFile = 64 * 1024;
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

    juce::File read (const juce::File& settings)
    {
        juce::MemoryBlock bytes;

        if (! settings.existsAsFile() || settings.getSize() > largestFile || ! settings.loadFileAsData (bytes))
            return {};

        const auto document = XmlText::parse (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

        if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
            return {};

        for (auto* value : document->getChildWithTagNameIterator ("VALUE"))
        {
            if (value->getStringAttribute ("name").equalsIgnoreCase (folderKey))
            {
                const auto path = value->getStringAttribute ("val");
                return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
            }
        }

        return {};
    }

    bool write (const juce::File& settings, const juce::File& folder)
    {
        juce::XmlElement document ("PROPERTIES");
        auto* value = document.createNewChildElement ("VALUE");
        value->setAttribute ("name", folderKey);
        value->setAttribute ("val", folder.getFullPathName());

        return settings.getParentDirectory().createDirectory() && document.writeTo (settings);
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
