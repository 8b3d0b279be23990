#pragma once

#include <array>
#include <string_view>

/** The processor's 81 parameters: index, identifier, default value and whether
    the state document carries it. Every value is a raw float, stored exactly as
    written (no normalisation): flags are 0 or 1, positions whole numbers from 0,
    "balance" from -1 to 1. Microphone 2's rows are microphone 1's plus 33.

    Rows 0 to 72 are the original table; the tone controls (output level, low
    and high cut, microphone 2's polarity and delay, microphone 1's delay)
    follow at 73 to 78, so that no earlier row moves. Their values are in
    their units: dB, Hz, 0 or 1, and milliseconds. Rows 79 and 80 say whether
    a microphone plays its own IR file instead of its library choice.

    The list below is the only place a parameter is written: the enum, the
    rows and the state document's order are all made from it. It drives the
    processor, the state document, the IR selection and the editor; a change
    is one row.

    Each row: identifier, default value, whether the state document carries it.
*/
#define CABSIM_PARAMETER_ROWS(X) \
    X (mic1_is_activated,                 1.0f, true) \
    X (solo1_is_selected,                 0.0f, true) \
    X (mic1_SM57_is_selected,             0.0f, true) \
    X (mic1_SM58_is_selected,             0.0f, true) \
    X (mic1_SM7_is_selected,              1.0f, true) \
    X (mic1_i5_is_selected,               0.0f, true) \
    X (mic1_MD421_is_selected,            0.0f, true) \
    X (mic1_MD21_is_selected,             0.0f, true) \
    X (mic1_AT4050_is_selected,           0.0f, true) \
    X (spkr1_SM57_V30_is_selected,        1.0f, true) \
    X (spkr1_SM57_V30_position,           0.0f, true) \
    X (spkr1_SM57_G12T75_is_selected,     0.0f, true) \
    X (spkr1_SM57_G12T75_position,        0.0f, true) \
    X (spkr1_SM58_V30_is_selected,        1.0f, true) \
    X (spkr1_SM7_V30_is_selected,         1.0f, true) \
    X (spkr1_SM7_V30_position,            2.0f, true) \
    X (spkr1_SM7_G12T75_is_selected,      0.0f, true) \
    X (spkr1_SM7_G12T75_position,         0.0f, true) \
    X (spkr1_i5_V30_is_selected,          1.0f, true) \
    X (spkr1_i5_G12T75_is_selected,       0.0f, true) \
    X (spkr1_i5_G12T75_position,          0.0f, true) \
    X (spkr1_MD421_V30_is_selected,       1.0f, true) \
    X (spkr1_MD421_V30_position,          0.0f, true) \
    X (spkr1_MD421_G12T75_is_selected,    0.0f, true) \
    X (spkr1_MD421_G12T75_position,       0.0f, true) \
    X (spkr1_MD21_V30_is_selected,        1.0f, true) \
    X (spkr1_MD21_V30_position,           0.0f, true) \
    X (spkr1_MD21_G12T75_is_selected,     0.0f, true) \
    X (spkr1_AT4050_V30_is_selected,      1.0f, true) \
    X (spkr1_AT4050_V30_position,         0.0f, true) \
    X (spkr1_AT4050_G12T75_is_selected,   0.0f, true) \
    X (poweramp1_tube_is_selected,        1.0f, true) \
    X (poweramp1_transistor_is_selected,  0.0f, true) \
    X (mic2_is_activated,                 1.0f, true) \
    X (solo2_is_selected,                 0.0f, true) \
    X (mic2_SM57_is_selected,             1.0f, true) \
    X (mic2_SM58_is_selected,             0.0f, true) \
    X (mic2_SM7_is_selected,              0.0f, true) \
    X (mic2_i5_is_selected,               0.0f, true) \
    X (mic2_MD421_is_selected,            0.0f, true) \
    X (mic2_MD21_is_selected,             0.0f, true) \
    X (mic2_AT4050_is_selected,           0.0f, true) \
    X (spkr2_SM57_V30_is_selected,        0.0f, true) \
    X (spkr2_SM57_V30_position,           0.0f, true) \
    X (spkr2_SM57_G12T75_is_selected,     1.0f, true) \
    X (spkr2_SM57_G12T75_position,        2.0f, true) \
    X (spkr2_SM58_V30_is_selected,        1.0f, true) \
    X (spkr2_SM7_V30_is_selected,         0.0f, true) \
    X (spkr2_SM7_V30_position,            0.0f, true) \
    X (spkr2_SM7_G12T75_is_selected,      1.0f, true) \
    X (spkr2_SM7_G12T75_position,         0.0f, true) \
    X (spkr2_i5_V30_is_selected,          0.0f, true) \
    X (spkr2_i5_G12T75_is_selected,       1.0f, true) \
    X (spkr2_i5_G12T75_position,          0.0f, true) \
    X (spkr2_MD421_V30_is_selected,       0.0f, true) \
    X (spkr2_MD421_V30_position,          0.0f, true) \
    X (spkr2_MD421_G12T75_is_selected,    1.0f, true) \
    X (spkr2_MD421_G12T75_position,       0.0f, true) \
    X (spkr2_MD21_V30_is_selected,        0.0f, true) \
    X (spkr2_MD21_V30_position,           0.0f, true) \
    X (spkr2_MD21_G12T75_is_selected,     1.0f, true) \
    X (spkr2_AT4050_V30_is_selected,      0.0f, true) \
    X (spkr2_AT4050_V30_position,         0.0f, true) \
    X (spkr2_AT4050_G12T75_is_selected,   1.0f, true) \
    X (poweramp2_tube_is_selected,        0.0f, true) \
    X (poweramp2_transistor_is_selected,  1.0f, true) \
    X (balance,                          -0.5f, true) \
    X (mic1_load_new_IR,                  1.0f, false) \
    X (mic2_load_new_IR,                  1.0f, false) \
    X (create_new_IRsum,                  1.0f, true) \
    X (eco_mode,                          0.0f, true) \
    X (eco_mode__was_toggled,             1.0f, false) \
    X (has_clipped,                       0.0f, false) \
    X (output_level,                      0.0f, true) \
    X (low_cut,                          20.0f, true) \
    X (high_cut,                      20000.0f, true) \
    X (mic2_polarity_inverted,            0.0f, true) \
    X (mic2_delay_ms,                     0.0f, true) \
    X (mic1_delay_ms,                     0.0f, true) \
    X (mic1_uses_ir_file,                 0.0f, true) \
    X (mic2_uses_ir_file,                 0.0f, true)

namespace ParameterTable
{
    enum Index : int
    {
       #define CABSIM_PARAMETER_INDEX(identifier, defaultValue, saved) identifier,
        CABSIM_PARAMETER_ROWS (CABSIM_PARAMETER_INDEX)
       #undef CABSIM_PARAMETER_INDEX
        numRows
    };

    constexpr int numParameters = 81;
    static_assert (numRows == numParameters);

    /** The rows of the original table, 0 to 72, and the state document's
        children for them. A document without the tone rows restores their
        defaults. */
    constexpr int numOriginalParameters = 73;
    constexpr int numOriginalSaved = 69;

    /** The tone controls: each is built into the IR sum, so a change of one
        raises the rebuild request, whoever writes it. */
    constexpr int firstToneIndex = output_level;
    constexpr int numToneRows = mic1_delay_ms + 1 - firstToneIndex;
    static_assert (firstToneIndex == numOriginalParameters);

    constexpr bool isToneRow (int index) noexcept
    {
        return index >= firstToneIndex && index < firstToneIndex + numToneRows;
    }

    /** Whether microphone 1 or 2 plays its own IR file: a change is a load
        of that microphone. */
    constexpr int usesIRFileIndex (int micNumber) noexcept { return micNumber == 1 ? mic1_uses_ir_file : mic2_uses_ir_file; }

    /** A document written before a row existed restores that row's default:
        every row after the original table. */
    constexpr bool isLaterRow (int index) noexcept
    {
        return index >= numOriginalParameters && index < numParameters;
    }

    /** Microphone 2's row for a microphone-1 row. */
    constexpr int mic2Offset = 33;
    static_assert (mic1_is_activated + mic2Offset == mic2_is_activated
                    && poweramp1_transistor_is_selected + mic2Offset == poweramp2_transistor_is_selected);

    /** The 31 choice values that select one microphone's IR file: the model
        flags through the transistor flag, in table order. */
    constexpr int firstChoiceIndex (int micNumber) noexcept { return micNumber == 1 ? mic1_SM57_is_selected : mic2_SM57_is_selected; }
    constexpr int numChoices = 31;
    static_assert (firstChoiceIndex (1) + numChoices - 1 == poweramp1_transistor_is_selected);

    struct Row
    {
        const char* identifier;
        float defaultValue;
        bool saved;
    };

    constexpr std::array<Row, numParameters> rows {{
       #define CABSIM_PARAMETER_ROW(identifier, defaultValue, saved) { #identifier, defaultValue, saved },
        CABSIM_PARAMETER_ROWS (CABSIM_PARAMETER_ROW)
       #undef CABSIM_PARAMETER_ROW
    }};

    constexpr int numSaved()
    {
        int n = 0;
        for (const auto& row : rows)
            n += row.saved ? 1 : 0;
        return n;
    }

    /** The order in which the state document writes the saved parameters:
        each microphone's rows with its positions moved to the end of its
        rows, microphone 1 first, then the shared rows; all in table order. */
    constexpr std::array<int, numSaved()> makeStateDocumentOrder()
    {
        std::array<int, numSaved()> order {};
        size_t next = 0;

        const auto isPosition = [] (int index)
        {
            const std::string_view identifier (rows[(size_t) index].identifier), suffix ("_position");
            return identifier.size() >= suffix.size()
                && identifier.substr (identifier.size() - suffix.size()) == suffix;
        };

        const auto add = [&] (int first, int end, bool positions)
        {
            for (int i = first; i < end; ++i)
                if (rows[(size_t) i].saved && isPosition (i) == positions)
                    order[next++] = i;
        };

        for (int first : { mic1_is_activated, mic2_is_activated })
        {
            add (first, first + mic2Offset, false);
            add (first, first + mic2Offset, true);
        }

        add (2 * mic2Offset, numParameters, false);
        return order;
    }

    constexpr auto stateDocumentOrder = makeStateDocumentOrder();
    static_assert (stateDocumentOrder.size() == numOriginalSaved + (numParameters - numOriginalParameters));
    static_assert (stateDocumentOrder[numOriginalSaved - 1] == eco_mode
                    && stateDocumentOrder[numOriginalSaved] == firstToneIndex);
}
