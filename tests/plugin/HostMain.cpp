#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

int main (int argc, char** argv)
{
    // This thread is the message thread of the host, and of the plug-ins'
    // editors, which run their events through it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

   #if JUCE_LINUX
    // The framework installs X error handlers only in an application; a
    // console host must not be ended by the first BadWindow of an embedded
    // plug-in window, so it counts them instead.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
