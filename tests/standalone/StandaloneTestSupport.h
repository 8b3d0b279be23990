#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace StandaloneTestSupport
{
    /** True where a file without read permission cannot be read and a
        read-only folder takes no new files: on Linux, for users other than
        root (root reads and writes past permissions). Windows has no such
        modes (a folder's read-only attribute does not stop writes), so the
        permission tests only run on Linux. */
    inline bool permissionsAreEnforced()
    {
       #if JUCE_LINUX
        return geteuid() != 0;
       #else
        return false;
       #endif
    }
}
