#pragma once

#include <array>
#include <string_view>

#include "processor/ParameterRanges.h"
#include "common/ParameterTable.h"

/** The processor as plug-in hosts see it. This header holds the rules
    (ParameterKinds, pure and compile-time, for the editor, the LV2 tools
    and the tests too); HostParameters.cpp holds the adapter that applies
    them: each row as a host's parameter object, a host's writes
    (writeFromHost) and the notifier that tells the host of values that
    changed without its knowing.

    What each parameter row is, read from the table's identifiers and its
    choice and mix rows, for the rules that plug-in hosts are given:
    - which request a change of the row needs, the one the editor raises for
      it: a microphone's choice rows (model, speaker and power-amp flags and
      positions) its load request, the mix rows (activation, solo, "balance",
      "eco_mode") the rebuild request;
    - which flags form an exclusive group (the editor's radio groups): one
      microphone's model flags, the speaker flags of one of its models, its
      two power-amp flags;
    - how a host is shown it (from the row's range, ParameterRanges): a
      switch (on or off), a position (whole numbers), a continuous value
      ("balance"), or internal (the requests,
      the eco-mode marker and the clip flag, which the system writes itself
      and hosts should not automate), the clip flag being an output.
*/
namespace ParameterKinds
{
    enum class Shown { switchValue, position, continuous, internal, output };

    namespace detail
    {
        constexpr bool endsWith (std::string_view s, std::string_view end) noexcept
        {
            return s.size() >= end.size() && s.substr (s.size() - end.size()) == end;
        }

        constexpr bool startsWith (std::string_view s, std::string_view start) noexcept
        {
            return s.substr (0, start.size()) == start;
        }

        constexpr std::string_view identifier (int index) noexcept
        {
            return ParameterTable::rows[(size_t) index].identifier;
        }

        /** The group's name a flag belongs to: its identifier up to and
            including the separator before the flag's own name ("mic1_",
            "spkr1_SM57_", "poweramp1_"); empty for a row in no group. */
        constexpr std::string_view groupName (int index) noexcept
        {
            using namespace ParameterTable;
            const auto id = identifier (index);

            const auto inChoices = [index] (int mic)
            {
                return index >= firstChoiceIndex (mic) && index < firstChoiceIndex (mic) + numChoices;
            };

            if (! (inChoices (1) || inChoices (2)) || ! endsWith (id, "_is_selected"))
                return {};

            // micN_<model>_is_selected, powerampN_<amp>_is_selected: up to the first '_'.
            if (startsWith (id, "mic") || startsWith (id, "poweramp"))
                return id.substr (0, id.find ('_') + 1);

            // spkrN_<model>_<speaker>_is_selected: up to the second '_'.
            if (startsWith (id, "spkr"))
                return id.substr (0, id.find ('_', id.find ('_') + 1) + 1);

            return {};
        }
    }

    /** The microphone whose IR the row chooses (1 or 2): its library
        choice rows and its switch between the library and its own IR file;
        0 for any other row. */
    constexpr int choiceOf (int index) noexcept
    {
        using namespace ParameterTable;

        for (int mic : { 1, 2 })
            if ((index >= firstChoiceIndex (mic) && index < firstChoiceIndex (mic) + numChoices)
                || index == usesIRFileIndex (mic))
                return mic;

        return 0;
    }

    /** The rows that createIRSum mixes by: a change needs a rebuild. */
    constexpr std::array<int, 6> mixRows { ParameterTable::mic1_is_activated, ParameterTable::mic2_is_activated,
                                           ParameterTable::solo1_is_selected, ParameterTable::solo2_is_selected,
                                           ParameterTable::balance, ParameterTable::eco_mode };

    constexpr bool isMix (int index) noexcept
    {
        for (auto row : mixRows)
            if (row == index)
                return true;

        return false;
    }

    /** The rows the system writes itself: not for a host to automate. */
    constexpr std::array<int, 5> internalRows { ParameterTable::mic1_load_new_IR, ParameterTable::mic2_load_new_IR,
                                                ParameterTable::create_new_IRsum, ParameterTable::eco_mode__was_toggled,
                                                ParameterTable::has_clipped };

    /** -1 for a row in no exclusive group; otherwise the same number for
        every flag of one group (the index of its first flag). */
    constexpr int groupOf (int index) noexcept
    {
        const auto name = detail::groupName (index);

        if (name.empty())
            return -1;

        for (int i = 0; i < ParameterTable::numParameters; ++i)
            if (detail::groupName (i) == name)
                return i;

        return -1;
    }

    constexpr Shown shownAs (int index) noexcept
    {
        if (index == ParameterTable::has_clipped)
            return Shown::output;

        for (auto row : internalRows)
            if (row == index)
                return Shown::internal;

        // What the range says: any value ("balance"), whole numbers over
        // several steps (a position), or 0 and 1 (a switch).
        const auto range = ParameterRanges::of (index);

        if (! range.wholeNumbers)
            return Shown::continuous;

        if (range.minimum != 0.0f || range.maximum != 1.0f || detail::endsWith (detail::identifier (index), "_position"))
            return Shown::position;

        return Shown::switchValue;
    }

    /** The type a row's value takes where a format says one (LV2's
        rdfs:range, and the atom its values travel in): a switch, request or
        flag is a boolean, a position an integer, the rest real numbers. */
    enum class ValueType { boolean, integer, real };

    constexpr ValueType valueTypeOf (int index) noexcept
    {
        switch (shownAs (index))
        {
            case Shown::position:   return ValueType::integer;
            case Shown::continuous: return ValueType::real;
            case Shown::switchValue:
            case Shown::internal:
            case Shown::output:     break;
        }

        return ValueType::boolean;
    }

    namespace detail
    {
        /** How many rows share the group of the row `group` (one pass over
            the names, so that the checks below stay within what compilers
            evaluate at compile time). */
        constexpr int groupSize (int group) noexcept
        {
            const auto name = groupName (group);
            int n = 0;
            for (int i = 0; i < ParameterTable::numParameters; ++i)
                n += ! name.empty() && groupName (i) == name ? 1 : 0;
            return n;
        }

        /** Each microphone: 1 model group of 7, 13 speaker flags in 7
            groups, 1 power-amp group of 2; no internal row in a group. */
        constexpr bool groupsAreTheEditorsRadioGroups() noexcept
        {
            using namespace ParameterTable;
            return groupSize (groupOf (mic1_SM57_is_selected)) == 7
                && groupSize (groupOf (spkr1_SM57_V30_is_selected)) == 2
                && groupSize (groupOf (spkr1_SM58_V30_is_selected)) == 1
                && groupSize (groupOf (poweramp2_tube_is_selected)) == 2
                && groupOf (mic1_SM57_is_selected) != groupOf (mic2_SM57_is_selected)
                && groupOf (spkr1_SM57_V30_position) == -1
                && groupOf (mic1_is_activated) == -1;
        }

        static_assert (groupsAreTheEditorsRadioGroups());
    }
}
