/*
 * Gives window tests their processor state bytes and their view of the desktop. The state helpers
 * build on each other: a value is written by index into a short-lived processor, whose state is
 * then saved into a block that outlives it. The message box helpers work on the live desktop, so
 * what they find depends on what has been dispatched so far.
 */
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include "common/ParameterTable.h"
#include "processor/PluginProcessor.h"

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

using namespace juce;

namespace TestSupport
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

    float parameterValue (AudioProcessor& processor, int index)
    {
        return processor.getParameter (index);
    }

    void setParameterValue (AudioProcessor& processor, int index, float value)
    {
        processor.setParameter (index, value);
    }

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    MemoryBlock stateOf (AudioProcessor& processor)
    {
        MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    MemoryBlock stateWithBalance (float balance)
    {
        Speaker_QuillamoreCabsAudioProcessor processor;
        setParameterValue (processor, ParameterTable::balance, balance);
        return stateOf (processor);
    }

    float defaultBalance()
    {
        Speaker_QuillamoreCabsAudioProcessor processor;
        return parameterValue (processor, ParameterTable::balance);
    }

    MemoryBlock readAll (const File& file)
    {
        MemoryBlock data;
        // EXPECT does not end the test: after a failed read the caller still gets the block and
        // goes on.
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        return data;
    }

    StringArray openMessageBoxes()
    {
        StringArray result;
        auto& desktop = Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<AlertWindow*> (desktop.getComponent (i)))
                result.add (alert->getDescription());

        return result;
    }

    void closeMessageBoxes()
    {
        // Cancelling only marks the components; their callbacks arrive as messages, so without the
        // 50 ms of dispatching below the boxes could still be showing on return.
        ModalComponentManager::getInstance()->cancelAllModalComponents();
        MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    void ignoreXErrors()
    {
       #if JUCE_LINUX
        // The static initialiser runs once per process, however often this is called. The library
        // handle is not closed, and void pointers stand in for Xlib's types, so no X11 header is
        // needed.
        static const bool installed = []
        {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);

            if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
                if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                    set ([] (void*, void*) { return 0; });

            return true;
        }();
        ignoreUnused (installed);
       #endif
    }

    bool nativeChooserInstalled()
    {
       #if JUCE_WINDOWS
        return true;    // the system's own dialog, always there
       #else
        for (auto* exe : { "zenity", "kdialog" })
            for (auto* dir : { "/usr/bin/", "/usr/local/bin/", "/bin/" })
                if (File (String (dir) + exe).existsAsFile())
                    return true;

        return false;
       #endif
    }

    TextButton* findButton (Component& parent, const String& text)
    {
        // A child is tested before its own descendants, and parent itself is not tested.
        for (auto* child : parent.getChildren())
        {
            if (auto* b = dynamic_cast<TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;

            if (auto* b = findButton (*child, text))
                return b;
        }

        return nullptr;
    }
}
