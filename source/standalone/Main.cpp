#include "standalone/StandaloneFilterApplication.h"
#include "standalone/StandaloneSettings.h"

#if JUCE_WINDOWS
// The framework reads the arguments from the wide command line: UTF-16,
// which every file name is.
START_JUCE_APPLICATION (StandaloneFilterApplication)
#else
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wmissing-prototypes")
JUCE_CREATE_APPLICATION_DEFINE (StandaloneFilterApplication)
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

// The framework's own entry point, with the arguments checked first: it
// builds strings from them, and a string built from bytes that are not UTF-8
// writes past its buffer.
extern "C" int main (int argc, char* argv[])
{
    auto checked = StandaloneSettings::checkArguments (argc, argv, "Speaker_QuillamoreCabs");
    StandaloneFilterApplication::setCommandLineProblems (checked.problems);
    checked.kept.push_back (nullptr);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main ((int) checked.kept.size() - 1, checked.kept.data());
}
#endif
