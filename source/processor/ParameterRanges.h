#pragma once

#include "irlibrary/RecordingChoices.h"
#include "common/ParameterTable.h"

/** The range of raw values that each parameter takes in normal use, as plug-in
    hosts are shown it (they carry every value from 0 to 1) and as the editor's
    sliders offer it:
    - "balance" runs from -1 to 1;
    - a position runs over whole numbers from 0 to the last position of the
      recording it picks (IRSelection::models; SM57 on V30: 0 to 7);
    - the tone controls run over their units: "output_level" -24 to +12 dB,
      "low_cut" 20 to 300 Hz (off at 20), "high_cut" 2000 to 20000 Hz (off
      at 20000), "mic2_delay_ms" and "mic1_delay_ms" 0 to 2 ms,
      "mic2_polarity_inverted" 0 or 1;
    - every other row is a switch or a request, 0 or 1.

    The processor itself stores any float a writer sends (see ParameterTable);
    this range only says what a host's 0 to 1 stands for.
*/
namespace ParameterRanges
{
    struct Range
    {
        float minimum, maximum;
        bool wholeNumbers;   // only whole numbers are choices
        const char* unit = "";   // what the value is counted in, for display
    };

    /** The tone controls' ranges, in table order from "output_level". */
    constexpr Range toneRanges[ParameterTable::numToneRows] {
        { -24.0f,    12.0f, false, "dB" },   // output_level
        {  20.0f,   300.0f, false, "Hz" },   // low_cut
        { 2000.0f, 20000.0f, false, "Hz" },  // high_cut
        {   0.0f,     1.0f, true,  ""   },   // mic2_polarity_inverted
        {   0.0f,     2.0f, false, "ms" },   // mic2_delay_ms
        {   0.0f,     2.0f, false, "ms" },   // mic1_delay_ms
    };

    namespace detail
    {
        /** The number of recordings a parameter picks a position among, for
            either microphone; 0 for a row that is no position. */
        constexpr int positionCount (int index) noexcept
        {
            for (int mic : { 1, 2 })
            {
                const auto choice = index - ParameterTable::firstChoiceIndex (mic);

                if (choice >= 0 && choice < ParameterTable::numChoices)
                    return IRSelection::positionCount (choice);
            }

            return 0;
        }
    }

    constexpr Range of (int index) noexcept
    {
        if (ParameterTable::isToneRow (index))
            return toneRanges[index - ParameterTable::firstToneIndex];

        if (index == ParameterTable::balance)
            return { -1.0f, 1.0f, false };

        if (const auto count = detail::positionCount (index); count > 0)
            return { 0.0f, (float) (count - 1), true };

        return { 0.0f, 1.0f, true };
    }

    /** Every position row names a recording of more than one position, and
        every default lies inside its range. */
    constexpr bool rangesHoldTheDefaults() noexcept
    {
        for (int i = 0; i < ParameterTable::numParameters; ++i)
        {
            const auto range = of (i);
            const auto value = ParameterTable::rows[(size_t) i].defaultValue;

            if (! (range.minimum < range.maximum) || value < range.minimum || value > range.maximum)
                return false;
        }

        return true;
    }

    static_assert (rangesHoldTheDefaults());
}
