#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Helpers of the tests that open real windows (the desktop application's
    main window, its dialogs and message boxes): the processor's state bytes,
    the framework's parameter calls, and lookups of what is on the desktop. */
namespace TestSupport
{
    /** The framework's plain parameter calls, which it marks deprecated: the
        tests write and read raw values as a host without parameter objects
        would. */
    float parameterValue (juce::AudioProcessor& processor, int index);
    void setParameterValue (juce::AudioProcessor& processor, int index, float value);

    /** The state bytes of a processor. */
    juce::MemoryBlock stateOf (juce::AudioProcessor& processor);

    /** The state bytes of a fresh processor of this program whose balance is
        set to the given value. */
    juce::MemoryBlock stateWithBalance (float balance);

    /** A fresh processor's balance. */
    float defaultBalance();

    /** The whole content of a file (a failed read is a test failure). */
    juce::MemoryBlock readAll (const juce::File& file);

    /** Descriptions ("title. message") of the message boxes now showing. */
    juce::StringArray openMessageBoxes();

    /** Cancels every modal component (message boxes, choosers, dialogs) and
        lets the message loop take them down. */
    void closeMessageBoxes();

    /** The framework installs its forgiving X error handler only inside an
        application; a test process would otherwise be ended by Xlib's
        default handler at the first harmless error (a bare X server lacks
        atoms that window managers create). Does nothing off Linux. */
    void ignoreXErrors();

    /** True where the system's own file chooser would open instead of the
        framework's (always on Windows; zenity or kdialog on Linux). */
    bool nativeChooserInstalled();

    /** The top-level component of the given type and name, or nullptr. */
    template <typename ComponentType>
    ComponentType* findOnDesktop (const juce::String& name)
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = dynamic_cast<ComponentType*> (desktop.getComponent (i)))
                if (c->getName() == name)
                    return c;

        return nullptr;
    }

    /** The first descendant of the given type, depth first, or nullptr. */
    template <typename ComponentType>
    ComponentType* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* c = dynamic_cast<ComponentType*> (child))
                return c;

            if (auto* c = findChild<ComponentType> (*child))
                return c;
        }

        return nullptr;
    }

    /** The first descendant text button showing the given text, or nullptr. */
    juce::TextButton* findButton (juce::Component& parent, const juce::String& text);
}
