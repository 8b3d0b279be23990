#pragma once

#include <string_view>

#include "irlibrary/IRCatalogue.h"
#include "processor/ParameterTable.h"

/** The range of raw values that each parameter takes in normal use, as plug-in
    hosts are shown it (they carry every value from 0 to 1) and as the editor's
    sliders offer it:
    - "balance" runs from -1 to 1;
    - a position runs over whole numbers from 0 to its recording's last
      position in the IR catalogue (SM57 on V30: 0 to 7);
    - the tone controls run over their units: "output_level" -24 to +12 dB,
      "low_cut" 20 to 300 Hz (off at 20), "high_cut" 2000 to 20000 Hz (off
      at 20000), "mic2_delay_ms" 0 to 2 ms, "mic2_polarity_inverted" 0 or 1;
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
    };

    namespace detail
    {
        constexpr std::string_view positionSuffix = "_position";

        constexpr bool isPosition (std::string_view identifier) noexcept
        {
            return identifier.size() > positionSuffix.size()
                && identifier.substr (identifier.size() - positionSuffix.size()) == positionSuffix;
        }

        /** The catalogue's number of positions for a row named
            "spkr<N>_<model>_<speaker>_position"; 0 when there is no such
            recording. */
        constexpr int numPositions (std::string_view identifier) noexcept
        {
            const auto modelStart = identifier.find ('_') + 1;
            const auto modelEnd = identifier.find ('_', modelStart);
            const auto speakerEnd = identifier.find ('_', modelEnd + 1);
            const auto model = identifier.substr (modelStart, modelEnd - modelStart);
            const auto speaker = identifier.substr (modelEnd + 1, speakerEnd - modelEnd - 1);

            for (const auto& row : IRCatalogue::rows)
                if (model == row.model && speaker == IRCatalogue::speakerName (row.speaker))
                    return row.numPositions;

            return 0;
        }
    }

    constexpr Range of (int index) noexcept
    {
        const std::string_view identifier (ParameterTable::rows[(size_t) index].identifier);

        if (ParameterTable::isToneRow (index))
            return toneRanges[index - ParameterTable::firstToneIndex];

        if (index == ParameterTable::balance)
            return { -1.0f, 1.0f, false };

        if (detail::isPosition (identifier))
            return { 0.0f, (float) (detail::numPositions (identifier) - 1), true };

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
