#include "standalone/StandaloneSettings.h"

namespace StandaloneSettings
{

juce::PropertiesFile::Options makeOptions (const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName          = applicationName;
    options.filenameSuffix           = "xml";
    options.folderName               = ".vuro-audio-plugins";
    options.osxLibrarySubFolder      = "Application Support";
    options.commonToAllUsers         = false;
    options.ignoreCaseOfKeyNames     = true;
    options.doNotSave                = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat            = juce::PropertiesFile::storeAsXML;
    return options;
}

Placement readPlacement (const juce::PropertiesFile* settings)
{
    Placement placement;

    if (settings == nullptr)
        return placement;

    placement.x = settings->getIntValue (windowXKey, unsetPosition);
    placement.y = settings->getIntValue (windowYKey, unsetPosition);
    placement.nativeTitleBar = settings->getBoolValue (nativeTitleBarKey, true);
    placement.centred = (placement.x == unsetPosition || placement.y == unsetPosition);
    return placement;
}

juce::String stateFilePathFromCommandLine (const juce::String& commandLineText)
{
    auto path = commandLineText.trim();

    if (path.length() >= 2 && path.isQuotedString())
        path = path.unquoted();

    return path;
}

bool decodeFilterState (const juce::String& base64Text, juce::MemoryBlock& result)
{
    juce::MemoryBlock decoded;

    if (! decoded.fromBase64Encoding (base64Text) || decoded.isEmpty())
        return false;

    result = std::move (decoded);
    return true;
}

bool readStateFile (const juce::File& file, juce::MemoryBlock& result)
{
    constexpr juce::int64 largestStateFile = 64 * 1024 * 1024;

    result.reset();

    if (! file.existsAsFile())
        return false;

    if (file.getSize() > largestStateFile)
    {
        // Readable, but no state document: check that it opens at all.
        juce::FileInputStream in (file);
        return in.openedOk();
    }

    return file.loadFileAsData (result);
}

bool writeStateFile (const juce::File& file, const juce::MemoryBlock& data)
{
    if (data.isEmpty() || file.isDirectory())
        return false;

    // File::replaceWithData ignores a failed or short write of its temporary
    // file and would still rename it over the target; check every step.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk()
            || ! out.write (data.getData(), data.getSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) data.getSize())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

} // namespace StandaloneSettings
