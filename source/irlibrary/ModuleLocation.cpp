#include "irlibrary/ModuleLocation.h"

#if JUCE_LINUX
 #include <dlfcn.h>
 #include <link.h>
#endif

namespace
{
   #if JUCE_LINUX
    juce::File followLink (const juce::File& file)
    {
        return file.isSymbolicLink() ? file.getLinkedTarget() : file;
    }

    juce::File findModuleFile()
    {
        // The loader's entry for the object holding this function: a shared
        // library's has the name it was opened under; the program's own entry
        // has an empty name (dladdr then answers with argv[0], which for a
        // program started from PATH is a bare name).
        Dl_info info {};
        struct link_map* map = nullptr;

        if (dladdr1 (reinterpret_cast<void*> (&findModuleFile), &info,
                     reinterpret_cast<void**> (&map), RTLD_DL_LINKMAP) != 0
            && map != nullptr && map->l_name != nullptr && map->l_name[0] != 0)
        {
            return followLink (juce::File::getCurrentWorkingDirectory()
                                   .getChildFile (juce::String::fromUTF8 (map->l_name)));
        }

        const juce::File self ("/proc/self/exe");

        if (self.isSymbolicLink())
            return self.getLinkedTarget();

        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }
   #else
    // Windows: the framework asks for the handle of the module that holds its
    // own code (GetModuleHandleEx with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
    // or the handle a plug-in wrapper's DllMain records, the same module) and
    // reads its file with GetModuleFileNameW: the plug-in's DLL in a host, the
    // program otherwise, whatever the command line said.
    juce::File findModuleFile()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }
   #endif

   #if JUCE_LINUX
    // Taken when the library is loaded, before a host can change the working
    // folder that a relative library name is read against.
    const juce::File moduleFileAtLoad = findModuleFile();
   #endif
}

namespace ModuleLocation
{
    juce::File currentModuleFile()
    {
       #if JUCE_LINUX
        // A call during the static initialisation of another file could come
        // before moduleFileAtLoad is set; it is then worked out here.
        if (moduleFileAtLoad != juce::File())
            return moduleFileAtLoad;
       #endif

        // Windows: worked out at the call, outside the loader's lock.
        return findModuleFile();
    }
}
