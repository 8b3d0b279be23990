/*
 * Lays the parameters out as one constexpr array addressed by position, with an enum that names
 * the positions, so ranges, exclusive groups and the way a host is shown a row can be worked out
 * from it at compile time. Both order and spelling carry meaning: ParameterRanges finds a choice
 * by subtracting a microphone's first choice index, and ParameterKinds reads groups and positions
 * from the identifiers' prefixes and endings. A row that is moved, inserted or renamed therefore
 * affects those rules, the second microphone's offset and the index list of the state document
 * together.
 */
#pragma once

#include <array>

/** The processor's 73 parameters: index, identifier, default value and whether
    the state document carries it. Every value is a raw float, stored exactly as
    written (no normalisation): flags are 0 or 1, positions whole numbers from 0,
    "balance" from -1 to 1. Microphone 2's rows are microphone 1's plus 33.

    This table drives the processor, the state document, the IR selection and
    the editor; a change is one row.
*/
namespace ParameterTable
{
    /* Unscoped with an int base, so a name converts by itself to the int that the constexpr rules
       take and compare. Each value must equal the place of its entry in rows. */
    enum Index : int
    {
        /* Shares the prefix "mic1_" with the model flags but lies before the first choice row, so
           groupName leaves it out of their exclusive group. */
        mic1_is_activated = 0,
        solo1_is_selected = 1,
        /* First choice row, and the number groupOf returns for each model flag of this microphone:
           row 4 gives "mic1_", and the scan from row 0 first meets that group name at row 2. */
        mic1_SM57_is_selected = 2,
        mic1_SM58_is_selected = 3,
        mic1_SM7_is_selected = 4,
        mic1_i5_is_selected = 5,
        mic1_MD421_is_selected = 6,
        mic1_MD21_is_selected = 7,
        mic1_AT4050_is_selected = 8,
        /* A speaker group is not contiguous: rows 9 and 11 share "spkr1_SM57_", while the position
           between them is skipped because it does not end in "_is_selected". */
        spkr1_SM57_V30_is_selected = 9,
        /* The ending "_position" matters: shownAs uses it to show a position even where the range
           is just 0 to 1, which would otherwise read as a switch. */
        spkr1_SM57_V30_position = 10,
        spkr1_SM57_G12T75_is_selected = 11,
        spkr1_SM57_G12T75_position = 12,
        /* The sole speaker flag of its model, so a group of one, and it has no position row. */
        spkr1_SM58_V30_is_selected = 13,
        spkr1_SM7_V30_is_selected = 14,
        spkr1_SM7_V30_position = 15,
        spkr1_SM7_G12T75_is_selected = 16,
        spkr1_SM7_G12T75_position = 17,
        spkr1_i5_V30_is_selected = 18,
        spkr1_i5_G12T75_is_selected = 19,
        spkr1_i5_G12T75_position = 20,
        spkr1_MD421_V30_is_selected = 21,
        spkr1_MD421_V30_position = 22,
        spkr1_MD421_G12T75_is_selected = 23,
        spkr1_MD421_G12T75_position = 24,
        spkr1_MD21_V30_is_selected = 25,
        spkr1_MD21_V30_position = 26,
        spkr1_MD21_G12T75_is_selected = 27,
        spkr1_AT4050_V30_is_selected = 28,
        spkr1_AT4050_V30_position = 29,
        spkr1_AT4050_G12T75_is_selected = 30,
        poweramp1_tube_is_selected = 31,
        /* Last choice row: 2 + 31 - 1 = 32. */
        poweramp1_transistor_is_selected = 32,
        /* The second block starts here and must repeat the first block's order, since row n + 33
           is taken as the counterpart of row n. */
        mic2_is_activated = 33,
        solo2_is_selected = 34,
        mic2_SM57_is_selected = 35,
        mic2_SM58_is_selected = 36,
        mic2_SM7_is_selected = 37,
        mic2_i5_is_selected = 38,
        mic2_MD421_is_selected = 39,
        mic2_MD21_is_selected = 40,
        mic2_AT4050_is_selected = 41,
        spkr2_SM57_V30_is_selected = 42,
        spkr2_SM57_V30_position = 43,
        spkr2_SM57_G12T75_is_selected = 44,
        spkr2_SM57_G12T75_position = 45,
        spkr2_SM58_V30_is_selected = 46,
        spkr2_SM7_V30_is_selected = 47,
        spkr2_SM7_V30_position = 48,
        spkr2_SM7_G12T75_is_selected = 49,
        spkr2_SM7_G12T75_position = 50,
        spkr2_i5_V30_is_selected = 51,
        spkr2_i5_G12T75_is_selected = 52,
        spkr2_i5_G12T75_position = 53,
        spkr2_MD421_V30_is_selected = 54,
        spkr2_MD421_V30_position = 55,
        spkr2_MD421_G12T75_is_selected = 56,
        spkr2_MD421_G12T75_position = 57,
        spkr2_MD21_V30_is_selected = 58,
        spkr2_MD21_V30_position = 59,
        spkr2_MD21_G12T75_is_selected = 60,
        spkr2_AT4050_V30_is_selected = 61,
        spkr2_AT4050_V30_position = 62,
        spkr2_AT4050_G12T75_is_selected = 63,
        poweramp2_tube_is_selected = 64,
        poweramp2_transistor_is_selected = 65,
        /* From here on rows belong to no block, so the offset of 33 does not apply to them. */
        balance = 66,
        mic1_load_new_IR = 67,
        mic2_load_new_IR = 68,
        /* Unlike the two load requests above, this request is saved and appears in
           stateDocumentOrder. */
        create_new_IRsum = 69,
        eco_mode = 70,
        eco_mode__was_toggled = 71,
        /* Also listed in internalRows; shownAs tests for it first, which is why it comes out as an
           output. */
        has_clipped = 72,
    };

    /* Sizes rows and bounds the scans over it. With too few entries the array would still compile
       here, its last rows holding null identifiers, so it must grow together with the enum and the
       list. */
    constexpr int numParameters = 73;

    /** Microphone 2's row for a microphone-1 row. */
    constexpr int mic2Offset = 33;

    /** The 31 choice values that select one microphone's IR file: the model
        flags through the transistor flag, in table order. */
    constexpr int firstChoiceIndex (int micNumber) noexcept { return micNumber == 1 ? mic1_SM57_is_selected : mic2_SM57_is_selected; }
    /* Valid choice numbers are 0 to 30 and mean the same for both microphones:
       spkr1_SM7_V30_position is 15 - 2 = 13, and spkr2_SM7_V30_position is 48 - 35 = 13. */
    constexpr int numChoices = 31;

    struct Row
    {
        const char* identifier;
        /* Must lie inside the row's range, or the static_assert in ParameterRanges stops the
           build. */
        float defaultValue;
        /* True for 69 rows, the length of stateDocumentOrder; changing it means adding or removing
           the row's index there too. */
        bool saved;
    };

    /* Exactly one flag of each exclusive group defaults to 1, including the speaker groups of
       models not selected. Microphone 1 thus starts on SM7, V30, position 2, tube (rows 4, 14, 15,
       31). */
    constexpr std::array<Row, numParameters> rows {{
        { "mic1_is_activated", 1.0f, true },
        { "solo1_is_selected", 0.0f, true },
        { "mic1_SM57_is_selected", 0.0f, true },
        { "mic1_SM58_is_selected", 0.0f, true },
        { "mic1_SM7_is_selected", 1.0f, true },
        { "mic1_i5_is_selected", 0.0f, true },
        { "mic1_MD421_is_selected", 0.0f, true },
        { "mic1_MD21_is_selected", 0.0f, true },
        { "mic1_AT4050_is_selected", 0.0f, true },
        { "spkr1_SM57_V30_is_selected", 1.0f, true },
        { "spkr1_SM57_V30_position", 0.0f, true },
        { "spkr1_SM57_G12T75_is_selected", 0.0f, true },
        { "spkr1_SM57_G12T75_position", 0.0f, true },
        { "spkr1_SM58_V30_is_selected", 1.0f, true },
        { "spkr1_SM7_V30_is_selected", 1.0f, true },
        { "spkr1_SM7_V30_position", 2.0f, true },
        { "spkr1_SM7_G12T75_is_selected", 0.0f, true },
        { "spkr1_SM7_G12T75_position", 0.0f, true },
        { "spkr1_i5_V30_is_selected", 1.0f, true },
        { "spkr1_i5_G12T75_is_selected", 0.0f, true },
        { "spkr1_i5_G12T75_position", 0.0f, true },
        { "spkr1_MD421_V30_is_selected", 1.0f, true },
        { "spkr1_MD421_V30_position", 0.0f, true },
        { "spkr1_MD421_G12T75_is_selected", 0.0f, true },
        { "spkr1_MD421_G12T75_position", 0.0f, true },
        { "spkr1_MD21_V30_is_selected", 1.0f, true },
        { "spkr1_MD21_V30_position", 0.0f, true },
        { "spkr1_MD21_G12T75_is_selected", 0.0f, true },
        { "spkr1_AT4050_V30_is_selected", 1.0f, true },
        { "spkr1_AT4050_V30_position", 0.0f, true },
        { "spkr1_AT4050_G12T75_is_selected", 0.0f, true },
        { "poweramp1_tube_is_selected", 1.0f, true },
        { "poweramp1_transistor_is_selected", 0.0f, true },
        { "mic2_is_activated", 1.0f, true },
        { "solo2_is_selected", 0.0f, true },
        { "mic2_SM57_is_selected", 1.0f, true },
        { "mic2_SM58_is_selected", 0.0f, true },
        { "mic2_SM7_is_selected", 0.0f, true },
        { "mic2_i5_is_selected", 0.0f, true },
        { "mic2_MD421_is_selected", 0.0f, true },
        { "mic2_MD21_is_selected", 0.0f, true },
        { "mic2_AT4050_is_selected", 0.0f, true },
        { "spkr2_SM57_V30_is_selected", 0.0f, true },
        { "spkr2_SM57_V30_position", 0.0f, true },
        { "spkr2_SM57_G12T75_is_selected", 1.0f, true },
        { "spkr2_SM57_G12T75_position", 2.0f, true },
        { "spkr2_SM58_V30_is_selected", 1.0f, true },
        { "spkr2_SM7_V30_is_selected", 0.0f, true },
        { "spkr2_SM7_V30_position", 0.0f, true },
        { "spkr2_SM7_G12T75_is_selected", 1.0f, true },
        { "spkr2_SM7_G12T75_position", 0.0f, true },
        { "spkr2_i5_V30_is_selected", 0.0f, true },
        { "spkr2_i5_G12T75_is_selected", 1.0f, true },
        { "spkr2_i5_G12T75_position", 0.0f, true },
        { "spkr2_MD421_V30_is_selected", 0.0f, true },
        { "spkr2_MD421_V30_position", 0.0f, true },
        { "spkr2_MD421_G12T75_is_selected", 1.0f, true },
        { "spkr2_MD421_G12T75_position", 0.0f, true },
        { "spkr2_MD21_V30_is_selected", 0.0f, true },
        { "spkr2_MD21_V30_position", 0.0f, true },
        { "spkr2_MD21_G12T75_is_selected", 1.0f, true },
        { "spkr2_AT4050_V30_is_selected", 0.0f, true },
        { "spkr2_AT4050_V30_position", 0.0f, true },
        { "spkr2_AT4050_G12T75_is_selected", 1.0f, true },
        { "poweramp2_tube_is_selected", 0.0f, true },
        { "poweramp2_transistor_is_selected", 1.0f, true },
        { "balance", -0.5f, true },
        { "mic1_load_new_IR", 1.0f, false },
        { "mic2_load_new_IR", 1.0f, false },
        { "create_new_IRsum", 1.0f, true },
        { "eco_mode", 0.0f, true },
        { "eco_mode__was_toggled", 1.0f, false },
        { "has_clipped", 0.0f, false },
    }};

    /** The order in which the state document writes the saved parameters. */
    constexpr std::array<int, 69> stateDocumentOrder {{
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
        11, 13, 14, 16, 18, 19, 21, 23, 25, 27,
        28, 30, 31, 32, 10, 12, 15, 17, 20, 22,
        24, 26, 29, 33, 34, 35, 36, 37, 38, 39,
        40, 41, 42, 44, 46, 47, 49, 51, 52, 54,
        56, 58, 60, 61, 63, 64, 65, 43, 45, 48,
        50, 53, 55, 57, 59, 62, 66, 69, 70,
    }};
}
