#pragma once

#include "irlibrary/RecordingChoices.h"
#include "common/ParameterTable.h"
#include "common/ToneControls.h"

/** The range of raw values that each parameter takes in normal use, as plug-in
    hosts are shown it (they carry every value from 0 to 1) and as the editor's
    sliders offer it:
    - "balance" runs from -1 to 1;
    - a position runs over whole numbers from 0 to the last position of the
      recording it picks (IRSelection::models; SM57 on V30: 0 to 7);
    - the tone controls run over their units (ToneControls);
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
        {
            const auto& control = ToneControls::of (index);
            return { control.minimum, control.maximum, control.isSwitch, control.unit };
        }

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
