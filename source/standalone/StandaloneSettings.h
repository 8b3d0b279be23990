#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "processor/StateDocument.h"

#include <vector>

/** The standalone application's settings file and state files: the keys, the
    options of the settings file, and the decisions the main window takes from
    them, kept apart from the window so that they can be tested without a
    display.

    Everything here runs on the message thread.
*/
namespace StandaloneSettings
{
    /** Keys of the settings file (compared without regard to case). */
    inline constexpr const char* audioSetupKey     = "audioSetup";
    inline constexpr const char* filterStateKey    = "filterState";
    inline constexpr const char* windowXKey        = "windowX";
    inline constexpr const char* windowYKey        = "windowY";
    inline constexpr const char* nativeTitleBarKey = "nativeTitleBar";
    inline constexpr const char* lastStateFileKey  = "lastStateFile";

    /** The stored position that means "no position yet: centre the window". */
    inline constexpr int unsetPosition = -100;

    /** The options of the user settings file for the given application name:
        an XML file "<name>.xml" in the user's application-data folder, under
        ".vuro-audio-plugins", with keys compared without regard to case.
        millisecondsBeforeSaving (250) is, for a SettingsFile, the longest a
        change waits before it is written: counted from the first change not
        yet written, not from the last.
    */
    juce::PropertiesFile::Options makeOptions (const juce::String& applicationName);

    /** Where the main window goes and which title bar it uses. */
    struct Placement
    {
        bool centred = true;        /**< centre at the current size; x and y are then unused */
        int x = unsetPosition;      /**< top-left corner in screen pixels */
        int y = unsetPosition;
        bool nativeTitleBar = true;
    };

    /** Reads "windowX", "windowY" and "nativeTitleBar". The window is centred
        when there are no settings, or when either coordinate is missing or
        holds the unset value -100. */
    Placement readPlacement (const juce::PropertiesFile* settings);

    /** The scale the editor opens at in a display's user area: `wanted`
        (the state's) when the editor at that scale, with `chrome` pixels of
        title and menu bars above it, fits the area; otherwise the largest
        scale that fits, but never below `smallest` (a display too small
        even for that gets the smallest, and the window is moved on to it).
        Editor sizes at scale 1 in `editorSize`. */
    float startingEditorScale (float wanted, juce::Rectangle<int> userArea, int chrome,
                               juce::Point<int> editorSize, float smallest);

    /** What setAsideIfNotSettings found and did. */
    struct SetAside
    {
        enum class Outcome
        {
            kept,        /**< no file, or a file that loads as this program's settings */
            movedAside,  /**< the file was moved to damagedCopy */
            notMoved     /**< the file is no settings file, but could not be moved */
        };

        Outcome outcome = Outcome::kept;
        juce::File damagedCopy;   /**< where the file went (movedAside) */
        juce::String reason;      /**< why it is no settings file (movedAside, notMoved) */
    };

    /** Moves a settings file that does not load as this program's settings
        aside, to a sibling named "<name>.damaged" ("<name>.2.damaged" and so
        on when that is taken: an older copy is never replaced), so that the
        application starts with default settings and the file is kept for the
        user. Call it before the settings are first opened.

        A settings file is a file the framework's properties file loads whole:
        readable, XML with a "PROPERTIES" root element that XmlText passes (a
        damaged text can make the framework's parser loop for ever or read
        past its buffers, see XmlText.h), and no element holding both text and
        elements (the framework's properties file writes such an element out
        again with a null line ending: a crash). Everything else is moved
        aside: an empty or unreadable file, a file cut short, plain text,
        another root element, bytes that are not UTF-8, and the framework's
        binary forms, which this application never writes and whose counts
        the framework trusts. A missing file, or a folder in its place, is
        left alone.
    */
    SetAside setAsideIfNotSettings (const juce::File& settingsFile);

    /** The message that tells the user what setAsideIfNotSettings did (empty
        when it kept the file); it names the file, the reason and the copy. */
    juce::String setAsideMessage (const juce::File& settingsFile, const SetAside& result);

    /** The application's settings file: the framework's properties file, but
        written by this class, never by the framework.

        A change is written at most millisecondsBeforeSaving after the first
        change not yet written, however many changes follow it (the
        framework's own timer starts again at every change, so that a steady
        stream of changes never reached the disk). A write goes to a
        temporary file in the same folder, flushed to the disk, which then
        replaces the file by a rename, keeping its permissions; a failed
        write leaves the old file as it was. A read-only settings file is
        never written over: it is what the user chose to keep. Whatever is not
        written yet is written when the object goes.

        Message thread only.
    */
    class SettingsFile : public juce::PropertiesFile
    {
    public:
        SettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options);

        /** Writes what is not written yet; never hands the file to the
            framework's writer. */
        ~SettingsFile() override;

        /** Writes the settings now when something changed since the last
            write (or the last write failed). Returns the write's result; a
            failure names the reason. */
        juce::Result writeIfNeeded();

        /** Called once, for the first write that fails, with a message
            naming the file and the reason (later failures are not told
            again). Not called from the destructor. */
        std::function<void (const juce::String& message)> onFirstFailedWrite;

    protected:
        void propertyChanged() override;

    private:
        struct WriteTimer : juce::Timer
        {
            std::function<void()> callback;
            void timerCallback() override   { callback(); }
        };

        juce::Result write();

        const int millisecondsBeforeWriting;
        const bool doNotWrite;
        WriteTimer writeTimer;
        bool failureTold = false;
        bool destroying = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
    };

    /** The XML text that SettingsFile writes for these settings: the
        framework's own layout ("PROPERTIES" with one "VALUE" per key, a value
        that is an XML element stored as one), but a value is taken for XML
        only when XmlText passes it. */
    juce::String settingsText (juce::PropertySet& settings);

    /** Replaces the whole content of the file with the bytes (see
        SettingsFile for how); refuses a read-only file and a folder. */
    juce::Result replaceSettingsFile (const juce::File& file, const juce::MemoryBlock& data);

    /** The audio device setup stored under "audioSetup", or nullptr when
        there is none or its text cannot be parsed safely. */
    std::unique_ptr<juce::XmlElement> readAudioSetup (const juce::PropertiesFile& settings);

    /** The program's arguments as the framework may read them. The
        framework builds its strings from the raw arguments, and its strings
        copy malformed or overlong UTF-8 past their buffers (a file name in
        another encoding holds it). When every argument is UTF-8 in its
        shortest form, `kept` is argv itself; otherwise it holds argv[0]
        alone (the program's name when argv[0] is the one that is not UTF-8),
        so that a command line that cannot be read as meant names no file,
        and `problems` says which arguments were left out, with each byte
        that is not UTF-8 shown as \xNN. */
    struct CheckedArguments
    {
        std::vector<const char*> kept;
        juce::StringArray problems;
    };

    CheckedArguments checkArguments (int argc, const char* const* argv, const char* programName);

    /** The state-file path that the command-line text names: the whole text,
        trimmed, with one pair of enclosing quotes removed (the framework quotes
        an argument that contains spaces). Empty when the text is empty. */
    juce::String stateFilePathFromCommandLine (const juce::String& commandLineText);

    /** Decodes the base-64 text stored under "filterState" (the framework's
        own form, as MemoryBlock::toBase64Encoding writes it). Returns true and
        fills the block only for well-formed text of 1 byte to 64 MiB; any
        other text (a bad size, characters outside the table, too few or too
        many characters) leaves the block alone and returns false. */
    bool decodeFilterState (const juce::String& base64Text, juce::MemoryBlock& result);

    /** Reads a whole state file (StateFile::read). Returns false when the
        file cannot be read (missing, a folder, no read permission). A file
        larger than any state document could be (more than
        StateFile::largestStateSize, 64 MiB) is not read into memory: it
        counts as read, with an empty result, which the processor ignores. */
    bool readStateFile (const juce::File& file, juce::MemoryBlock& result);

    /** Refusal::none when the bytes decode as a whole state document (the
        processor's binary XML block with its "Root" element), otherwise why
        not (StateDocument::decodeBlock): a state cut short, or no state at
        all. A file whose bytes are not a whole state (a recording, a text, an
        empty file, a state file cut short) is not loaded, not even in part,
        and does not become the file that "Save current state" writes over. */
    StateDocument::Refusal checkState (const juce::MemoryBlock& bytes);

    /** True when checkState finds a whole state. */
    bool decodesAsState (const juce::MemoryBlock& bytes);

    /** The message shown for a file that was read but is no whole state, for
        the reason checkState gave; it names the file. */
    juce::String notAStateMessage (const juce::File& file,
                                   StateDocument::Refusal why = StateDocument::Refusal::notADocument);

    /** The message shown for a folder given where a state file was asked
        for; it names the folder. */
    juce::String folderMessage (const juce::File& folder);

    /** Replaces the whole content of a state file with the given bytes
        (FileReplacement::replaceWithData).

        The bytes go to a hidden temporary file in the same folder first, which
        then replaces the target by a rename; the old file is only replaced
        once every byte of the new one has been written and flushed, and the
        new one keeps its mode and group. A write-protected file is not
        replaced: the application has no way to override it. When anything
        fails (write-protected, folder not writable, disk full, target is a
        folder) the old file is left as it was and the reason is given. An
        empty block is refused (it would otherwise delete the file).
    */
    juce::Result writeStateFile (const juce::File& file, const juce::MemoryBlock& data);

    /** The message shown when a state could not be written to a file: it
        names the file and the reason. */
    juce::String notWrittenMessage (const juce::File& file, const juce::String& reason);
}
