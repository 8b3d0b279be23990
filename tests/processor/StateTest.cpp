#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "processor/FactorySounds.h"
#include "processor/PluginProcessor.h"
#include "processor/StateDocument.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    using Values = std::array<float, 81>;

    Values valuesOf (Speaker_QuillamoreCabsAudioProcessor& processor)
    {
        Values values {};
        for (int i = 0; i < 81; ++i)
            values[(size_t) i] = processor.getParameter (i);
        return values;
    }

    bool sameBits (float a, float b)
    {
        // Tells -0 from 0, which the exact conversion test needs and expectSameValues does not
        // want.
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    void expectSameValues (const Values& a, const Values& b)
    {
        // NaN is unequal to itself, so a pair of NaNs is accepted explicitly; without that, a
        // correct round trip of NaN would fail.
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE (a[i] == b[i] || (std::isnan (a[i]) && std::isnan (b[i])))   // -0 reads back as 0
                << "parameter " << i << ": " << a[i] << " vs " << b[i];
    }

    /** A block in the framework's binary form, with the text as given. */
    juce::MemoryBlock blockFromText (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // The stream writes integers in little-endian order, so the block starts with the bytes 56
        // 43 32 21, the same ones the hand-made blocks further down spell out.
        out.writeInt (0x21324356);
        // The stated length counts the zero byte that ends the text, and the write below includes
        // that byte as well.
        out.writeInt ((int) xmlText.getNumBytesAsUTF8() + 1);
        out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8() + 1);
        // The stream may reserve more memory than it uses. Flushing trims the block to the bytes
        // written, and this has to happen before the block is returned.
        out.flush();
        return block;
    }

    /** A fresh processor with its change flag lowered, given a block. */
    struct Restore
    {
        // The order matters: the flag goes down before the restore, so a raised flag afterwards is
        // the restore's doing, and the two snapshots enclose nothing but that call. The block is
        // used only inside the constructor.
        explicit Restore (const juce::MemoryBlock& block)
        {
            processor.parametersChanged = false;
            before = valuesOf (processor);
            processor.setStateInformation (block.getData(), (int) block.getSize());
            after = valuesOf (processor);
        }

        Speaker_QuillamoreCabsAudioProcessor processor;
        Values before {}, after {};
    };
}

TEST (StateDocument, ShapeOfAFreshProcessorsDocument)
{
    Speaker_QuillamoreCabsAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Root");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 77);

    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "mic1_is_activated");
    EXPECT_EQ (xml->getChildElement (0)->getAllSubText(), "1");
    EXPECT_EQ (xml->getChildElement (68)->getTagName(), "eco_mode");
    EXPECT_EQ (xml->getChildElement (68)->getAllSubText(), "0");

    // Document order: the power-amp flags come before the positions.
    const std::pair<int, const char*> spots[] {
        { 9, "spkr1_SM57_V30_is_selected" }, { 10, "spkr1_SM57_G12T75_is_selected" },
        { 22, "poweramp1_tube_is_selected" }, { 24, "spkr1_SM57_V30_position" },
        { 32, "spkr1_AT4050_V30_position" }, { 33, "mic2_is_activated" },
        { 57, "spkr2_SM57_V30_position" }, { 66, "balance" }, { 67, "create_new_IRsum" },
        // The tone controls after the original 69 children, in table order.
        { 69, "output_level" }, { 70, "low_cut" }, { 71, "high_cut" },
        { 72, "mic2_polarity_inverted" }, { 73, "mic2_delay_ms" }, { 74, "mic1_delay_ms" },
        // Whether each microphone plays its own IR file.
        { 75, "mic1_uses_ir_file" }, { 76, "mic2_uses_ir_file" },
    };

    for (auto [position, tag] : spots)
        EXPECT_EQ (xml->getChildElement (position)->getTagName(), tag) << position;

    // Every child: the identifier of a saved parameter, once, holding one text
    // node with the value as getParameterText shows it.
    juce::StringArray seen;
    for (auto* child : xml->getChildIterator())
    {
        auto tag = child->getTagName();
        EXPECT_FALSE (seen.contains (tag)) << tag;
        seen.add (tag);

        ASSERT_EQ (child->getNumChildElements(), 1) << tag;
        EXPECT_TRUE (child->getFirstChildElement()->isTextElement());

        int index = -1;
        for (int i = 0; i < 81; ++i)
            if (processor.getParameterName (i) == tag)
                index = i;

        ASSERT_GE (index, 0) << tag;
        EXPECT_EQ (child->getAllSubText(), processor.getParameterText (index)) << tag;
    }

    for (auto unsaved : { "mic1_load_new_IR", "mic2_load_new_IR", "eco_mode__was_toggled", "has_clipped" })
        EXPECT_FALSE (seen.contains (unsaved)) << unsaved;

    // The balance's text.
    EXPECT_EQ (xml->getChildElement (66)->getAllSubText(), "-0.5");
}

TEST (StateDocument, SavingChangesNothing)
{
    Speaker_QuillamoreCabsAudioProcessor processor;
    // A save must not look like an edit, so the flag has to be still down after it.
    processor.parametersChanged = false;
    auto before = valuesOf (processor);

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    expectSameValues (valuesOf (processor), before);
    EXPECT_FALSE (processor.parametersChanged.load());
}

TEST (StateDocument, RoundTripCarriesEverySavedValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Values that survive six significant digits exactly, and the special ones.
    const float values[] { 0.0f, 1.0f, 2.0f, -0.5f, 7.9f, 0.1f, 1e30f, -0.0f, nan, inf, -inf, 3.0f };

    Speaker_QuillamoreCabsAudioProcessor source;
    for (int i = 0; i < 81; ++i)
        source.setParameter (i, values[(size_t) i % std::size (values)]);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    Speaker_QuillamoreCabsAudioProcessor restored;
    restored.parametersChanged = false;
    const auto defaults = valuesOf (restored);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (restored.parametersChanged.load());

    const auto sourceValues = valuesOf (source);
    auto expected = sourceValues;

    // The unsaved four keep the restored processor's own values.
    for (int unsaved : { 67, 68, 71, 72 })
        expected[(size_t) unsaved] = defaults[(size_t) unsaved];

    expectSameValues (valuesOf (restored), expected);
}

TEST (StateDocument, UserChoiceSurvivesARoundTrip)
{
    Speaker_QuillamoreCabsAudioProcessor source;
    // Rows 38 and 51 start at 0 and row 35 at 1, so all three are moved away from their defaults.
    // A restore that fell back to the default selection would fail on each of them.
    source.setParameter (38, 1.0f);   // mic2_i5_is_selected
    source.setParameter (51, 1.0f);   // spkr2_i5_V30_is_selected
    source.setParameter (35, 0.0f);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    Restore restore (block);
    EXPECT_EQ (restore.processor.getParameter (51), 1.0f);
    EXPECT_EQ (restore.processor.getParameter (38), 1.0f);
    EXPECT_EQ (restore.processor.getParameter (35), 0.0f);
}

TEST (StateDocument, HowChildrenAreRead)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        const char* xml;
        std::vector<std::pair<int, float>> changes;   // every other value stays
    };

    // A child counts if its tag matches a parameter name, whatever the case, and its value is all
    // the text below it, so "0." and "5" in two grandchildren join to 0.5. Text that does not
    // start with a number reads as 0: the empty create_new_IRsum goes from 1 to 0. The two load
    // requests are never saved but are still read if a document has them, whereas has_clipped and
    // eco_mode__was_toggled are skipped.
    const std::vector<Case> cases {
        { "any root name", "<Whatever><balance>0.25</balance></Whatever>", { { 66, 0.25f } } },
        { "capital letters", "<Root><MIC1_IS_ACTIVATED>0</MIC1_IS_ACTIVATED></Root>", { { 0, 0.0f } } },
        { "mixed case", "<Root><Spkr1_SM57_V30_Position>3</Spkr1_SM57_V30_Position></Root>", { { 10, 3.0f } } },
        { "ignored tags", "<Root><has_clipped>1</has_clipped><eco_mode__was_toggled>0</eco_mode__was_toggled><nonsense>4</nonsense></Root>", {} },
        { "load requests restored", "<Root><mic1_load_new_IR>0</mic1_load_new_IR><mic2_load_new_IR>0.5</mic2_load_new_IR></Root>", { { 67, 0.0f }, { 68, 0.5f } } },
        { "later wins", "<Root><balance>0.3</balance><balance>0.7</balance></Root>", { { 66, 0.7f } } },
        { "2.5 and abc", "<Root><spkr1_SM57_V30_position>2.5</spkr1_SM57_V30_position><spkr1_SM7_V30_position>abc</spkr1_SM7_V30_position></Root>", { { 10, 2.5f }, { 15, 0.0f } } },
        { "leading number", "<Root><balance>  0.75xyz</balance></Root>", { { 66, 0.75f } } },
        { "empty text", "<Root><eco_mode/><create_new_IRsum></create_new_IRsum></Root>", { { 69, 0.0f } } },
        { "grandchildren count as text", "<Root><balance><a>0.</a><b>5</b></balance></Root>", { { 66, 0.5f } } },
        { "grandchildren are not visited", "<Root><wrapper><balance>0.9</balance></wrapper></Root>", {} },
        { "nan", "<Root><balance>nan</balance></Root>", { { 66, nan } } },
        { "1e40 becomes infinity", "<Root><balance>1e40</balance></Root>", { { 66, inf } } },
        { "-1e40 becomes -infinity", "<Root><balance>-1e40</balance></Root>", { { 66, -inf } } },
        { "1e400", "<Root><balance>1e400</balance></Root>", { { 66, inf } } },
        { "just below the overflow", "<Root><balance>3.4028235e38</balance></Root>", { { 66, std::numeric_limits<float>::max() } } },
        { "tiny", "<Root><balance>1e-50</balance></Root>", { { 66, 0.0f } } },
        { "empty root", "<Root/>", {} },
        { "attributes ignored", "<Root balance=\"1\"><eco_mode x=\"2\">1</eco_mode></Root>", { { 70, 1.0f } } },
        { "xml header and comment", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved --><Root><eco_mode>1</eco_mode></Root>", { { 70, 1.0f } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Restore restore (blockFromText (c.xml));

        // The documents without tone controls set those rows to their defaults, which a fresh
        // processor already holds, so the expectation needs no entry for them.
        auto expected = restore.before;
        for (auto [index, value] : c.changes)
            expected[(size_t) index] = value;

        expectSameValues (restore.after, expected);
        // Also holds for the empty root and for the document with only ignored tags: a document
        // that parses counts as a change, whatever it contains.
        EXPECT_TRUE (restore.processor.parametersChanged.load());
    }
}

// The tone controls and the own-IR-file switches after the original 69
// children: a document of a build without them (the first 69 children of
// today's, in the same order) restores their defaults, and a build without
// them, which skips tags it does not know, reads the first 69 children of a
// new document as its own.
TEST (StateDocument, ToneControlsAndDocumentsOfOtherBuilds)
{
    Speaker_QuillamoreCabsAudioProcessor source;
    const std::pair<int, float> tone[] { { 73, -6.5f }, { 74, 120.0f }, { 75, 8000.0f }, { 76, 1.0f }, { 77, 0.75f },
                                         { 78, 1.25f }, { 79, 1.0f }, { 80, 1.0f } };
    for (auto [index, value] : tone)
        source.setParameter (index, value);
    source.setParameter (66, 0.3f);

    juce::MemoryBlock block;
    source.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 77);

    // Round trip: every tone value back.
    {
        Restore restore (block);
        for (auto [index, value] : tone)
            EXPECT_EQ (restore.processor.getParameter (index), value) << index;
    }

    // The old build's identifiers: the 71 it accepts. None of them matches a
    // tone child, so it skips them; its own 69 come first, as it writes them.
    Speaker_QuillamoreCabsAudioProcessor names;
    for (int c = 69; c < 77; ++c)
        for (int i = 0; i < 73; ++i)
            EXPECT_FALSE (xml->getChildElement (c)->hasTagName (names.getParameterName (i))) << c << " " << i;

    // An old document: the same without the tone children. A processor whose
    // tone controls were moved gets their defaults back and everything else
    // the document holds.
    auto oldDocument = std::make_unique<juce::XmlElement> (*xml);
    for (int c = 76; c >= 69; --c)
        oldDocument->removeChildElement (oldDocument->getChildElement (c), true);

    juce::MemoryBlock oldBlock;
    juce::AudioProcessor::copyXmlToBinary (*oldDocument, oldBlock);

    Speaker_QuillamoreCabsAudioProcessor target;
    for (auto [index, value] : tone)
        target.setParameter (index, value);
    target.setParameter (69, 0.0f);
    target.setStateInformation (oldBlock.getData(), (int) oldBlock.getSize());

    EXPECT_EQ (target.getParameter (73), 0.0f);
    EXPECT_EQ (target.getParameter (74), 20.0f);
    EXPECT_EQ (target.getParameter (75), 20000.0f);
    EXPECT_EQ (target.getParameter (76), 0.0f);
    EXPECT_EQ (target.getParameter (77), 0.0f);
    EXPECT_EQ (target.getParameter (78), 0.0f);
    EXPECT_EQ (target.getParameter (79), 0.0f);
    EXPECT_EQ (target.getParameter (80), 0.0f);
    EXPECT_FLOAT_EQ (target.getParameter (66), 0.3f);
    EXPECT_EQ (target.getParameter (69), source.getParameter (69));   // as the document holds it

    // A restore raises no request of its own, tone rows included; a write
    // by the editor or a host raises the rebuild request.
    Speaker_QuillamoreCabsAudioProcessor writer;
    writer.setParameter (69, 0.0f);
    writer.setParameter (74, 80.0f);
    EXPECT_EQ (writer.getParameter (69), 1.0f);
}

TEST (StateDocument, BlocksWithoutADocumentChangeNothing)
{
    auto valid = blockFromText ("<Root><balance>0.25</balance></Root>");

    auto withLength = [&] (juce::uint32 length)
    {
        auto block = valid;
        static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return block;
    };

    auto fromBytes = [] (std::initializer_list<int> bytes)
    {
        juce::MemoryBlock block;
        for (auto b : bytes)
            block.append (&b, 1);   // little-endian: the low byte
        return block;
    };

    auto deep = [] (int depth)
    {
        juce::String text ("<Root><balance>");
        text += juce::String::repeatedString ("<a>", depth) + "0.25" + juce::String::repeatedString ("</a>", depth);
        return text + "</balance></Root>";
    };

    auto manyChildren = [] (int count)
    {
        return "<Root>" + juce::String::repeatedString ("<balance>0.25</balance>", count) + "</Root>";
    };

    struct Case { const char* name; juce::MemoryBlock block; };

    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    auto truncatedTag = valid;
    truncatedTag.setSize (20);

    const std::vector<Case> cases {
        { "empty", {} },
        { "8 bytes of the header", juce::MemoryBlock (valid.getData(), 8) },
        { "8 zero bytes", juce::MemoryBlock (8, true) },
        { "wrong magic", wrongMagic },
        { "length 0", withLength (0) },
        { "negative length", withLength (0xffffffffu) },
        { "length 2^31", withLength (0x80000000u) },
        { "text cut inside a tag", truncatedTag },
        { "stated length beyond the block", withLength (1000000) },
        { "stated length one byte beyond the text and its zero", withLength ((juce::uint32) valid.getSize() - 8 + 1) },
        { "malformed xml", blockFromText ("<Root><balance>0.25</Root>") },
        { "not xml", blockFromText ("balance = 0.25") },
        { "unterminated comment", blockFromText ("<!-- <Root><balance>0.25</balance></Root>") },
        { "a lone lead byte at the end", fromBytes ({ 0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0, 0xf0 }) },
        { "invalid utf-8", fromBytes ({ 0x56, 0x43, 0x32, 0x21, 40, 0, 0, 0, '<', 0xff, 0xfe, 0xc3, '>', 0x80, 0xf8, '<', '/', 0xe2 }) },
        { "0xff run after a tag (fuzzer finding)", [] {
              juce::MemoryBlock b ("VC2!\x35\0\0\0<X><JNA", 15);
              for (int i = 0; i < 60; ++i)
                  b.append ("\xff", 1);
              return b;
          }() },
        { "overlong forms in a CDATA section (fuzzer finding)", [] {
              juce::MemoryBlock b;
              const char start[] = "VC2!\0\0\0\0<Root><balance><![CDATA[1e1234567";
              const char end[] = "]]></balance></Root>";
              b.append (start, sizeof (start) - 1);
              for (int i = 0; i < 40; ++i)
                  b.append ("\xc1\x81", 2);   // 'A' in two bytes
              b.append (end, sizeof (end));
              static_cast<juce::uint32*> (b.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) b.getSize() - 8);
              return b;
          }() },
        { "a reference beyond Unicode", blockFromText ("<Root><balance>1e1234567&#x7FFFFFFF;</balance></Root>") },
        { "a reference to a surrogate", blockFromText ("<Root><balance>0.5&#xD800;</balance></Root>") },
        { "a reference to 0", blockFromText ("<Root><balance>0.5&#0;</balance></Root>") },
        { "a hexadecimal reference of 9 digits", blockFromText ("<Root><balance>0.5&#x000000041;</balance></Root>") },
        { "a bare ampersand", blockFromText ("<Root><balance>0.5 & 1</balance></Root>") },
        { "an unknown name holding a cut-off reference (fuzzer finding)",
          blockFromText ("<Root><balance>0.&<balance>22-9\"?>0.&#xa999;</balance></Root>") },
        { "an ampersand before a cut multi-byte sequence (fuzzer finding)",
          fromBytes ({ 0x56, 0x43, 0x32, 0x21, 6, 0, 0, 0, 0xf0, '&', 'a', 'm', 0xf0, 0x9d }) },
        { "nesting beyond the limit", blockFromText (deep (100000)) },
        { "more elements than the limit", blockFromText (manyChildren (StateDocument::maxMarkupCount)) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Restore restore (c.block);
        expectSameValues (restore.after, restore.before);
        EXPECT_FALSE (restore.processor.parametersChanged.load());
    }

    // A null pointer with a size is refused too.
    Speaker_QuillamoreCabsAudioProcessor processor;
    processor.parametersChanged = false;
    processor.setStateInformation (nullptr, 100);
    EXPECT_FALSE (processor.parametersChanged.load());
}

// A state file cut short (a copy that stopped, a full disk, a crash while
// saving) keeps its header: its text is shorter than the length the header
// states. The framework reads the part that is there and its parser takes
// much of what is left as a whole document, so without care a cut file
// restores a mixture of its own first values and the ones before.
TEST (StateDocument, AStateCutShortIsRefusedAtEveryCutPoint)
{
    Speaker_QuillamoreCabsAudioProcessor source;
    for (int i = 0; i < 78; ++i)
        source.setParameter (i, 1.0f);
    source.setParameter (ParameterTable::balance, 0.3f);

    juce::MemoryBlock whole;
    source.getStateInformation (whole);
    const auto size = (int) whole.getSize();
    ASSERT_GT (size, 3000);

    Speaker_QuillamoreCabsAudioProcessor target;
    const auto before = valuesOf (target);
    int frameworkTakes = 0;

    for (int cut = 0; cut < size - 1; ++cut)
    {
        SCOPED_TRACE (cut);
        const auto decoded = StateDocument::decodeBlock (whole.getData(), cut);
        EXPECT_EQ (decoded.document, nullptr);
        EXPECT_EQ (decoded.refusal, cut > 8 ? StateDocument::Refusal::cutShort : StateDocument::Refusal::notADocument);

        target.parametersChanged = false;
        target.setStateInformation (whole.getData(), cut);
        EXPECT_FALSE (target.parametersChanged.load());

        if (juce::AudioProcessor::getXmlFromBinary (whole.getData(), cut) != nullptr)
            ++frameworkTakes;
    }

    expectSameValues (valuesOf (target), before);
    EXPECT_GT (frameworkTakes, size / 4) << "the framework's own reading takes cut blocks as whole ones";

    // Without its zero byte the text is all there: a whole state.
    Restore restore (juce::MemoryBlock (whole.getData(), whole.getSize() - 1));
    EXPECT_FLOAT_EQ (restore.after[ParameterTable::balance], 0.3f);
}

// A block whose length field was written after a cut, so that it states the
// cut text's length: the document element's end tag is missing, which the
// framework's parser often does not notice.
TEST (StateDocument, ATextThatEndsBeforeItsDocumentElementIsRefused)
{
    Speaker_QuillamoreCabsAudioProcessor source;
    source.setParameter (ParameterTable::balance, 0.3f);
    juce::MemoryBlock whole;
    source.getStateInformation (whole);
    const juce::String text (static_cast<const char*> (whole.getData()) + 8);

    int frameworkTakes = 0;

    for (int cut = 1; cut < text.length(); ++cut)
    {
        SCOPED_TRACE (cut);
        const auto block = blockFromText (text.substring (0, cut));
        EXPECT_EQ (StateDocument::decode (block.getData(), (int) block.getSize()), nullptr);

        if (juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()) != nullptr)
            ++frameworkTakes;
    }

    EXPECT_GT (frameworkTakes, 0) << "the framework's parser takes some of them";

    // Whole documents in the forms a writer may give them, and texts that
    // parse but end elsewhere than with their document element.
    struct Case { const char* name; juce::String text; bool whole; };
    const Case cases[] {
        { "as saved", text, true },
        { "white space after the document", text + "\r\n \t", true },
        { "white space inside the end tag", text.replace ("</Root>", "</Root \n>"), true },
        { "an empty document element", "<Root/>", true },
        { "an empty document element with an attribute", "<Root a=\"/\" />", true },
        { "another name", "<Other><balance>0.25</balance></Other>", true },
        { "an end tag cut after its \"</\"", "<Root><balance>0.25</balance></", false },
        { "a child's end tag cut after its \"</\"", "<Root><balance>0.25</", false },
        { "an end tag without its '>'", "<Root><balance>0.25</balance></Root", false },
        { "another element's end tag last", "<Root><balance>0.25</balance></balance>", false },
        { "more after the document", "<Root><balance>0.25</balance></Root><!-- x -->", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto block = blockFromText (c.text);
        EXPECT_EQ (StateDocument::decodeBlock (block.getData(), (int) block.getSize()).refusal == StateDocument::Refusal::none,
                   c.whole);
    }
}

TEST (StateDocument, LimitsLeaveRealDocumentsAlone)
{
    struct Case { const char* name; juce::MemoryBlock block; float balance; };

    const juce::String hugeNumber = "0.5" + juce::String::repeatedString ("0", 1 << 20);

    const std::vector<Case> cases {
        { "nesting of 400 inside a child", blockFromText ("<Root><balance>" + juce::String::repeatedString ("<a>", 400) + "0.75"
                                                            + juce::String::repeatedString ("</a>", 400) + "</balance></Root>"), 0.75f },
        { "a megabyte of text", blockFromText ("<Root><balance>" + hugeNumber + "</balance></Root>"), 0.5f },
        { "400 children, the last wins", blockFromText ("<Root>" + juce::String::repeatedString ("<balance>0.1</balance>", 399)
                                                          + "<balance>0.2</balance></Root>"), 0.2f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Restore restore (c.block);
        EXPECT_EQ (restore.after[66], c.balance);
        EXPECT_TRUE (restore.processor.parametersChanged.load());
    }
}

TEST (StateDocument, SafeFloatConversion)
{
    const double inf = std::numeric_limits<double>::infinity();
    const float finf = std::numeric_limits<float>::infinity();
    const float fmax = std::numeric_limits<float>::max();

    // C++ leaves a cast from a double beyond float's range undefined, so the conversion has to
    // decide such cases itself. The value ending in 66e38 lies exactly halfway between the largest
    // float and 2^128 and rounds to infinity; the next double below it still rounds to the largest
    // float. At the other end, 1e-50 is smaller than the smallest float above 0 and becomes 0.
    const std::pair<double, float> cases[] {
        { 0.0, 0.0f }, { 2.5, 2.5f }, { -0.5, -0.5f }, { 1e40, finf }, { -1e40, -finf },
        { inf, finf }, { -inf, -finf }, { (double) fmax, fmax }, { 3.4028235677973366e38, finf },
        { 3.4028235677973362e38, fmax }, { -3.4028235677973362e38, -fmax }, { 1e-50, 0.0f },
    };

    // Comparing bits makes sure that a zero result has the right sign.
    for (auto [input, expected] : cases)
        EXPECT_TRUE (sameBits (StateDocument::toFloatSafely (input), expected)) << input;

    EXPECT_TRUE (std::isnan (StateDocument::toFloatSafely (std::numeric_limits<double>::quiet_NaN())));
}


TEST (StateDocument, DeepestAcceptedNestingFitsASmallThreadStack)
{
    // The markup limit exists to bound the parser's recursion: the deepest
    // documents it lets through must parse (and be destroyed) on a thread with
    // a 1 MB stack, the default of the main thread on Windows. Closed nesting
    // takes two '<' per level, unclosed nesting (malformed, refused by the
    // parser only at its end) one.
    auto blockFor = [] (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        out.flush();
        return block;
    };

    // The four outer tags use four '<' and each level two more. Taking 4 off the depth keeps the
    // total just below the limit, as close as closed nesting needs to come.
    const int closedDepth = StateDocument::maxMarkupCount / 2 - 4;
    // Root, the balance pair and x use four '<', and each open level adds one, so the total is
    // exactly maxMarkupCount.
    const int unclosedDepth = StateDocument::maxMarkupCount - 4;

    struct Case { const char* name; juce::MemoryBlock block; float balance; };

    // The unclosed document fails only at its end, after a complete balance of 0.75 has been
    // parsed. The expected -0.5 is the default and shows that nothing was taken from it.
    const Case cases[] {
        { "closed", blockFor ("<Root><balance>" + juce::String::repeatedString ("<a>", closedDepth) + "0.25"
                              + juce::String::repeatedString ("</a>", closedDepth) + "</balance></Root>"), 0.25f },
        { "unclosed", blockFor ("<Root><balance>0.75</balance><x>" + juce::String::repeatedString ("<a>", unclosedDepth)), -0.5f },
    };

   #if defined (__SANITIZE_ADDRESS__)
    // AddressSanitizer's redzones make every frame several times larger.
    constexpr size_t restoreStackSize = (size_t) 8 << 20;
   #else
    // Has to be constexpr, because the local struct below uses it and a local class cannot refer
    // to ordinary variables of the enclosing function. The shift by 20 gives 1 MB.
    constexpr size_t restoreStackSize = (size_t) 1 << 20;
   #endif

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Speaker_QuillamoreCabsAudioProcessor processor;

        // Runs the restore on a thread of its own, since only there can the stack size be chosen.
        // It keeps references, so the processor and the block must outlive the thread. If the
        // recursion needed more stack, the whole test program would crash rather than report a
        // failed comparison.
        struct Restorer : juce::Thread
        {
            Restorer (Speaker_QuillamoreCabsAudioProcessor& p, const juce::MemoryBlock& b)
                : juce::Thread ("state restore", restoreStackSize), processor (p), block (b) {}

            void run() override { processor.setStateInformation (block.getData(), (int) block.getSize()); }

            Speaker_QuillamoreCabsAudioProcessor& processor;
            const juce::MemoryBlock& block;
        };

        Restorer restorer (processor, c.block);
        ASSERT_TRUE (restorer.startThread());
        // Waiting for the thread to end also makes the read below valid, as nothing writes to the
        // processor any more.
        ASSERT_TRUE (restorer.waitForThreadToExit (60000));
        EXPECT_EQ (processor.getParameter (66), c.balance);
    }
}

// The tests after this point use the parameter objects and the snapshots in Restore and make no
// deprecated index calls themselves.
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

TEST (StateDocument, ValueTextsBeyondWhatTheFrameworkParsesSafely)
{
    const float inf = std::numeric_limits<float>::infinity();

    // Exponents of more than 9 digits overflowed the framework's int
    // exponent; references are expanded before the number is read.
    const std::pair<const char*, float> cases[] {
        { "&#x31;e1234567&#x10FFFF;", inf },
        { "-1e-1234567&amp;", -0.0f },
        { "&#48;.&#x35;&#9;", 0.5f },
        { "&LT;0.5", 0.0f },
        { "0.25\xc3\xa9", 0.25f },
        { "1e00000000000000000001", 10.0f },
        { "2e99999999999", inf },
        { "2e-99999999999", 0.0f },
        { " \t-3.5e+0000001x", -35.0f },
    };

    // "&#x31;e1234567" expands to "1e1234567", which is beyond float and becomes infinity.
    // "&LT;0.5" turns into "<0.5", which does not start with a number and gives 0. Leading zeros
    // in an exponent do not count towards its size, so 1 with a padded exponent of 1 is 10.
    for (auto [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        // The explicit UTF-8 pointer is needed because one text holds bytes above 127, which a
        // juce::String built from a plain char pointer does not expect.
        Restore restore (blockFromText ("<Root><balance>" + juce::String (juce::CharPointer_UTF8 (text)) + "</balance></Root>"));
        // Uses ==, so the -0 expected for "-1e-1234567" would also match a plain 0.
        EXPECT_EQ (restore.after[66], expected);
    }

    // Texts that the parser leaves as they are (a CDATA section copies its
    // bytes) may still hold malformed UTF-8 when a caller skips the
    // document's check: the reading takes only ASCII from them.
    const std::pair<juce::String, float> rawTexts[] {
        { juce::String ("1e1234567") + juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 2), inf },
        { [] {
              // The bytes added below start with an overlong 'A' and a 0xff, neither of which is
              // ASCII. The number has to end after the 7, and 0.5e1234567 is infinity.
              std::string raw ("0.5e1234567");
              for (int i = 0; i < 40; ++i)
                  raw += "\xc1\x81\xff\xbf\xbf\xbf";
              return juce::String (juce::CharPointer_UTF8 (raw.data()), juce::CharPointer_UTF8 (raw.data() + raw.size()));
          }(), inf },
    };

    // Calls the reading directly, without the check a whole document goes through, so it has to
    // cope with such bytes by itself.
    for (auto& [text, expected] : rawTexts)
        EXPECT_EQ (StateDocument::textToValue (text), expected);

    // A host's text goes through the same reading.
    Speaker_QuillamoreCabsAudioProcessor processor;
    auto* balance = processor.getParameters()[66];
    // The result is in the host's 0 to 1 form: the text reads as infinity, which is clamped to the
    // top of the balance's range. In the same way -1e40 lands at 0, and the text "0" is the
    // middle, (0 + 1) / 2 = 0.5.
    EXPECT_EQ (balance->getValueForText ("1e99999999999"), 1.0f);
    EXPECT_EQ (balance->getValueForText ("-1e40"), 0.0f);
    EXPECT_EQ (balance->getValueForText ("0"), 0.5f);
}

TEST (XmlText, WellFormedUtf8IsTheShortestForm)
{
    // Besides overlong forms, these cases cover values past U+10FFFF (f4 90 would start U+110000),
    // a continuation byte with no lead, a sequence that stops too early, and one whose second
    // byte, 0x28, is not a continuation byte.
    const std::pair<std::string, bool> cases[] {
        { "plain ASCII", true },
        { "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8", true },    // 2, 3 and 4 bytes
        { "\xf4\x8f\xbf\xbf", true },                             // U+10FFFF
        { std::string ("ok\0\xff", 4), true },                      // the text ends at a zero byte
        { "\xc0\x80", false }, { "\xc1\x81", false },               // overlong
        { "\xe0\x80\x80", false }, { "\xf0\x80\x80\x80", false },  // overlong
        { "\xed\xa0\x80", false },                                 // a surrogate
        { "\xf4\x90\x80\x80", false }, { "\xf5\x80\x80\x80", false }, { "\xff", false },
        { "\x80", false }, { "a\xe2\x82", false }, { "\xe2\x28\xa1", false },
    };

    // The length comes from the std::string, not from a search for a zero, so the text with a 0xff
    // after its zero byte is passed in full and the function has to stop there itself.
    for (auto& [bytes, expected] : cases)
        EXPECT_EQ (XmlText::isWellFormedUtf8 (bytes.data(), (int) bytes.size()), expected)
            << juce::String::toHexString (bytes.data(), (int) bytes.size());

    // A sequence cut by the end of the bytes given.
    EXPECT_FALSE (XmlText::isWellFormedUtf8 ("\xc3\xa9", 1));
}

// The factory sounds the build ships beside the program: one state file per
// sound and nothing else, each a whole state that a fresh processor restores
// to exactly the sound its definition makes (one left behind by a sound
// renamed, or one the build did not rewrite after a change, fails here).
TEST (StateDocument, TheShippedFactorySoundsAreTheirDefinitions)
{
    const auto folder = FactorySounds::shippedFolder();
    ASSERT_TRUE (folder.isDirectory()) << folder.getFullPathName();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), FactorySounds::count());

    for (int i = 0; i < FactorySounds::count(); ++i)
    {
        SCOPED_TRACE (FactorySounds::name (i));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile (FactorySounds::fileName (i)).loadFileAsData (bytes));
        EXPECT_EQ (StateDocument::decodeBlock (bytes.getData(), (int) bytes.getSize()).refusal, StateDocument::Refusal::none);

        Speaker_QuillamoreCabsAudioProcessor processor;
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (processor.captureSound(), FactorySounds::make (i));
        EXPECT_EQ (processor.getCurrentProgram(), i + 1);
    }
}
