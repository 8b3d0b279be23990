#pragma once

#include <juce_core/juce_core.h>

/** Where the running code lives, asked of the system, never taken from the
    command line: the program started by its bare name from PATH, or from
    another working folder, or through a link, still finds what is installed
    beside it.

    - Linux: the shared library that holds this code (a plug-in) as the
      dynamic loader names it (dladdr); for the program itself, whose name
      the loader only knows as argv[0], the kernel's /proc/self/exe.
    - Windows: the file of the module that holds this code (the plug-in's DLL
      or the program), from its module handle (GetModuleHandleEx with the
      address of this code, then GetModuleFileNameW).

    On Linux a link in the file's own name is followed to its target, as the
    framework's currentExecutableFile does there.
*/
namespace ModuleLocation
{
    /** The executable or shared library this code was linked into. On Linux
        worked out once, when the module is loaded (before a host can change
        the working folder); any thread. */
    juce::File currentModuleFile();
}
