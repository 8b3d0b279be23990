/*
 * Runs the standalone application's settings helpers, its state file reading and writing, and its
 * SettingsFile class against real files in temporary folders. Most tests walk a table of cases,
 * build a file or a set of stored keys, call one helper, and then look at both the return value
 * and what is left on the disk. The SettingsFile tests also run the message loop, because its
 * delayed write comes from a timer, and they read the file back through a second properties object
 * that cannot write. Tests that depend on file modes are skipped or reduced where the platform or
 * user does not enforce them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "standalone/StandaloneFilterApplication.h"
#include "standalone/StandaloneSettings.h"
#include "processor/StateFile.h"
#include "StandaloneTestSupport.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

#if JUCE_LINUX
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using namespace juce;

using StandaloneTestSupport::permissionsAreEnforced;
using TestSupport::TempFolder;

namespace
{
    // Takes ints so that values above 127 can be written without a cast. Each one is narrowed to a
    // byte, so 255 stays 255 while a value outside 0 to 255 would wrap.
    MemoryBlock bytes (std::initializer_list<int> values)
    {
        MemoryBlock block;
        for (auto v : values)
        {
            const auto b = (uint8) v;
            block.append (&b, 1);
        }
        return block;
    }

    // The returned object loads the file when it is built, and a PropertiesFile with unsaved
    // changes writes them when it is destroyed, so a test that sets values leaves a file behind in
    // its temporary folder.
    std::unique_ptr<PropertiesFile> makeSettings (const File& file)
    {
        return std::make_unique<PropertiesFile> (file, StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs"));
    }
}

TEST (StandaloneSettings, OptionsNameTheSettingsFile)
{
    const auto options = StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs");
    // getDefaultFile only works out a path from the options. Nothing is created in the user's real
    // settings folder by this test.
    const auto file = options.getDefaultFile();

    EXPECT_EQ (file.getFileName(), "Speaker_QuillamoreCabs.xml");
    EXPECT_EQ (file.getParentDirectory().getFileName(), ".vuro-audio-plugins");
    EXPECT_TRUE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.millisecondsBeforeSaving, 250);
    EXPECT_EQ (options.storageFormat, PropertiesFile::storeAsXML);
}

TEST (StandaloneSettings, PlacementFromStoredKeys)
{
    // One row of stored keys and the placement expected from them. x and y are compared only where
    // centred is false; in the centred rows they merely show what was stored or assumed.
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> stored;
        bool centred;
        int x, y;
        bool nativeTitleBar;
    };

    // -100 stands for "no position", so a missing key and a stored -100 both centre the window,
    // and one such coordinate is enough: x 120 with no y is still centred. Any other number is
    // taken as it is, even far off screen. Text that is no number reads as 0, which is a position,
    // so "left" and "top" give 0, 0 and not a centred window.
    const Case cases[] = {
        { "nothing stored",               {},                                                   true,  -100, -100, true },
        { "both stored",                  { { "windowX", "120" }, { "windowY", "80" } },        false, 120,  80,   true },
        { "y missing",                    { { "windowX", "120" } },                             true,  120,  -100, true },
        { "x is -100",                    { { "windowX", "-100" }, { "windowY", "80" } },       true,  -100, 80,   true },
        { "off screen stays a position",  { { "windowX", "5000" }, { "windowY", "-3000" } },    false, 5000, -3000, true },
        { "keys in other letter case",    { { "WINDOWX", "7" }, { "windowy", "9" } },           false, 7,    9,    true },
        { "own title bar",                { { "nativeTitleBar", "0" } },                        true,  -100, -100, false },
        { "not a number",                 { { "windowX", "left" }, { "windowY", "top" } },      false, 0,    0,    true },
    };

    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case needs settings that hold nothing from the one before. The earlier object has
        // written its changes by now, so its name is taken and a new one is chosen; a case that
        // stored nothing wrote no file, and its name can be used again.
        auto settings = makeSettings (temp.folder.getNonexistentChildFile ("settings", ".xml"));

        for (const auto& [key, value] : c.stored)
            settings->setValue (key, value);

        const auto placement = StandaloneSettings::readPlacement (settings.get());
        EXPECT_EQ (placement.centred, c.centred);
        if (! c.centred)
        {
            EXPECT_EQ (placement.x, c.x);
            EXPECT_EQ (placement.y, c.y);
        }
        EXPECT_EQ (placement.nativeTitleBar, c.nativeTitleBar);
    }

    // Without a settings object the defaults apply, the same ones as for settings with nothing
    // stored.
    const auto withoutSettings = StandaloneSettings::readPlacement (nullptr);
    EXPECT_TRUE (withoutSettings.centred);
    EXPECT_TRUE (withoutSettings.nativeTitleBar);
}

// The editor's starting scale on a display: the state's when the editor fits
// with the window's bars above it, otherwise the largest that fits, never
// below the smallest. The editor is 600 x 924 at 1; 40 pixels of bars.
TEST (StandaloneSettings, TheStartingScaleFitsTheDisplay)
{
    struct Case { const char* what; float wanted; int width, height; float expected; };
    // The fit is the smaller of (width - 1) / 600 and (height - 40 - 1) / 924. For 1366 x 768 that
    // is 2.275 against 727 / 924 = 0.787, so the height decides; for 500 x 1200 it is 499 / 600 =
    // 0.832 against 1.254, so the width does. For 800 x 600 the height gives 0.605, which is
    // raised to 0.75. At 601 x 965 both come to exactly 1.
    const Case cases[] {
        { "a tall display keeps 100 %",              1.0f, 1920, 1200, 1.0f },
        { "a tall display keeps 150 %",              1.5f, 1920, 1600, 1.5f },
        { "768 high: the height decides",            1.0f, 1366,  768, (768.0f - 40 - 1) / 924.0f },
        { "a narrow display: the width decides",     1.0f,  500, 1200, 499.0f / 600.0f },
        { "200 % on 1080 high",                      2.0f, 1920, 1080, (1080.0f - 40 - 1) / 924.0f },
        { "too small even for 75 %: 75 %",           1.0f,  800,  600, 0.75f },
        { "exactly fitting stays",                   1.0f,  601,  965, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto scale = StandaloneSettings::startingEditorScale (c.wanted, { 0, 0, c.width, c.height }, 40, { 600, 924 }, 0.75f);
        EXPECT_FLOAT_EQ (scale, c.expected);
        // A display with room to spare must not enlarge the editor beyond the scale asked for.
        // This holds in the table because no row asks for less than the smallest scale.
        EXPECT_LE (scale, c.wanted);

        // At the smallest scale the editor may be taller than the display: 924 * 0.75 = 693, and
        // with 40 pixels of bars that is 733 on a display 600 high. The fit is therefore checked
        // only above it.
        if (scale > 0.75f)
        {
            // The height is rounded up to whole pixels, which is what the spare pixel in the
            // expected values is for: should 727 come out a hair larger in floating point, it
            // rounds to 728, and 728 + 40 is still 768.
            EXPECT_LE (std::ceil (924.0f * scale) + 40, (float) c.height);
        }
    }
}

TEST (StandaloneSettings, SettingsFileThatIsNotXmlReadsAsEmpty)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("settings.xml");

    for (const char* content : { "", "not xml at all", "<PROPERTIES><VALUE name=", "\x01\x02\x03" })
    {
        SCOPED_TRACE (content);
        // The result of writing the empty string is not insisted on, so that case may run with an
        // empty file or with none. It comes first in the list, so no text from another case can be
        // lying there.
        ASSERT_TRUE (file.replaceWithText (content) || String (content).isEmpty());
        auto settings = makeSettings (file);

        EXPECT_TRUE (StandaloneSettings::readPlacement (settings.get()).centred);
        MemoryBlock state;
        // Nothing was loaded, so the key gives an empty string, and the decoder has to refuse that
        // instead of reporting an empty state.
        EXPECT_FALSE (StandaloneSettings::decodeFilterState (settings->getValue ("filterState"), state));
    }
}

// Every file that the framework's properties file would not load whole (or
// whose loading could hang or crash it) is moved aside, byte for byte; only a
// real settings file stays.
TEST (StandaloneSettings, AFileThatIsNoSettingsFileIsSetAsideWhole)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("settings.xml");
    const auto damaged = temp.folder.getChildFile ("settings.xml.damaged");

    // Holds both forms in which a value can be stored: as a val attribute and as an element nested
    // in VALUE. The damaged cases below are partly made by cutting this text.
    const std::string good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                             "  <VALUE name=\"windowX\" val=\"341\"/>\n"
                             "  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"ALSA\"/>\n  </VALUE>\n"
                             "</PROPERTIES>\n";

    struct Case { const char* name; std::string content; bool setAside; };

    // The kept rows show what must not be mistaken for damage: letter case of the root element and
    // a leading byte-order mark. The binary row passes its length, 4 + 12 + 1 = 17, because its
    // second byte is zero and would otherwise end the string. In the overlong row the bytes C1 81
    // spell the letter A, code 0x41, in two bytes where UTF-8 allows only the one-byte form.
    const Case cases[] {
        { "a good file", good, false },
        { "root element in other letter case, as the framework reads it", "<properties><VALUE name=\"a\" val=\"1\"/></properties>", false },
        { "a byte-order mark, as some editors write", "\xef\xbb\xbf" + good, false },
        { "cut in half", good.substr (0, good.size() / 2), true },
        { "cut before its last closing tag", good.substr (0, good.rfind ("</")), true },
        { "plain text", "not xml at all", true },
        { "another root element", "<?xml version=\"1.0\"?>\n<SETTINGS><VALUE name=\"windowX\" val=\"1\"/></SETTINGS>", true },
        { "empty", "", true },
        { "only white space", "  \n", true },
        { "binary bytes", std::string ("\x89\x00\xff\x13<PROPERTIES>\xfe", 17), true },
        // The framework's parser loops for ever on this (found by fuzzing).
        { "a processing instruction inside an element",
          "<PROPERTIES><VALUE name=\"audioSetup\">\n<DEVICESETUP a=\"b\" <?xm l?>audioDevic", true },
        { "a reference cut off by the end", "<PROPERTIES><VALUE name=\"windowX\" val=\"&#x3", true },
        { "an element after text holding an element (fuzzer finding)",
          "<PROPERTIES><VALUE name=\"audioSetup\"><A>text<B><C/></B></A></VALUE></PROPERTIES>", true },
        { "the framework's binary form, whose count it trusts (fuzzer finding)", "PROP\x80\xff\xff\xff", true },
        { "overlong UTF-8", "<PROPERTIES><VALUE name=\"windowX\" val=\"\xc1\x81\"/></PROPERTIES>", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            // File::replaceWithData deletes the file for an empty block.
            file.deleteFile();
            // FileOutputStream appends to a file that exists, which is why the one from the
            // previous case is deleted before it is opened. The enclosing block closes the stream,
            // so that its buffer has reached the file before the check reads it.
            FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk() && out.write (c.content.data(), c.content.size()));
        }
        // A copy left by the previous case would make the next one take a numbered name, and the
        // comparisons with this path would then fail.
        damaged.deleteFile();

        const auto result = StandaloneSettings::setAsideIfNotSettings (file);
        EXPECT_EQ (result.outcome, c.setAside ? StandaloneSettings::SetAside::Outcome::movedAside
                                              : StandaloneSettings::SetAside::Outcome::kept);
        EXPECT_EQ (file.existsAsFile(), ! c.setAside);
        EXPECT_EQ (damaged.existsAsFile(), c.setAside);
        // Whichever of the two files exists must hold exactly the bytes written above. The
        // expected block is built with an explicit size, so contents with zero bytes are compared
        // to their end.
        MemoryBlock kept;
        (c.setAside ? damaged : file).loadFileAsData (kept);
        EXPECT_EQ (kept, MemoryBlock (c.content.data(), c.content.size()));

        // The message is made from the result alone, so it must be empty when the file was kept,
        // and otherwise name the file, the copy and the reason.
        const auto message = StandaloneSettings::setAsideMessage (file, result);

        if (c.setAside)
        {
            EXPECT_EQ (result.damagedCopy, damaged);
            EXPECT_FALSE (result.reason.isEmpty());
            EXPECT_TRUE (message.contains (file.getFullPathName()) && message.contains (damaged.getFullPathName())
                         && message.contains (result.reason)) << message;
        }
        else
        {
            EXPECT_TRUE (message.isEmpty());
            // What stays is what the framework loads.
            EXPECT_TRUE (makeSettings (file)->isValidFile());
        }
    }

    // A file that does not exist counts as kept, and the check must not create it.
    const auto missing = temp.folder.getChildFile ("missing.xml");
    EXPECT_EQ (StandaloneSettings::setAsideIfNotSettings (missing).outcome, StandaloneSettings::SetAside::Outcome::kept);
    EXPECT_FALSE (missing.exists());
}

TEST (StandaloneSettings, AnOlderDamagedCopyIsNeverReplaced)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("settings.xml");

    // Each name serves as the file's content too. It is not XML, so the file is moved aside every
    // round, and settings.xml is free to be written again in the next. The first copy has no
    // number; counting starts at 2 and the number goes before ".damaged".
    for (const auto* expected : { "settings.xml.damaged", "settings.xml.2.damaged", "settings.xml.3.damaged" })
    {
        ASSERT_TRUE (file.replaceWithText (expected));
        const auto result = StandaloneSettings::setAsideIfNotSettings (file);
        EXPECT_EQ (result.damagedCopy.getFileName(), expected);
    }

    // Checked only after the last round, so that a later move which overwrote an earlier copy
    // would show up as the wrong name inside it.
    for (const auto* name : { "settings.xml.damaged", "settings.xml.2.damaged", "settings.xml.3.damaged" })
        EXPECT_EQ (temp.folder.getChildFile (name).loadFileAsString(), name) << "each copy holds its own file";
}

TEST (StandaloneSettings, AudioSetupIsParsedOnlyWhenSafe)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("settings.xml");

    // The setup is stored as an attribute's text, which the parser unescapes
    // and parses again: "&lt;?" there becomes a processing instruction.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"audioSetup\" "
                                       "val=\"&lt;DEVICESETUP&gt;&lt;?x?&gt;text&lt;/DEVICESETUP&gt;\"/></PROPERTIES>"));
    EXPECT_EQ (StandaloneSettings::readAudioSetup (*makeSettings (file)), nullptr);

    // The other stored form, with the setup as a nested element. The framework turns it into text
    // when it loads the file, and readAudioSetup has to give the element back from that.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" "
                                       "audioDeviceRate=\"44100.0\"/></VALUE></PROPERTIES>"));
    // The settings object is a temporary that is gone at the end of this statement, so the setup
    // that is returned has to stand on its own; it is read in the lines below.
    auto setup = StandaloneSettings::readAudioSetup (*makeSettings (file));
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
    EXPECT_EQ (setup->getDoubleAttribute ("audioDeviceRate"), 44100.0);
}

TEST (StandaloneSettings, CommandLineTextToPath)
{
    // White space around the text is trimmed first, and then one pair of enclosing quotes is
    // removed. Spaces inside the path stay. A single quote mark is the first and the last
    // character at once and has no partner, so it is left alone. A relative path is returned as
    // given, not resolved against a folder.
    const std::pair<const char*, const char*> cases[] = {
        { "",                          "" },
        { "   ",                       "" },
        { "/home/me/cab.state",        "/home/me/cab.state" },
        { "  /home/me/cab.state \n",   "/home/me/cab.state" },
        { "\"/home/me/my cab.state\"", "/home/me/my cab.state" },   // the framework quotes paths with spaces
        { "/home/me/my cab.state",     "/home/me/my cab.state" },
        { "relative.state",            "relative.state" },
        { "\"",                        "\"" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (StandaloneSettings::stateFilePathFromCommandLine (text), String (expected)) << text;
}

// The framework builds strings from the raw arguments, and a string built
// from bytes that are not UTF-8 writes past its buffer: such an argument never
// reaches it, and neither does the rest of a command line that cannot be read
// as meant.
TEST (StandaloneSettings, ArgumentsThatAreNotUtf8AreLeftOutAndSaid)
{
    // 3000 pairs make 6000 invalid bytes before the suffix. The string has to outlive the table
    // below, which holds only a pointer into it.
    const std::string longOverlong = [] { std::string s; for (int i = 0; i < 3000; ++i) s += "\xc1\x81"; return s + ".state"; }();

    // argv is what the system would hand over, kept is what may be passed on, and problems holds
    // the messages for the user, in order.
    struct Case
    {
        const char* what;
        std::vector<const char*> argv;
        std::vector<const char*> kept;      // "=argv" keeps argv as it is
        std::vector<std::string> problems;
    };

    const char* program = "/opt/cab/Speaker_QuillamoreCabs";

    // One bad argument drops the others too: "my" is valid, but on its own it would be a different
    // path from the one typed. The program's name is the exception that needs a substitute, since
    // an argument list must start with one; the name passed to checkArguments takes its place. In
    // the messages, bytes that are not plain printable ASCII are shown as \xNN. In the long row 15
    // pairs of 8 characters, 120 in all, are shown before the dots.
    const Case cases[] = {
        { "no argument", { program }, { program }, {} },
        { "UTF-8 arguments", { program, "/home/me/caf\xc3\xa9 \xf0\x9f\x8e\xb8.state" }, { program, "/home/me/caf\xc3\xa9 \xf0\x9f\x8e\xb8.state" }, {} },
        { "Latin-1", { program, "/home/me/caf\xe9.state" }, { program },
          { "Argument 1 on the command line is not UTF-8 text and was left out: /home/me/caf\\xE9.state" } },
        { "one of two, the other dropped as well", { program, "my", "\xc0\x80.state" }, { program },
          { "Argument 2 on the command line is not UTF-8 text and was left out: \\xC0\\x80.state" } },
        { "a surrogate and a control character", { program, "\xed\xa0\x80\x01" }, { program },
          { "Argument 1 on the command line is not UTF-8 text and was left out: \\xED\\xA0\\x80\\x01" } },
        { "the program's own name", { "/opt/\xff/cab" }, { "Speaker_QuillamoreCabs" },
          { "The program's own name on the command line is not UTF-8 text and was left out: /opt/\\xFF/cab" } },
        { "a long one is cut", { program, longOverlong.c_str() }, { program },
          { "Argument 1 on the command line is not UTF-8 text and was left out: "
            + [] { std::string s; for (int i = 0; i < 15; ++i) s += "\\xC1\\x81"; return s; }() + "..." } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // These arrays do not end in a null pointer as the argv of main does, so the count is the
        // only thing that tells where they stop.
        const auto checked = StandaloneSettings::checkArguments ((int) c.argv.size(), c.argv.data(), "Speaker_QuillamoreCabs");

        // Asserted, not expected, because the loop below indexes both lists and a shorter one
        // would be read past its end.
        ASSERT_EQ (checked.kept.size(), c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_STREQ (checked.kept[i], c.kept[i]);

        ASSERT_EQ (checked.problems.size(), (int) c.problems.size()) << checked.problems.joinIntoString ("\n");
        for (size_t i = 0; i < c.problems.size(); ++i)
            EXPECT_EQ (checked.problems[(int) i], String::fromUTF8 (c.problems[i].c_str()));
    }
}

TEST (StandaloneSettings, FilterStateDecoding)
{
    // "3.<chars>": the framework's base-64 form of the three bytes 1, 2, 3,
    // six bits a character from the lowest bit: 0x030201 = 000011 000000 100000 000001
    // read from the low end gives the table indices 1, 8, 48, 0 -> "A", "H", "v", ".".
    MemoryBlock decoded;
    // The number before the dot is the size in bytes. Three bytes are 24 bits, so exactly four
    // characters must follow it.
    ASSERT_TRUE (StandaloneSettings::decodeFilterState ("3.AHv.", decoded));
    EXPECT_EQ (decoded, bytes ({ 1, 2, 3 }));

    // The size must be plain digits, above zero, and agree with the number of characters after the
    // dot. 4294967299 is 2 to the power of 32, plus 3: cut to 32 bits it would read as 3 and match
    // the four characters, so the size has to be checked before it is narrowed.
    const char* rejected[] = {
        "", "0.", "not base 64!", "abc", ".AHv.",
        "3.", "3.AHv", "3.AHv.A",            // too few or too many characters for the size
        "3.AH v.", "3.AH!.",                  // characters outside the table
        "-1.AHv.", "+3.AHv.", "99999999999.AHv.", "4294967299.AHv.", "67108865.A",
    };

    for (auto text : rejected)
    {
        // The block starts with a value that no case could produce, so that clearing it or writing
        // to it on the way to a failure is noticed.
        MemoryBlock result = bytes ({ 9 });
        EXPECT_FALSE (StandaloneSettings::decodeFilterState (text, result)) << text;
        EXPECT_EQ (result, bytes ({ 9 })) << "a failed decode leaves the block alone: " << text;
    }
}

TEST (StandaloneSettings, ReadingStateFiles)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("a.state");
    // The length is given so that the zero that ends the literal does not become an eighth byte.
    ASSERT_TRUE (file.replaceWithData ("VC2!abc", 7));

    MemoryBlock result;
    EXPECT_TRUE (StandaloneSettings::readStateFile (file, result));
    EXPECT_EQ (result, MemoryBlock ("VC2!abc", 7));

    const auto empty = temp.folder.getChildFile ("empty.state");
    ASSERT_TRUE (empty.create().wasOk());
    // The block still holds the seven bytes of the first file, so the check for emptiness after
    // this shows that a successful read replaces the content and does not add to it.
    EXPECT_TRUE (StandaloneSettings::readStateFile (empty, result)) << "an empty file is read; the processor ignores it";
    EXPECT_TRUE (result.isEmpty());

    EXPECT_FALSE (StandaloneSettings::readStateFile (temp.folder.getChildFile ("missing.state"), result));
    EXPECT_FALSE (StandaloneSettings::readStateFile (temp.folder, result)) << "a folder";

    // Up to the largest state a file may hold it is read whole; one byte
    // more and it is not read into memory, but counts as read.
    const auto large = temp.folder.getChildFile ("large.state");

    for (const auto size : { StateFile::largestStateSize, StateFile::largestStateSize + 1 })
    {
        {
            // Only the four bytes at the start and one at the end are written. Moving to size - 1
            // before the last byte gives the file exactly the wanted size without writing
            // everything between.
            FileOutputStream out (large);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (out.write ("VC2!", 4));
            ASSERT_TRUE (out.setPosition (size - 1));
            ASSERT_TRUE (out.writeByte (1));
        }

        ASSERT_EQ (large.getSize(), size);
        // Old content, so that the oversized file is seen to empty the block: the call returns
        // true there but delivers nothing.
        result = MemoryBlock ("old", 3);
        EXPECT_TRUE (StandaloneSettings::readStateFile (large, result)) << size;
        EXPECT_EQ ((int64) result.getSize(), size <= StateFile::largestStateSize ? size : 0) << size;
        // The stream of the next round would append to this file, and the size would come out
        // wrong.
        ASSERT_TRUE (large.deleteFile());
    }
}

TEST (StandaloneSettings, ReadingWithoutPermissionFails)
{
    // Root reads a file whatever its mode says, so the refusal expected below would not come.
    if (! permissionsAreEnforced())
        GTEST_SKIP() << "file permissions are not enforced here (root, or Windows)";

    TempFolder temp;
    const auto file = temp.folder.getChildFile ("a.state");
    ASSERT_TRUE (file.replaceWithData ("VC2!abc", 7));
    MemoryBlock result;
   #if JUCE_LINUX
    // Mode 0 takes the read permission from the owner as well. The temporary folder can still be
    // cleared, since deleting a file needs write permission on its folder and not on the file.
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0), 0);
   #endif
    EXPECT_FALSE (StandaloneSettings::readStateFile (file, result)) << "no read permission";
}

TEST (StandaloneSettings, WritingReplacesTheWholeFile)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("my cab.state");
    // Longer than the new content on purpose: a write that only went over the beginning would
    // leave the old tail, and the comparison would fail.
    ASSERT_TRUE (file.replaceWithText ("a much longer old content than the new one"));

    EXPECT_TRUE (StandaloneSettings::writeStateFile (file, bytes ({ 0, 1, 2, 255 })));

    MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, bytes ({ 0, 1, 2, 255 }));
    // Visible entries and names starting with a dot are counted separately, as a temporary file
    // could have either kind of name.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (File::findFilesAndDirectories | File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (File::findFiles, ".*"), 0) << "no temporary file left behind";

    const auto fresh = temp.folder.getChildFile ("new.state");
    EXPECT_TRUE (StandaloneSettings::writeStateFile (fresh, bytes ({ 7 })));
    // loadFileAsData adds to what the block already holds, so the four bytes from the first file
    // have to go before the second is loaded.
    written.reset();
    ASSERT_TRUE (fresh.loadFileAsData (written));
    EXPECT_EQ (written, bytes ({ 7 }));
}

#if JUCE_LINUX
// A state saved over an earlier one keeps that file's mode (a private file
// stays private) and, when root saves over another user's file, its owner and
// group.
TEST (StandaloneSettings, WritingKeepsTheFilesModeOwnerAndGroup)
{
    namespace Unprivileged = TestSupport::Unprivileged;
    TempFolder temp;
    const auto group = Unprivileged::otherGroup();

    // With the usual umask of 022 a newly made file gets 0644, which is none of these modes. A
    // replacement that did not take over the old file's mode would therefore be noticed in each
    // round.
    for (const mode_t mode : { 0600u, 0640u, 0660u })
    {
        SCOPED_TRACE (String::formatted ("%o", (unsigned) mode));
        const auto file = temp.folder.getChildFile ("kept.state");
        ASSERT_TRUE (file.replaceWithText ("the state saved before"));
        ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), mode), 0);

        // Only root may give a file to another user. For anyone else, or where no second group is
        // found, the test still checks that the mode, owner and group are unchanged.
        if (Unprivileged::isRoot() && group.has_value())
        {
            ASSERT_EQ (chown (file.getFullPathName().toRawUTF8(), Unprivileged::user().uid, *group), 0);
        }

        // Taken before the write, because afterwards the path may lead to a different file that
        // has replaced this one.
        const auto owner = Unprivileged::ownerOf (file);
        EXPECT_TRUE (StandaloneSettings::writeStateFile (file, bytes ({ 1, 2, 3 })));

        MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        EXPECT_EQ (written, bytes ({ 1, 2, 3 }));
        EXPECT_EQ (Unprivileged::modeOf (file), mode);
        EXPECT_EQ (Unprivileged::ownerOf (file).uid, owner.uid);
        EXPECT_EQ (Unprivileged::ownerOf (file).gid, owner.gid);
    }
}
#endif

TEST (StandaloneSettings, FailedWritesLeaveTheOldFile)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("keep.state");
    const String old ("the state saved before");
    ASSERT_TRUE (file.replaceWithText (old));

    // An empty block is refused outright, so a caller that failed to produce a state cannot wipe
    // out the one saved before.
    EXPECT_FALSE (StandaloneSettings::writeStateFile (file, {})) << "an empty block would delete the file";
    EXPECT_EQ (file.loadFileAsString(), old);

    EXPECT_FALSE (StandaloneSettings::writeStateFile (temp.folder, bytes ({ 1 }))) << "a folder";
    EXPECT_TRUE (temp.folder.isDirectory());

    // A path below a regular file, which can never be created. The next case has a parent folder
    // that does not exist; writeStateFile reports failure for it and does not make the folder.
    const auto notAFolder = file.getChildFile ("inside.state");
    EXPECT_FALSE (StandaloneSettings::writeStateFile (notAFolder, bytes ({ 1 }))) << "parent is a file";
    EXPECT_FALSE (StandaloneSettings::writeStateFile (temp.folder.getChildFile ("missing/x.state"), bytes ({ 1 })));
    EXPECT_EQ (file.loadFileAsString(), old);
}

TEST (StandaloneSettings, FailedWriteIntoLockedFolderLeavesTheOldFile)
{
    if (! permissionsAreEnforced())
        GTEST_SKIP() << "folder permissions are not enforced here (root, or Windows)";

    TempFolder temp;
    const String old ("the state saved before");
    const auto locked = temp.folder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory().wasOk());
    const auto lockedFile = locked.getChildFile ("keep.state");
    ASSERT_TRUE (lockedFile.replaceWithText (old));
   #if JUCE_LINUX
    // 0555 lets the folder be listed and entered but allows no new, renamed or deleted entries.
    // The file itself stays writable, so writing straight into it would succeed; the failure
    // expected here is that of a write that needs the folder.
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
   #endif
    EXPECT_FALSE (StandaloneSettings::writeStateFile (lockedFile, bytes ({ 1, 2 })));
    EXPECT_EQ (lockedFile.loadFileAsString(), old);
   #if JUCE_LINUX
    // Write permission has to come back before the test ends, or the temporary folder could not
    // delete what is inside.
    chmod (locked.getFullPathName().toRawUTF8(), 0755);
   #endif
}

//==============================================================================
// The settings file as the application writes it

namespace
{
    using StandaloneSettings::SettingsFile;

    /** The settings as the framework reads them back from the disk. */
    std::unique_ptr<PropertiesFile> onDisk (const File& file)
    {
        auto options = StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs");
        // The reader must never write, not even when it is destroyed, or it could change the file
        // that the SettingsFile under test is responsible for.
        options.doNotSave = true;
        return std::make_unique<PropertiesFile> (file, options);
    }

    // JUCE timers fire only while the message loop runs, so a plain sleep would never let the
    // delayed write happen.
    void runMessageLoop (int milliseconds) { MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

   #if JUCE_LINUX
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    // A failed stat gives -1, which equals no mode.
    int modeOf (const File& file)
    {
        struct stat info;
        return stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }
   #endif
}

// The framework's own timer starts again at every change, so a steady stream
// of changes never reached the disk. Here the first change not yet written
// sets the time of the write: while a value changes every 100 ms for 2 s,
// the disk is never far behind.
TEST (StandaloneSettingsFile, AStreamOfChangesReachesTheDiskAsItGoes)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("settings.xml");
    SettingsFile settings (file, StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs"));

    // 250 ms nominal; the bound leaves room for a loaded machine, far below
    // the 2 s that a timer started again at every change would lag.
    constexpr int changeEveryMs = 100, changes = 20, largestLagMs = 800;
    int largestLag = 0;

    for (int i = 1; i <= changes; ++i)
    {
        settings.setValue ("n", i);
        runMessageLoop (changeEveryMs);
        const auto written = onDisk (file)->getIntValue ("n", 0);
        // The lag counts the changes the disk is behind, plus the 100 ms just waited: at i = 5
        // with 3 on the disk it is (5 - 3 + 1) * 100 = 300 ms. If nothing were written until the
        // end, the last round would give 2100 ms, well over the bound.
        largestLag = std::max (largestLag, (i - written + 1) * changeEveryMs);
    }

    EXPECT_LE (largestLag, largestLagMs);
    // Longer than the 250 ms delay, so a write still pending for the last change has had its turn.
    runMessageLoop (600);
    EXPECT_EQ (onDisk (file)->getIntValue ("n", 0), changes) << "the last change is written too";
    EXPECT_FALSE (settings.needsToBeSaved());
}

TEST (StandaloneSettingsFile, WhatIsWrittenReadsBackAsItWas)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("settings.xml");

    // The audio setup as the device manager writes it; a value holding
    // markup that the framework's parser loops on is stored as text, never
    // parsed (its own writer parses every value).
    const std::pair<const char*, const char*> values[] {
        { "windowX", "341" },
        { "audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioDeviceRate=\"44100.0\"/>" },
        { "lastStateFile", "/home/me/my \"cab\" & <amp>.state" },
        { "filterState", "3.AHv." },
        { "trap", "<A><B c=\"d\" <?x?>text</B></A>" },
    };

    {
        SettingsFile settings (file, StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs"));

        for (const auto& [key, value] : values)
            settings.setValue (key, value);

        // Writes at once instead of waiting for the timer, and returns the result, which the
        // timer's write has no caller to give to.
        EXPECT_TRUE (settings.writeIfNeeded().wasOk());
    }

    const auto read = onDisk (file);
    ASSERT_TRUE (read->isValidFile());

    // Values must come back character for character, including quotes, ampersands and angle
    // brackets, whether they were stored as attribute text or as a nested element.
    for (const auto& [key, value] : values)
        EXPECT_EQ (read->getValue (key), String (value)) << key;

    // What this class writes has to pass the check for damaged files; otherwise the application's
    // own settings would be moved aside.
    EXPECT_EQ (StandaloneSettings::setAsideIfNotSettings (file).outcome, StandaloneSettings::SetAside::Outcome::kept);
    EXPECT_EQ (temp.names(), StringArray ("settings.xml")) << "no temporary file left behind";
}

// A settings file that the user made read-only is kept as it is: every write
// is refused, the first refusal is told, and neither this class nor the
// framework it is built on writes over the file when it goes. (The mode is
// honoured as root too: like the shells' "noclobber", it is what chmod asks.)
TEST (StandaloneSettingsFile, AReadOnlyFileIsKeptAndToldOnce)
{
   #if ! JUCE_LINUX
    GTEST_SKIP() << "read-only by mode is a POSIX test";
   #else
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("settings.xml");
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"windowX\" val=\"40\"/></PROPERTIES>\n"));
    const auto old = file.loadFileAsString();
    // The folder stays writable, and on POSIX that is enough to replace a file by renaming another
    // over it, whatever the file's own mode. The refusal must therefore come from looking at the
    // mode.
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0444), 0);

    // Declared outside the block because the callback refers to it and may still be called while
    // the settings object is being destroyed.
    StringArray told;
    {
        SettingsFile settings (file, StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs"));
        settings.onFirstFailedWrite = [&told] (const String& message) { told.add (message); };
        EXPECT_EQ (settings.getIntValue ("windowX"), 40) << "it is read all the same";

        settings.setValue ("windowX", 41);
        const auto result = settings.writeIfNeeded();
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "the file is read-only");

        // A second change, tried by the timer during the loop and then once more directly. Both
        // fail, and neither may add a second message.
        settings.setValue ("windowX", 42);
        runMessageLoop (600);
        EXPECT_TRUE (settings.writeIfNeeded().failed());
        EXPECT_TRUE (settings.needsToBeSaved()) << "what failed is tried again at the next write";
    }

    // Counted after the settings object is gone, so a message or a write from its destructor would
    // be caught here and in the checks that follow.
    ASSERT_EQ (told.size(), 1) << told.joinIntoString ("\n");
    EXPECT_TRUE (told[0].contains (file.getFullPathName()) && told[0].contains ("read-only")) << told[0];
    EXPECT_EQ (file.loadFileAsString(), old);
    EXPECT_EQ (modeOf (file), 0444);
    EXPECT_EQ (temp.names(), StringArray ("settings.xml"));
   #endif
}

TEST (StandaloneSettingsFile, AReplacedFileKeepsItsPermissions)
{
   #if ! JUCE_LINUX
    GTEST_SKIP() << "modes are a POSIX test";
   #else
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("settings.xml");

    // Under a umask of 022 a new file would be 0644, which is none of these, so the mode has to be
    // carried over from the file that is replaced.
    for (const int mode : { 0600, 0640, 0664 })
    {
        SCOPED_TRACE (mode);
        ASSERT_TRUE (file.replaceWithText ("<PROPERTIES/>"));
        ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode), 0);

        SettingsFile settings (file, StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs"));
        // The mode doubles as the value, which makes it different in each round: 0600 is stored as
        // 384, 0640 as 416 and 0664 as 436. The trace above shows the same decimal numbers.
        settings.setValue ("windowX", mode);
        ASSERT_TRUE (settings.writeIfNeeded().wasOk());
        EXPECT_EQ (onDisk (file)->getIntValue ("windowX"), mode);
        EXPECT_EQ (modeOf (file), mode);
    }
   #endif
}

// A write that cannot happen names its reason, is told once, and leaves
// what was there.
TEST (StandaloneSettingsFile, AFailedWriteNamesItsReason)
{
    TempFolder temp;
    const auto notAFolder = temp.folder.getChildFile ("file");
    ASSERT_TRUE (notAFolder.replaceWithText ("kept"));
    const auto inAFolder = temp.folder.getChildFile ("folder");
    ASSERT_TRUE (inAFolder.createDirectory().wasOk());

    // Two obstacles that no permission can lift, so they work for root too: a regular file where
    // the parent folder should be, and a folder at the path of the settings file itself.
    const std::pair<File, const char*> cases[] {
        { notAFolder.getChildFile ("settings.xml"), "its folder cannot be made" },
        { inAFolder, "a folder has its name" },
    };

    for (const auto& [file, reason] : cases)
    {
        SCOPED_TRACE (reason);
        int told = 0;
        SettingsFile settings (file, StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs"));
        settings.onFirstFailedWrite = [&told] (const String&) { ++told; };
        settings.setValue ("windowX", 1);
        const auto result = settings.writeIfNeeded();
        // Only the beginning is compared, which leaves room for further detail after the reason.
        EXPECT_TRUE (result.getErrorMessage().startsWith (reason)) << result.getErrorMessage();
        settings.setValue ("windowX", 2);
        settings.writeIfNeeded();
        EXPECT_EQ (told, 1);
    }

    EXPECT_EQ (notAFolder.loadFileAsString(), "kept");
    EXPECT_TRUE (inAFolder.isDirectory());
}

TEST (StandaloneSettingsFile, AReadOnlyFolderKeepsTheFile)
{
    if (! permissionsAreEnforced())
        GTEST_SKIP() << "folder permissions are not enforced here (root, or Windows)";

   #if JUCE_LINUX
    TempFolder temp;
    const auto locked = temp.folder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory().wasOk());
    const auto file = locked.getChildFile ("settings.xml");
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"windowX\" val=\"40\"/></PROPERTIES>"));
    const auto old = file.loadFileAsString();
    // The file keeps its own write permission; only the folder refuses new entries. The write must
    // fail and not fall back to changing the file in place, which could leave it half written.
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);

    int told = 0;
    {
        SettingsFile settings (file, StandaloneSettings::makeOptions ("Speaker_QuillamoreCabs"));
        settings.onFirstFailedWrite = [&told] (const String&) { ++told; };
        settings.setValue ("windowX", 41);
        EXPECT_TRUE (settings.writeIfNeeded().getErrorMessage().startsWith ("no file can be made in its folder"));
    }

    // Checked after the block so that an attempt made by the destructor is included: it must
    // neither report again nor touch the file.
    EXPECT_EQ (told, 1);
    EXPECT_EQ (file.loadFileAsString(), old);
    chmod (locked.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (locked.getNumberOfChildFiles (File::findFiles, "*"), 1);
   #endif
}

// The window title shows the application's version: the project's own, a
// real release number, never the placeholder 0.0.0.
TEST (StandaloneApplication, VersionIsTheProjectVersion)
{
    // Only constructed, not started, so no window or audio device is needed to ask for the
    // version.
    StandaloneFilterApplication application;
    const auto version = application.getApplicationVersion();

    EXPECT_EQ (version, String (CABSIM_PROJECT_VERSION));
    EXPECT_NE (version, "0.0.0");

    StringArray parts;
    // Splits at the dots, with no quote characters. Empty parts are kept, so "1..2" gives three
    // parts with an empty one in the middle; containsOnly is true for an empty string, which is
    // why the loop asks for isNotEmpty as well. A suffix such as in "1.2.3-rc1" fails on its last
    // part.
    parts.addTokens (version, ".", {});
    ASSERT_EQ (parts.size(), 3) << version;

    for (auto& part : parts)
        EXPECT_TRUE (part.isNotEmpty() && part.containsOnly ("0123456789")) << version;
}
