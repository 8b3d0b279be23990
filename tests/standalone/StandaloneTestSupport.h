#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace StandaloneTestSupport
{
    /** Root reads and writes past file permissions, so permission tests
        only mean something for other users. */
    inline bool runningAsRoot()
    {
       #if JUCE_LINUX
        return geteuid() == 0;
       #else
        return false;
       #endif
    }
}
