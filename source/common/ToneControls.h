#pragma once

#include "common/ParameterTable.h"

/** The tone controls, the parameter rows from "output_level" on
    (ParameterTable::firstToneIndex): what each one's values are, written
    once here and read by everyone who needs them (the parameter ranges, the
    IR sum's tone in the engine, the editor's strip, the texts hosts show,
    the renderer's options, help and summaries, the LV2 Turtle):
    - its range in its unit: the output level -24 to +12 dB, the low cut
      20 to 300 Hz, the high cut 2000 to 20000 Hz, the delays 0 to 2 ms,
      microphone 2's polarity a switch (0 or 1);
    - the end of its range where it does nothing, for the cuts (20 Hz and
      20000 Hz, their defaults), which every reader shows as "off";
    - the decimal places its values are shown with.
    Defaults stay in the parameter table's rows.
*/
namespace ToneControls
{
    /** What a cut's off end reads, and what may be typed for it. */
    constexpr const char* offText = "off";

    /** The end of the range at which a control leaves the sound as it is. */
    enum class OffEnd { none, minimum, maximum };

    struct Control
    {
        float minimum, maximum;
        bool isSwitch;          // 0 or 1, nothing between
        const char* unit;       // "dB", "Hz", "ms"; "" for the switch
        OffEnd offEnd;
        int decimals;           // places a value is shown with (0: whole numbers)
    };

    /** In table order from "output_level". */
    constexpr Control controls[ParameterTable::numToneRows] {
        { -24.0f,    12.0f, false, "dB", OffEnd::none,    1 },   // output_level
        {  20.0f,   300.0f, false, "Hz", OffEnd::minimum, 0 },   // low_cut
        { 2000.0f, 20000.0f, false, "Hz", OffEnd::maximum, 0 },  // high_cut
        {   0.0f,     1.0f, true,  "",   OffEnd::none,    0 },   // mic2_polarity_inverted
        {   0.0f,     2.0f, false, "ms", OffEnd::none,    2 },   // mic2_delay_ms
        {   0.0f,     2.0f, false, "ms", OffEnd::none,    2 },   // mic1_delay_ms
    };

    /** The control of a tone row (ParameterTable::isToneRow). */
    constexpr const Control& of (int row) noexcept
    {
        return controls[row - ParameterTable::firstToneIndex];
    }

    constexpr float defaultOf (int row) noexcept
    {
        return ParameterTable::rows[(size_t) row].defaultValue;
    }

    constexpr bool hasOffEnd (int row) noexcept
    {
        return of (row).offEnd != OffEnd::none;
    }

    /** The value at which a control with an off end does nothing. */
    constexpr float offValue (int row) noexcept
    {
        return of (row).offEnd == OffEnd::minimum ? of (row).minimum : of (row).maximum;
    }

    /** True for a value at or beyond the off end. */
    constexpr bool isOffEnd (int row, double value) noexcept
    {
        switch (of (row).offEnd)
        {
            case OffEnd::minimum: return value <= (double) of (row).minimum;
            case OffEnd::maximum: return value >= (double) of (row).maximum;
            case OffEnd::none:    break;
        }

        return false;
    }

    /** Each default lies in its range, and a control with an off end starts
        there. */
    constexpr bool defaultsFitTheControls() noexcept
    {
        for (int row = ParameterTable::firstToneIndex; row < ParameterTable::firstToneIndex + ParameterTable::numToneRows; ++row)
            if (defaultOf (row) < of (row).minimum || defaultOf (row) > of (row).maximum
                || (hasOffEnd (row) && defaultOf (row) != offValue (row)))
                return false;

        return true;
    }

    static_assert (defaultsFitTheControls());
}
