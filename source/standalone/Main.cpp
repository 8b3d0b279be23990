/*
 * Generates the program's entry point, which creates and runs the application object.
 */
#include "standalone/StandaloneFilterApplication.h"

START_JUCE_APPLICATION (StandaloneFilterApplication)
