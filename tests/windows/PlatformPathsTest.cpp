// IR-library paths as the platforms spell them: the executable's directory
// comes with the platform's separator ("\" on Windows) and the library's own
// parts with "/", and the directory may hold any characters the user's file
// system allows. These run on the Linux and the Windows build alike.

#include "engine/ConvolutionEngine.h"
#include "irlibrary/IRFileLoader.h"
#include "irlibrary/IRTestSupport.h"
#include "common/ParameterTable.h"

#include <gtest/gtest.h>

using namespace IRTestSupport;
using TestSupport::StdoutCapture;

namespace
{

    /** A folder name with a space, Latin-1 letters beyond ASCII, CJK and Cyrillic:
        "Kabinett Größe 日本 Звук". */
    const juce::String nonAsciiName (juce::CharPointer_UTF8 ("Kabinett Gr\xc3\xb6\xc3\x9f" "e "
                                                            "\xe6\x97\xa5\xe6\x9c\xac "
                                                            "\xd0\x97\xd0\xb2\xd1\x83\xd0\xba"));

    std::vector<float> channel0 (const juce::AudioBuffer<float>& buffer)
    {
        std::vector<float> samples;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples.push_back (buffer.getSample (0, i));

        return samples;
    }

    // Absolute sum 0.4, so the loaded IR is the file scaled by 2.5.
    const std::vector<float> fileSamples { 0.2f, -0.1f, 0.1f };
    const std::vector<float> loadedSamples { 0.5f, -0.25f, 0.25f };
}

TEST (PlatformPaths, LibraryInAFolderWithNonAsciiCharacters)
{
    TempFolder temp;
    const auto base = temp[nonAsciiName];
    writeFloatWav (base.getChildFile ("IRs_QuillamoreCabs/48000/003a-SM57-V30-4x12.wav"), { fileSamples });
    ASSERT_TRUE (base.getChildFile ("IRs_QuillamoreCabs/48000/003a-SM57-V30-4x12.wav").existsAsFile());

    ConvolutionEngine engine;
    engine.setLibraryBaseDirectoryForTesting (base);

    // The log carries the folder in UTF-8, exactly as the framework names it.
    const auto rateFolder = base.getFullPathName().toStdString() + "/IRs_QuillamoreCabs/48000/";
    {
        StdoutCapture capture;
        engine.setIRFolder (48000.0);
        EXPECT_EQ (capture.text(), "\nSample Rate: 48000\n\nLocation of IRs: " + rateFolder + "\n");
    }
    EXPECT_EQ (engine.getIRFolder().toStdString(), rateFolder);

    {
        StdoutCapture capture;
        engine.loadMicIR (1, choices ({ { "mic1_SM57_is_selected", 1 }, { "spkr1_SM57_V30_is_selected", 1 },
                                        { "spkr1_SM57_V30_position", 2 }, { "poweramp1_tube_is_selected", 1 } }));
        EXPECT_EQ (capture.text(), "");
    }
    ASSERT_EQ (engine.getMicIR (0).getNumChannels(), 1);
    EXPECT_EQ (channel0 (engine.getMicIR (0)), loadedSamples);

    // A file missing from the same folder: the placeholder, and the path in
    // the log byte for byte as it was composed.
    {
        StdoutCapture capture;
        engine.loadMicIR (2, choices ({ { "mic1_SM58_is_selected", 1 }, { "poweramp1_transistor_is_selected", 1 } }));
        EXPECT_EQ (capture.text(), "\nIR could not be loaded: " + rateFolder + "034d-SM58-V30-4x12.wav\n");
    }
    EXPECT_TRUE (isPlaceholder (engine.getMicIR (1)));
}

TEST (PlatformPaths, EverySeparatorSpellingReachesTheSameFile)
{
    TempFolder temp;
    const auto file = temp[nonAsciiName].getChildFile ("IRs_QuillamoreCabs/44100/001a-SM57-V30-4x12.wav");
    writeFloatWav (file, { fileSamples });

    const auto base = temp[nonAsciiName].getFullPathName();
    const auto native = file.getFullPathName();

    struct Case { const char* name; juce::String path; };
    std::vector<Case> cases {
        { "native separators", native },
        { "native directory, library parts with /", base + "/IRs_QuillamoreCabs/44100/001a-SM57-V30-4x12.wav" },
        { "all /", native.replaceCharacter ('\\', '/') },
    };

   #if JUCE_WINDOWS
    // Only Windows treats "\" as a separator; elsewhere it is a file-name character.
    cases.push_back ({ "all \\", native.replaceCharacter ('/', '\\') });
    cases.push_back ({ "library parts with \\", base + "\\IRs_QuillamoreCabs\\44100\\001a-SM57-V30-4x12.wav" });
    EXPECT_TRUE (native.contains ("\\")) << native;
   #endif

    for (auto& c : cases)
    {
        StdoutCapture capture;
        const auto ir = IRFileLoader::loadIRFile (c.path);
        EXPECT_EQ (capture.text(), "") << c.name << ": " << c.path;
        EXPECT_EQ (channel0 (ir), loadedSamples) << c.name << ": " << c.path;
    }
}
