#include "standalone/StandaloneSettings.h"

#include "processor/FileReplacement.h"
#include "processor/StateDocument.h"
#include "processor/StateFile.h"
#include "common/XmlText.h"

#include <cstring>
#include <limits>

#if JUCE_LINUX || JUCE_MAC
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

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
    options.millisecondsBeforeSaving = 250;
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

float startingEditorScale (float wanted, juce::Rectangle<int> userArea, int chrome,
                           juce::Point<int> editorSize, float smallest)
{
    if (editorSize.x <= 0 || editorSize.y <= 0)
        return wanted;

    // A pixel's rounding kept in hand, so that the fitted editor never ends
    // a pixel beyond the area.
    const auto fit = juce::jmin ((float) (userArea.getWidth() - 1) / (float) editorSize.x,
                                 (float) (userArea.getHeight() - chrome - 1) / (float) editorSize.y);
    return fit >= wanted ? wanted : juce::jmax (smallest, fit);
}

namespace
{
    /** True when an element anywhere in the tree holds both text and
        elements. The framework's properties file writes each stored element
        out again as one line, and with an element after text inside it writes
        a null line ending (a crash in strlen; found by fuzzing). Nothing this
        application stores holds mixed content. */
    bool hasMixedContent (const juce::XmlElement& element)
    {
        bool hasText = false, hasElements = false;

        for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (child->isTextElement())
                hasText = true;
            else if (hasMixedContent (*child))
                return true;
            else
                hasElements = true;
        }

        return hasText && hasElements;
    }
}

namespace
{
    constexpr const char* settingsTag = "PROPERTIES";

    /** Why the file is no settings file this program loads whole; empty when
        it is one. */
    juce::String whyNotSettings (const juce::File& settingsFile)
    {
        // Far beyond a settings file holding the largest state (64 MiB in base 64).
        constexpr juce::int64 largestSettingsFile = 2 * StateFile::largestStateSize;

        const auto size = settingsFile.getSize();

        if (size == 0)
            return "it is empty";

        if (size > largestSettingsFile)
            return "it is larger than any settings file";

        juce::MemoryBlock bytes;

        if (! settingsFile.loadFileAsData (bytes))
            return "it cannot be read";

        auto* text = static_cast<const char*> (bytes.getData());
        auto length = (int) bytes.getSize();

        // The framework also reads its binary forms, which start "PROP" or
        // "CPRP", and trusts their counts (a signed overflow; found by
        // fuzzing). This application writes XML only.
        if (length >= 4 && (std::memcmp (text, "PROP", 4) == 0 || std::memcmp (text, "CPRP", 4) == 0))
            return "it is in a binary form that this program does not write";

        // Some editors start a UTF-8 text with a byte-order mark, which the
        // framework skips.
        if (length >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
        {
            text += 3;
            length -= 3;
        }

        if (! XmlText::isWellFormedUtf8 (text, length))
            return "it is not text";

        if (! XmlText::isSafeToParse (text, length))
            return "it holds markup that the XML reader cannot take safely";

        const auto document = XmlText::parse (text, length);

        if (document == nullptr)
            return "it is not a whole XML document (cut short, or plain text)";

        if (! document->hasTagName (settingsTag))
            return "its root element is <" + document->getTagName() + ">, not <" + settingsTag + ">";

        if (hasMixedContent (*document))
            return "an element in it holds both text and elements";

        return {};
    }

    /** "<name>.damaged", or "<name>.2.damaged", "<name>.3.damaged" and so on
        when that is taken. */
    juce::File freeDamagedName (const juce::File& settingsFile)
    {
        auto copy = settingsFile.getSiblingFile (settingsFile.getFileName() + ".damaged");

        for (int number = 2; copy.exists(); ++number)
            copy = settingsFile.getSiblingFile (settingsFile.getFileName() + "." + juce::String (number) + ".damaged");

        return copy;
    }
}

SetAside setAsideIfNotSettings (const juce::File& settingsFile)
{
    SetAside result;

    if (! settingsFile.existsAsFile())
        return result;

    result.reason = whyNotSettings (settingsFile);

    if (result.reason.isEmpty())
        return result;

    const auto copy = freeDamagedName (settingsFile);

    if (settingsFile.moveFileTo (copy))
    {
        result.outcome = SetAside::Outcome::movedAside;
        result.damagedCopy = copy;
    }
    else
    {
        result.outcome = SetAside::Outcome::notMoved;
    }

    return result;
}

juce::String setAsideMessage (const juce::File& settingsFile, const SetAside& result)
{
    const auto what = "The settings file " + settingsFile.getFullPathName()
                    + " does not load as this program's settings: " + result.reason + ".";

    switch (result.outcome)
    {
        case SetAside::Outcome::movedAside:
            return what + " It was moved aside to " + result.damagedCopy.getFullPathName()
                 + ", and the application starts with default settings.";

        case SetAside::Outcome::notMoved:
            return what + " It could not be moved aside, so it is left as it is: the application starts with "
                          "default settings and keeps no settings this time.";

        case SetAside::Outcome::kept:
        default:
            return {};
    }
}

juce::String settingsText (juce::PropertySet& settings)
{
    juce::XmlElement document (settingsTag);

    const juce::ScopedLock lock (settings.getLock());
    const auto& properties = settings.getAllProperties();

    for (int i = 0; i < properties.size(); ++i)
    {
        const auto& value = properties.getAllValues()[i];
        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", properties.getAllKeys()[i]);

        // As the framework stores it: a value that is an XML element (the
        // audio setup) as that element. Its own writer hands every value to
        // its parser, which a damaged one can make loop for ever.
        const auto* bytes = value.toRawUTF8();

        if (auto child = XmlText::parse (bytes, (int) std::strlen (bytes)))
            element->addChildElement (child.release());
        else
            element->setAttribute ("val", value);
    }

    return document.toString();
}

namespace
{
    /** True when the file exists and may not be written: no write permission
        for this process, or (on POSIX systems, where root may write past it)
        no write permission for anyone, the "read-only" that chmod gives. */
    bool isWriteProtected (const juce::File& file)
    {
        if (! file.existsAsFile())
            return false;

       #if JUCE_LINUX || JUCE_MAC
        struct stat info;

        if (stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & 0222) == 0)
            return true;
       #endif

        return ! file.hasWriteAccess();
    }

    /** Flushes the folder's entries, so that the rename survives a power loss
        too. */
    void flushFolder (const juce::File& folder)
    {
       #if JUCE_LINUX
        const auto descriptor = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (descriptor >= 0)
        {
            fsync (descriptor);
            close (descriptor);
        }
       #else
        juce::ignoreUnused (folder);
       #endif
    }
}

juce::Result replaceSettingsFile (const juce::File& file, const juce::MemoryBlock& data)
{
    if (file.isDirectory())
        return juce::Result::fail ("a folder has its name");

    if (isWriteProtected (file))
        return juce::Result::fail ("the file is read-only");

    const auto folder = file.getParentDirectory();

    if (const auto made = folder.createDirectory(); made.failed())
        return juce::Result::fail ("its folder cannot be made (" + made.getErrorMessage() + ")");

    // Written beside it and renamed into place, with its mode and group.
    if (const auto replaced = FileReplacement::replaceWithData (file, data.getData(), data.getSize()); replaced.failed())
        return replaced;

    flushFolder (folder);
    return juce::Result::ok();
}

//==============================================================================
SettingsFile::SettingsFile (const juce::File& fileToUse, const juce::PropertiesFile::Options& optionsToUse)
    : juce::PropertiesFile (fileToUse, optionsToUse),
      millisecondsBeforeWriting (optionsToUse.millisecondsBeforeSaving),
      doNotWrite (optionsToUse.doNotSave)
{
    writeTimer.callback = [this]
    {
        writeTimer.stopTimer();
        writeIfNeeded();
    };
}

SettingsFile::~SettingsFile()
{
    writeTimer.stopTimer();
    destroying = true;
    writeIfNeeded();

    // The framework's destructor would write what is left with its own
    // writer, which replaces a read-only file: nothing is left for it.
    setNeedsToBeSaved (false);
}

void SettingsFile::propertyChanged()
{
    // The framework's own version starts its timer again at every change;
    // this one leaves a running timer alone, so the first change not yet
    // written sets when the write comes.
    setNeedsToBeSaved (true);
    sendChangeMessage();

    if (millisecondsBeforeWriting == 0)
        writeIfNeeded();
    else if (millisecondsBeforeWriting > 0 && ! writeTimer.isTimerRunning())
        writeTimer.startTimer (millisecondsBeforeWriting);
}

juce::Result SettingsFile::writeIfNeeded()
{
    if (doNotWrite || ! needsToBeSaved())
        return juce::Result::ok();

    const auto result = write();

    if (result.wasOk())
    {
        setNeedsToBeSaved (false);
    }
    else if (! failureTold && ! destroying)
    {
        failureTold = true;

        if (onFirstFailedWrite)
            onFirstFailedWrite ("The settings could not be written to " + getFile().getFullPathName() + ": "
                                + result.getErrorMessage() + ". The file is left as it is, and changes to the "
                                "sound, the window position and the audio setup are not kept once the "
                                "application ends.");
    }

    return result;
}

juce::Result SettingsFile::write()
{
    const auto text = settingsText (*this);
    return replaceSettingsFile (getFile(), juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

std::unique_ptr<juce::XmlElement> readAudioSetup (const juce::PropertiesFile& settings)
{
    const auto text = settings.getValue (audioSetupKey);
    const auto* bytes = text.toRawUTF8();
    return XmlText::parse (bytes, (int) std::strlen (bytes));
}

namespace
{
    /** The bytes as text: UTF-8 sequences as they are, every other byte as
        \xNN, cut after about `limit` characters. */
    std::string printable (const char* text, size_t limit)
    {
        std::string result;
        const auto length = std::strlen (text);

        size_t i = 0;

        while (i < length && result.size() < limit)
        {
            const auto lead = (unsigned char) text[i];
            const size_t sequence = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;

            if (lead >= 0x20 && i + sequence <= length && XmlText::isWellFormedUtf8 (text + i, (int) sequence))
            {
                result.append (text + i, sequence);
                i += sequence;
                continue;
            }

            static const char digits[] = "0123456789ABCDEF";
            result += "\\x";
            result += digits[lead >> 4];
            result += digits[lead & 15];
            ++i;
        }

        if (i < length)
            result += "...";

        return result;
    }
}

CheckedArguments checkArguments (int argc, const char* const* argv, const char* programName)
{
    CheckedArguments checked;

    for (int i = 0; i < argc; ++i)
    {
        if (XmlText::isWellFormedUtf8 (argv[i], (int) std::strlen (argv[i])))
            continue;

        checked.problems.add ((i == 0 ? juce::String ("The program's own name") : "Argument " + juce::String (i))
                              + " on the command line is not UTF-8 text and was left out: "
                              + juce::String::fromUTF8 (printable (argv[i], 120).c_str()));
    }

    if (checked.problems.isEmpty())
    {
        checked.kept.assign (argv, argv + argc);
    }
    else
    {
        const auto nameIsReadable = argc > 0 && XmlText::isWellFormedUtf8 (argv[0], (int) std::strlen (argv[0]));
        checked.kept.push_back (nameIsReadable ? argv[0] : programName);
    }

    return checked;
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
    // The framework's decoder trusts the size before the dot: a negative or
    // huge one would make it allocate without bound. Accept only the exact
    // form its encoder writes: "<size>.<chars>" with size in 1..64 MiB and
    // (size * 8 + 5) / 6 characters from its table.
    constexpr juce::int64 largestState = StateFile::largestStateSize;
    static const juce::String table (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");

    const auto dot = base64Text.indexOfChar ('.');

    if (dot <= 0 || dot > 9)
        return false;

    const auto sizeText = base64Text.substring (0, dot);
    const auto chars = base64Text.substring (dot + 1);

    if (! sizeText.containsOnly ("0123456789") || ! chars.containsOnly (table))
        return false;

    const auto size = sizeText.getLargeIntValue();

    if (size < 1 || size > largestState || chars.length() != (size * 8 + 5) / 6)
        return false;

    juce::MemoryBlock decoded;

    if (! decoded.fromBase64Encoding (base64Text) || decoded.isEmpty())
        return false;

    result = std::move (decoded);
    return true;
}

bool readStateFile (const juce::File& file, juce::MemoryBlock& result)
{
    auto contents = StateFile::read (file);
    result = std::move (contents.bytes);

    // A file too large for any state is readable all the same: the empty
    // result is ignored by the processor.
    return contents.outcome == StateFile::Outcome::read || contents.outcome == StateFile::Outcome::tooLarge;
}

StateDocument::Refusal checkState (const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty() || bytes.getSize() > (size_t) std::numeric_limits<int>::max())
        return StateDocument::Refusal::notADocument;

    // Another program's binary XML (a preset of another plug-in) decodes
    // too, but holds nothing of ours: it is no state file of this program.
    const auto decoded = StateDocument::decodeBlock (bytes.getData(), (int) bytes.getSize());

    if (decoded.document != nullptr && ! decoded.document->hasTagName (StateDocument::rootTagName))
        return StateDocument::Refusal::notADocument;

    return decoded.refusal;
}

bool decodesAsState (const juce::MemoryBlock& bytes)
{
    return checkState (bytes) == StateDocument::Refusal::none;
}

juce::String notAStateMessage (const juce::File& file, StateDocument::Refusal why)
{
    const juce::String consequence ("Nothing was loaded, and \"Save current state\" will not write over it.");

    if (why == StateDocument::Refusal::cutShort)
        return "The file " + file.getFullPathName() + " is damaged: it ends before the saved state it holds does "
               "(it was cut short). " + consequence;

    return "The file " + file.getFullPathName() + " does not decode as a saved state. " + consequence;
}

juce::String folderMessage (const juce::File& folder)
{
    return folder.getFullPathName() + " is a folder, not a state file. Nothing was loaded.";
}

juce::Result writeStateFile (const juce::File& file, const juce::MemoryBlock& data)
{
    return FileReplacement::replaceWithData (file, data.getData(), data.getSize());
}

juce::String notWrittenMessage (const juce::File& file, const juce::String& reason)
{
    return "Couldn't write the state to " + file.getFullPathName() + ": " + reason + ".";
}

} // namespace StandaloneSettings
