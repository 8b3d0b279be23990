#pragma once

#include <cstdint>

#include "processor/HostParameters.h"

/** The LV2 plug-in's control input ports: one per row a host may automate
    (every switch, position and continuous row, in table order), after the
    ports the framework's wrapper declares. Hosts keep and show a control
    port's value themselves, saved with their sessions: an lv2:Parameter's
    value, which only the plug-in holds, they mostly do not. The Turtle
    (tools/lv2turtle) declares them; the guard (Lv2PortGuard.cpp) turns a
    change of one into the row's write.

    The rows the system writes itself (the requests, the eco-mode marker)
    and the clip flag get no port: hosts read them as properties only. */
namespace Lv2ControlPorts
{
    /** The framework's ports: audio in 1 and 2, audio out 1 and 2, atom in,
        atom out, latency, free-wheeling, enabled. */
    constexpr uint32_t firstIndex = 9;

    constexpr bool hasPort (int row) noexcept
    {
        const auto shown = ParameterKinds::shownAs (row);
        return shown != ParameterKinds::Shown::internal && shown != ParameterKinds::Shown::output;
    }

    constexpr int count() noexcept
    {
        int n = 0;
        for (int i = 0; i < ParameterTable::numParameters; ++i)
            n += hasPort (i) ? 1 : 0;
        return n;
    }

    constexpr int numPorts = count();

    /** The atom sequence the guard hands the framework's wrapper in a block
        where ports changed: a patch:Set of 72 bytes (time stamp, object of a
        URID property and a float value) per port, then as many of the host's
        events as fit, far more than the wrapper's lv2:minimumSize. */
    constexpr uint32_t patchSetBytes = 72;
    constexpr uint32_t sequenceBytes = (1u << 16) + (uint32_t) numPorts * patchSetBytes;

    /** The row the k-th control port carries (k from 0). */
    constexpr int rowOf (int k) noexcept
    {
        for (int i = 0; i < ParameterTable::numParameters; ++i)
            if (hasPort (i) && k-- == 0)
                return i;

        return -1;
    }

    /** The row of each port, as a table (rowOf is a search): port k has
        the LV2 index firstIndex + k. */
    struct Rows
    {
        int row[numPorts] {};

        constexpr Rows()
        {
            for (int k = 0; k < numPorts; ++k)
                row[k] = rowOf (k);
        }
    };

    constexpr Rows rows {};

    static_assert (numPorts == ParameterTable::numParameters - (int) ParameterKinds::internalRows.size());
}
