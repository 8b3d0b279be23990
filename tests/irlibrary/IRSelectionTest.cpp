/*
 * Checks how a microphone's choice values become a recording, a file name and a set of shown
 * values, how a sample rate becomes a folder, and that the selection and the catalogue agree.
 * Choice arrays are built by parameter identifier through choicesWith and passed to
 * composeIRFileName, selectRecording or shownChoices, so an index mistake in the selection shows
 * up as a wrong result. A full file name consists of a row's first number plus the position, the
 * power amp letter, the model and the speaker. No audio file is read.
 */
#include "irlibrary/IRCatalogue.h"
#include "irlibrary/IRSelection.h"
#include "common/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace
{
    using Choices = IRSelection::MicChoices;
    using Setting = std::pair<juce::String, float>;

    // NaN is unequal to 0, so a flag holding it counts as set, yet it lies in no range, so a
    // position holding it counts as none.
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    /** The choice values of microphone 1 with the named parameters set and
        every other value 0. Parameters are found by identifier in the
        parameter table, not through the selection code's own indices. */
    Choices choicesWith (const std::vector<Setting>& settings)
    {
        Choices choices {};

        for (auto& [identifier, value] : settings)
        {
            // Stays -1 for an unknown identifier, which makes the offset below negative and so
            // fails the range check.
            int index = -1;

            for (int i = 0; i < ParameterTable::numParameters; ++i)
                if (identifier == ParameterTable::rows[(size_t) i].identifier)
                    index = i;

            const auto choice = index - ParameterTable::firstChoiceIndex (1);

            // A misspelt name or a parameter of another group fails the test instead of writing
            // outside the array; the remaining settings are still applied.
            if (choice < 0 || choice >= IRSelection::numChoiceValues)
            {
                ADD_FAILURE() << identifier << " is not a choice value of microphone 1";
                continue;
            }

            // A later setting of the same parameter replaces an earlier one, which the test of the
            // shown choices relies on.
            choices[(size_t) choice] = value;
        }

        return choices;
    }
}

TEST (IRSelection, TheCatalogueHoldsThePublishedRecordings)
{
    // Spot rows of the published list, written out by hand: the first and the
    // last file, the i5's G12T75 run before its V30 file, the SM7 V30 run.
    const auto names = IRSelection::libraryFileNames();
    // The set drops repeats, so equal sizes here mean no name occurs twice. Numbers 001 to 034,
    // each with a for tube and d for transistor, make 2 x 34 = 68.
    const std::set<juce::String> unique (names.begin(), names.end());

    EXPECT_EQ (names.size(), 68u);
    EXPECT_EQ (unique.size(), 68u);
    EXPECT_EQ (IRCatalogue::numFiles(), 68);

    for (const char* name : { "001a-SM57-V30-4x12.wav", "001d-SM57-V30-4x12.wav", "008a-SM57-V30-4x12.wav",
                              "009d-SM57-G12T75-4x12.wav",
                              "021a-AT4050-G12T75-4x12.wav", "024d-MD21-G12T75-4x12.wav",
                              "025a-i5-G12T75-4x12.wav", "026d-i5-G12T75-4x12.wav", "027a-i5-V30-4x12.wav",
                              "028a-SM7-V30-4x12.wav", "029d-SM7-V30-4x12.wav", "030a-SM7-V30-4x12.wav",
                              "031d-SM7-V30-4x12.wav", "032a-SM7-G12T75-4x12.wav",
                              "034a-SM58-V30-4x12.wav", "034d-SM58-V30-4x12.wav" })
        EXPECT_EQ (unique.count (name), 1u) << name;

    // Near misses: a number before the first, runs stretched one number too far such as 009 as V30
    // or 027 as G12T75, a number past the last, and a speaker the SM58 was not recorded with.
    for (const char* absent : { "000a-SM57-V30-4x12.wav", "009a-SM57-V30-4x12.wav", "027a-i5-G12T75-4x12.wav",
                                "032a-SM7-V30-4x12.wav", "035a-SM58-V30-4x12.wav", "034a-SM58-G12T75-4x12.wav" })
        EXPECT_EQ (unique.count (absent), 0u) << absent;

    const std::vector<int> rates { 44100, 48000, 96000 };
    ASSERT_EQ (IRCatalogue::rateFolders.size(), rates.size());

    for (size_t i = 0; i < rates.size(); ++i)
    {
        EXPECT_EQ (IRCatalogue::rateFolders[i].sampleRate, rates[i]);
        EXPECT_EQ (juce::String (IRCatalogue::rateFolders[i].name), juce::String (rates[i]));
    }

    EXPECT_STREQ (IRCatalogue::libraryFolderName, "IRs_QuillamoreCabs");
}

TEST (IRSelection, EveryLibraryFileIsReachedByItsChoices)
{
    // The choices are found by the parameters' identifiers, so each catalogue
    // row checks the selection's own parameter indices; a row of several
    // positions has a position parameter, a row of one has none.
    std::set<juce::String> reached;

    for (auto& row : IRCatalogue::rows)
    {
        const juce::String model (row.model), speaker (IRCatalogue::speakerName (row.speaker));

        // Positions count from 0 within a row, so the number in the name is firstNumber + v.
        for (int v = 0; v < row.numPositions; ++v)
        {
            for (const char* amp : { "tube", "transistor" })
            {
                std::vector<Setting> settings;
                const auto modelFlag = "mic1_" + model + "_is_selected";
                const auto speakerFlag = "spkr1_" + model + "_" + speaker + "_is_selected";
                const auto position = "spkr1_" + model + "_" + speaker + "_position";
                const auto ampFlag = "poweramp1_" + juce::String (amp) + "_is_selected";

                settings.push_back ({ modelFlag, 1.0f });
                settings.push_back ({ speakerFlag, 1.0f });
                settings.push_back ({ ampFlag, 1.0f });

                // Asking for a position parameter that the table lacks would make choicesWith
                // report a failure, so a single-position row leaves it out and relies on position
                // 0.
                if (row.numPositions > 1)
                    settings.push_back ({ position, (float) v });

                // Builds the name without the selection code: for SM57, V30, v = 2 and tube it is
                // 1 + 2 = 3, padded to 003, then a-, giving 003a-SM57-V30-4x12.wav.
                const auto expected = juce::String (row.firstNumber + v).paddedLeft ('0', 3)
                                    + (juce::String (amp) == "tube" ? "a-" : "d-")
                                    + model + "-" + speaker + "-4x12.wav";

                const auto name = IRSelection::composeIRFileName (choicesWith (settings));
                EXPECT_EQ (name, expected) << model << " " << speaker << " position " << v << " " << amp;
                reached.insert (name);
            }
        }
    }

    // Two sets of choices leading to one file would leave fewer than 68 distinct names.
    EXPECT_EQ (reached.size(), 68u);

    // The list the library is read by names exactly these files, once each.
    const auto names = IRSelection::libraryFileNames();
    EXPECT_EQ (names.size(), 68u);
    EXPECT_EQ (std::set<juce::String> (names.begin(), names.end()), reached);
}

TEST (IRSelection, EdgeCasesOfTheChoices)
{
    struct Case
    {
        const char* what;
        std::vector<Setting> settings;
        const char* expected;
    };

    const std::vector<Setting> sm57V30Tube { { "mic1_SM57_is_selected", 1 }, { "spkr1_SM57_V30_is_selected", 1 }, { "poweramp1_tube_is_selected", 1 } };

    auto sm57V30At = [&] (float position)
    {
        auto settings = sm57V30Tube;
        settings.push_back ({ "spkr1_SM57_V30_position", position });
        return settings;
    };

    // A position is cut towards zero: 7.9 becomes 7 and gives 1 + 7 = 008, -0.5 becomes 0 and
    // gives 001, while 8 and -1 lie outside the row of eight and leave the number out. NaN,
    // infinities and values beyond int need turning away before the conversion, which is undefined
    // for them. A missing part shortens the name instead of emptying it, as in
    // 001SM57-V30-4x12.wav without a power amp; without a model the result is empty. Where both
    // flags of a pair are set, the V30 and the tube win.
    const std::vector<Case> cases {
        { "position 7.0",           sm57V30At (7.0f),   "008a-SM57-V30-4x12.wav" },
        { "position 7.9",           sm57V30At (7.9f),   "008a-SM57-V30-4x12.wav" },
        { "position 8.0",           sm57V30At (8.0f),   "a-SM57-V30-4x12.wav" },
        { "position -0.5",          sm57V30At (-0.5f),  "001a-SM57-V30-4x12.wav" },
        { "position -1.0",          sm57V30At (-1.0f),  "a-SM57-V30-4x12.wav" },
        { "position NaN",           sm57V30At (notANumber),    "a-SM57-V30-4x12.wav" },
        { "position +infinity",          sm57V30At (infinity),    "a-SM57-V30-4x12.wav" },
        { "position -infinity",          sm57V30At (-infinity),   "a-SM57-V30-4x12.wav" },
        { "position 1e30",          sm57V30At (1e30f),  "a-SM57-V30-4x12.wav" },
        { "position -1e30",         sm57V30At (-1e30f), "a-SM57-V30-4x12.wav" },
        { "position 3e9 (beyond int)", sm57V30At (3e9f), "a-SM57-V30-4x12.wav" },

        { "SM57 and SM58 both set",
          { { "mic1_SM57_is_selected", 1 }, { "mic1_SM58_is_selected", 1 }, { "spkr1_SM57_V30_is_selected", 1 },
            { "spkr1_SM58_V30_is_selected", 1 }, { "poweramp1_tube_is_selected", 1 } },
          "001a-SM57-V30-4x12.wav" },
        { "SM58 with its speaker flag 0",
          { { "mic1_SM58_is_selected", 1 }, { "spkr1_SM58_V30_is_selected", 0 }, { "poweramp1_transistor_is_selected", 1 } },
          "034d-SM58-V30-4x12.wav" },
        { "i5 with both speakers",
          { { "mic1_i5_is_selected", 1 }, { "spkr1_i5_V30_is_selected", 1 }, { "spkr1_i5_G12T75_is_selected", 1 },
            { "spkr1_i5_G12T75_position", 1 }, { "poweramp1_tube_is_selected", 1 } },
          "027a-i5-V30-4x12.wav" },
        { "both power amps",
          { { "mic1_SM57_is_selected", 1 }, { "spkr1_SM57_V30_is_selected", 1 }, { "poweramp1_tube_is_selected", 1 },
            { "poweramp1_transistor_is_selected", 1 } },
          "001a-SM57-V30-4x12.wav" },
        { "no power amp",
          { { "mic1_SM57_is_selected", 1 }, { "spkr1_SM57_V30_is_selected", 1 } },
          "001SM57-V30-4x12.wav" },
        { "no model", { { "spkr1_SM57_V30_is_selected", 1 }, { "poweramp1_tube_is_selected", 1 } }, "" },
        { "model without a speaker",
          { { "mic1_MD421_is_selected", 1 }, { "spkr1_MD421_V30_position", 2 }, { "poweramp1_tube_is_selected", 1 } },
          "a-MD421-" },
        { "G12T75 when the V30 flag is 0, V30 position ignored",
          { { "mic1_SM57_is_selected", 1 }, { "spkr1_SM57_G12T75_is_selected", 1 }, { "spkr1_SM57_G12T75_position", 3 },
            { "spkr1_SM57_V30_position", 5 }, { "poweramp1_transistor_is_selected", 1 } },
          "012d-SM57-G12T75-4x12.wav" },
        { "G12T75 position beyond its row",
          { { "mic1_SM7_is_selected", 1 }, { "spkr1_SM7_G12T75_is_selected", 1 }, { "spkr1_SM7_G12T75_position", 2 },
            { "poweramp1_tube_is_selected", 1 } },
          "a-SM7-G12T75-4x12.wav" },
        { "NaN flags count as set",
          { { "mic1_AT4050_is_selected", notANumber }, { "spkr1_AT4050_G12T75_is_selected", notANumber }, { "poweramp1_transistor_is_selected", notANumber } },
          "021d-AT4050-G12T75-4x12.wav" },
        { "flag value -1 counts as set",
          { { "mic1_MD21_is_selected", -1 }, { "spkr1_MD21_G12T75_is_selected", 1 }, { "poweramp1_tube_is_selected", 1 } },
          "024a-MD21-G12T75-4x12.wav" },
        { "-0.0 is not set",
          { { "mic1_SM57_is_selected", -0.0f }, { "mic1_SM7_is_selected", 1 }, { "spkr1_SM7_V30_is_selected", 1 },
            { "spkr1_SM7_V30_position", 3 }, { "poweramp1_tube_is_selected", 1 } },
          "031a-SM7-V30-4x12.wav" },
    };

    for (auto& c : cases)
        EXPECT_EQ (IRSelection::composeIRFileName (choicesWith (c.settings)), juce::String (c.expected)) << c.what;
}

TEST (IRSelection, ModelsAreTestedInTheirFixedOrder)
{
    // Every model flag and every speaker flag set; removing the winner each
    // time walks the order SM57, MD421, AT4050, MD21, i5, SM7, SM58.
    const std::vector<std::pair<const char*, const char*>> order {
        { "SM57", "001a-SM57-V30-4x12.wav" },
        { "MD421", "013a-MD421-V30-4x12.wav" },
        { "AT4050", "018a-AT4050-V30-4x12.wav" },
        { "MD21", "022a-MD21-V30-4x12.wav" },
        { "i5", "027a-i5-V30-4x12.wav" },
        { "SM7", "028a-SM7-V30-4x12.wav" },
        { "SM58", "034a-SM58-V30-4x12.wav" },
    };

    std::vector<Setting> settings { { "poweramp1_tube_is_selected", 1 } };

    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        const juce::String identifier (ParameterTable::rows[(size_t) i].identifier);

        // Position parameters end differently and so stay 0, which makes each winner give the
        // first file of its V30 row. With both speaker flags set, the V30 also has to win over the
        // G12T75.
        if (identifier.startsWith ("spkr1_") && identifier.endsWith ("_is_selected"))
            settings.push_back ({ identifier, 1 });
    }

    std::set<juce::String> removed;

    for (auto& [model, expected] : order)
    {
        auto withModels = settings;

        // Sets the flags of the models that have not won yet. In the third round SM57 and MD421
        // are out, so AT4050 has to win over the four left after it.
        for (auto& [other, unused] : order)
            if (removed.count (other) == 0)
                withModels.push_back ({ "mic1_" + juce::String (other) + "_is_selected", 1 });

        EXPECT_EQ (IRSelection::composeIRFileName (choicesWith (withModels)), juce::String (expected)) << model;
        removed.insert (model);
    }
}

TEST (IRSelection, RateFolders)
{
    // A rate is matched after its fraction is dropped, so 96000.999 still finds 96000 and 47999.9
    // does not find 48000. Multiples get no special treatment: 88200 and 192000 fall back to
    // 44100, as do zero, negative, NaN and infinite rates.
    const std::vector<std::pair<double, const char*>> cases {
        { 44100.0, "44100/" },
        { 48000.0, "48000/" },
        { 96000.0, "96000/" },
        { 88200.0, "44100/" },
        { 192000.0, "44100/" },
        { 48000.5, "48000/" },
        { 47999.9, "44100/" },
        { 96000.999, "96000/" },
        { 22050.0, "44100/" },
        { 0.0, "44100/" },
        { -48000.0, "44100/" },
        { std::numeric_limits<double>::quiet_NaN(), "44100/" },
        { std::numeric_limits<double>::infinity(), "44100/" },
        { -std::numeric_limits<double>::infinity(), "44100/" },
        { 1e300, "44100/" },
        { 4294967296.0 + 48000.0, "44100/" },   // would wrap to 48000 in a 32-bit conversion
    };

    for (auto& [rate, expected] : cases)
    {
        // rateFolderName carries the trailing slash and rateFolderFor's entry does not; both have
        // to pick the same folder.
        EXPECT_STREQ (IRSelection::rateFolderName (rate), expected) << "rate " << rate;
        EXPECT_EQ (juce::String (IRSelection::rateFolderFor (rate).name) + "/", juce::String (expected)) << "rate " << rate;
    }
}

TEST (IRSelection, TheRecordingTheChoicesPick)
{
    // The structured result the file name, the renderer's words and the
    // ranges read: each part picked or left empty on its own.
    using Amp = IRCatalogue::PowerAmp;
    // The position of a recording that has none, whether for want of a speaker or because the
    // value lies beyond the row.
    constexpr int none = -1;

    struct Case
    {
        const char* what;
        std::vector<Setting> settings;
        const char* model;       // nullptr: none
        const char* speaker;     // nullptr: none
        // position counts from 0 within the speaker's row; number is the one in the file name,
        // counted from 1, with 0 for none.
        int position, number;
        std::optional<Amp> amp;
    };

    // The number is the row's first number plus the position: 1 + 3 = 4 for the SM57 V30, 25 + 1 =
    // 26 for the i5 G12T75, 22 + 1 = 23 for the MD21 V30. The SM7 G12T75 has two recordings, so
    // position 2 is past its end; the speaker is still reported, but position and number are not.
    // The power amp is picked even without a model.
    const std::vector<Case> cases {
        { "SM57 V30 position 3 transistor",
          { { "mic1_SM57_is_selected", 1 }, { "spkr1_SM57_V30_is_selected", 1 }, { "spkr1_SM57_V30_position", 3 },
            { "poweramp1_transistor_is_selected", 1 } },
          "SM57", "V30", 3, 4, Amp::transistor },
        { "i5 G12T75 position 1 tube",
          { { "mic1_i5_is_selected", 1 }, { "spkr1_i5_G12T75_is_selected", 1 }, { "spkr1_i5_G12T75_position", 1 },
            { "poweramp1_tube_is_selected", 1 } },
          "i5", "G12T75", 1, 26, Amp::tube },
        { "AT4050 G12T75: one recording, no position value",
          { { "mic1_AT4050_is_selected", 1 }, { "spkr1_AT4050_G12T75_is_selected", 1 }, { "poweramp1_tube_is_selected", 1 } },
          "AT4050", "G12T75", 0, 21, Amp::tube },
        { "SM58 takes the V30 with its flag 0",
          { { "mic1_SM58_is_selected", 1 }, { "poweramp1_transistor_is_selected", 1 } },
          "SM58", "V30", 0, 34, Amp::transistor },
        { "position beyond the speaker's recordings",
          { { "mic1_SM7_is_selected", 1 }, { "spkr1_SM7_G12T75_is_selected", 1 }, { "spkr1_SM7_G12T75_position", 2 },
            { "poweramp1_tube_is_selected", 1 } },
          "SM7", "G12T75", none, 0, Amp::tube },
        { "no power amp",
          { { "mic1_MD21_is_selected", 1 }, { "spkr1_MD21_V30_is_selected", 1 }, { "spkr1_MD21_V30_position", 1 } },
          "MD21", "V30", 1, 23, std::nullopt },
        { "no speaker", { { "mic1_MD421_is_selected", 1 }, { "poweramp1_tube_is_selected", 1 } },
          "MD421", nullptr, none, 0, Amp::tube },
        { "no model", { { "spkr1_SM57_V30_is_selected", 1 }, { "poweramp1_tube_is_selected", 1 } },
          nullptr, nullptr, none, 0, Amp::tube },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto recording = IRSelection::selectRecording (choicesWith (c.settings));

        // A null pointer is compared as the word none, so it is not dereferenced and a mismatch
        // prints readable names.
        EXPECT_EQ (recording.model == nullptr ? juce::String ("none") : juce::String (recording.model->model),
                   c.model == nullptr ? juce::String ("none") : juce::String (c.model));
        EXPECT_EQ (recording.speaker == nullptr ? juce::String ("none") : juce::String (IRCatalogue::speakerName (recording.speaker->speaker)),
                   c.speaker == nullptr ? juce::String ("none") : juce::String (c.speaker));
        EXPECT_EQ (recording.position, c.position);
        EXPECT_EQ (recording.number(), c.number);
        EXPECT_EQ (recording.amp, c.amp);
        // Complete takes model, speaker, position and power amp together: the MD21 case has the
        // first three and still does not count.
        EXPECT_EQ (recording.isComplete(), c.model != nullptr && c.speaker != nullptr && c.position >= 0 && c.amp.has_value());
    }
}

TEST (IRCatalogue, FileNamesLeaveOutThePartsNotGiven)
{
    using IRCatalogue::PowerAmp;
    using IRCatalogue::Speaker;

    // fileName joins what it is given without looking it up, so 999 for an AT4050 makes a name
    // although the catalogue has no such file. Number 0 and empty optionals drop out. The dash
    // after the amp letter goes with the letter, hence 012i5-V30-4x12.wav, and the ending
    // -4x12.wav goes with the speaker, hence SM7-.
    const std::vector<std::pair<IRCatalogue::NameParts, const char*>> cases {
        { { 34, PowerAmp::transistor, "SM58", Speaker::v30 }, "034d-SM58-V30-4x12.wav" },
        { { 1, PowerAmp::tube, "SM57", Speaker::g12t75 }, "001a-SM57-G12T75-4x12.wav" },
        { { 999, PowerAmp::tube, "AT4050", Speaker::g12t75 }, "999a-AT4050-G12T75-4x12.wav" },
        { { 0, PowerAmp::tube, "SM57", Speaker::v30 }, "a-SM57-V30-4x12.wav" },
        { { 12, std::nullopt, "i5", Speaker::v30 }, "012i5-V30-4x12.wav" },
        { { 0, PowerAmp::transistor, "MD421", std::nullopt }, "d-MD421-" },
        { { 0, std::nullopt, "SM7", std::nullopt }, "SM7-" },
    };

    for (auto& [parts, expected] : cases)
        EXPECT_STREQ (IRCatalogue::fileName (parts).c_str(), expected) << expected;
}

// What the editor shows of a microphone's choices: in each group of flags,
// the one that plays, by the order the selection tests them in.
TEST (IRSelection, ShownChoicesAreTheOnesThatPlay)
{
    // Filled from the parameter table, so a flag added there joins the case and has to be
    // accounted for in the expectations.
    std::vector<Setting> everyFlag;

    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        const juce::String identifier (ParameterTable::rows[(size_t) i].identifier);

        if ((identifier.startsWith ("spkr1_") || identifier.startsWith ("mic1_") || identifier.startsWith ("poweramp1_"))
            && identifier.endsWith ("_is_selected") && identifier != "mic1_is_activated")
            everyFlag.push_back ({ identifier, 1 });
    }

    // Not among the expected differences, so the raw 7.9 has to come back, neither cut to 7 nor
    // brought into the row, although it lies past the SM7's four V30 files.
    everyFlag.push_back ({ "spkr1_SM7_V30_position", 7.9f });

    struct Case
    {
        const char* name;
        std::vector<Setting> settings;
        std::vector<Setting> shownDifferently;   // every other value is shown as it is
    };

    // Within a group the playing flag is shown as 1 and the others as 0. Each model has a speaker
    // group of its own, so with everything set seven V30 flags stay 1 and six G12T75 flags go to
    // 0. Values that merely count as set are made plain: the MD21's NaN, the amp's -2 and the
    // V30's 0.5 become 1, and the MD21 wins over the SM7 because it is tested earlier. The SM58's
    // speaker flag decides nothing, so its 0.5 is left.
    const Case cases[] {
        { "every flag of every group", everyFlag,
          { { "mic1_SM58_is_selected", 0 }, { "mic1_SM7_is_selected", 0 }, { "mic1_i5_is_selected", 0 },
            { "mic1_MD421_is_selected", 0 }, { "mic1_MD21_is_selected", 0 }, { "mic1_AT4050_is_selected", 0 },
            { "spkr1_SM57_G12T75_is_selected", 0 }, { "spkr1_SM7_G12T75_is_selected", 0 }, { "spkr1_i5_G12T75_is_selected", 0 },
            { "spkr1_MD421_G12T75_is_selected", 0 }, { "spkr1_MD21_G12T75_is_selected", 0 },
            { "spkr1_AT4050_G12T75_is_selected", 0 }, { "poweramp1_transistor_is_selected", 0 } } },
        { "nothing set", {}, {} },
        { "a model and a speaker later in the table than the one that plays",
          { { "mic1_SM58_is_selected", 1 }, { "mic1_AT4050_is_selected", 1 }, { "spkr1_AT4050_G12T75_is_selected", 1 },
            { "poweramp1_transistor_is_selected", 1 } },
          { { "mic1_SM58_is_selected", 0 } } },
        { "any value but 0 is set, NaN included",
          { { "mic1_SM7_is_selected", 1 }, { "mic1_MD21_is_selected", notANumber }, { "poweramp1_transistor_is_selected", -2 },
            { "spkr1_MD21_V30_is_selected", 0.5f }, { "spkr1_MD21_G12T75_is_selected", 1 } },
          { { "mic1_SM7_is_selected", 0 }, { "mic1_MD21_is_selected", 1 }, { "poweramp1_transistor_is_selected", 1 },
            { "spkr1_MD21_V30_is_selected", 1 }, { "spkr1_MD21_G12T75_is_selected", 0 } } },
        { "the SM58's speaker flag, which picks nothing, as it is",
          { { "mic1_SM58_is_selected", 1 }, { "spkr1_SM58_V30_is_selected", 0.5f } }, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The differences go after the original settings, and choicesWith lets the later value of
        // a parameter stand, so this yields the originals with just those values changed.
        auto expectedSettings = c.settings;
        expectedSettings.insert (expectedSettings.end(), c.shownDifferently.begin(), c.shownDifferently.end());

        const auto shown = IRSelection::shownChoices (choicesWith (c.settings));
        const auto expected = choicesWith (expectedSettings);

        // NaN is unequal to itself, so a pair of NaNs has to be accepted separately.
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_TRUE (shown[i] == expected[i] || (std::isnan (shown[i]) && std::isnan (expected[i])))
                << ParameterTable::rows[(size_t) ParameterTable::firstChoiceIndex (1) + i].identifier << ": " << shown[i];

        // What is shown plays as the choices do.
        EXPECT_EQ (IRSelection::composeIRFileName (shown), IRSelection::composeIRFileName (choicesWith (c.settings)));
    }
}
