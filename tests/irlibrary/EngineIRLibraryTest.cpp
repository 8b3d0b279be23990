/*
 * Runs a ConvolutionEngine against small WAV libraries written into temporary folders and checks
 * the folder it picks, the microphone responses it ends up holding and the exact text it prints.
 * The usual order is base directory, then setIRFolder with a sample rate, then loadMicIR with a
 * microphone number and its choice values. The folder string left by setIRFolder is the prefix of
 * the path loadMicIR reads. A failed load shows twice, as a placeholder in the slot and as a
 * printed path.
 */
#include "engine/ConvolutionEngine.h"
#include "common/ParameterTable.h"

#include "IRTestSupport.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <limits>

using namespace IRTestSupport;
using TestSupport::StdoutCapture;

namespace
{

    // Positions count from 0 and the SM57 V30 files start at 001, so position 2 with the tube
    // letter a picks 003a-SM57-V30-4x12.wav.
    const Choices sm57V30Position2Tube = choices ({ { "mic1_SM57_is_selected", 1 }, { "spkr1_SM57_V30_is_selected", 1 },
                                                   { "spkr1_SM57_V30_position", 2 }, { "poweramp1_tube_is_selected", 1 } });

    // No speaker flag is set, as the SM58 goes with the V30 in any case; the file is
    // 034d-SM58-V30-4x12.wav.
    const Choices sm58Transistor = choices ({ { "mic1_SM58_is_selected", 1 }, { "poweramp1_transistor_is_selected", 1 } });

    // Joins the channels one after another, so a single comparison covers values, length and
    // order.
    std::vector<float> samplesOf (const juce::AudioBuffer<float>& buffer)
    {
        std::vector<float> all;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                all.push_back (buffer.getSample (c, i));

        return all;
    }
}

TEST (EngineIRLibrary, RateFolderAndItsLogLines)
{
    TempFolder temp;
    const auto base = temp.folder.getFullPathName().toStdString();

    // The fraction of a rate is dropped rather than rounded: 48000.5 finds 48000, while 47999.9
    // becomes 47999, matches no folder and falls back to 44100. The printed text has the stream's
    // default six significant digits, hence 1.23457e+06 for 1234567.
    const std::vector<std::tuple<double, const char*, const char*>> cases {
        { 44100.0, "44100", "44100/" },
        { 48000.0, "48000", "48000/" },
        { 96000.0, "96000", "96000/" },
        { 88200.0, "88200", "44100/" },
        { 192000.0, "192000", "44100/" },
        { 48000.5, "48000.5", "48000/" },
        { 47999.9, "47999.9", "44100/" },
        { 0.0, "0", "44100/" },
        { 1234567.0, "1.23457e+06", "44100/" },
    };

    ConvolutionEngine engine;
    engine.setLibraryBaseDirectoryForTesting (temp.folder);

    for (auto& [rate, printed, folder] : cases)
    {
        StdoutCapture capture;
        engine.setIRFolder (rate);

        const auto expectedFolder = base + "/IRs_QuillamoreCabs/" + folder;
        EXPECT_EQ (engine.getIRFolder().toStdString(), expectedFolder) << rate;
        EXPECT_EQ (capture.text(), "\nSample Rate: " + std::string (printed) + "\n\nLocation of IRs: " + expectedFolder + "\n") << rate;
    }

    // The rate prints in the default form even when someone left std::cout
    // in fixed notation.
    {
        StdoutCapture capture;
        // std::cout is shared by the whole process, so its format is put back before the check;
        // otherwise later tests would inherit fixed notation.
        const auto flags = std::cout.flags();
        const auto precision = std::cout.precision();
        std::cout << std::fixed << std::setprecision (2);
        engine.setIRFolder (48000.5);
        std::cout.flags (flags);
        std::cout.precision (precision);
        EXPECT_EQ (capture.text(), "\nSample Rate: 48000.5\n\nLocation of IRs: " + base + "/IRs_QuillamoreCabs/48000/\n");
    }

    // Converting any of these to an integer is undefined in C++, so they have to be sorted out
    // first; the fallback folder is the expected answer.
    for (double rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -1e300 })
    {
        StdoutCapture capture;
        engine.setIRFolder (rate);
        EXPECT_EQ (engine.getIRFolder().toStdString(), base + "/IRs_QuillamoreCabs/44100/") << rate;
    }
}

TEST (EngineIRLibrary, LibraryBesideTheExecutable)
{
    ConvolutionEngine engine;
    EXPECT_EQ (engine.getIRFolder(), juce::String());

    StdoutCapture capture;
    engine.setIRFolder (96000.0);

   #if JUCE_LINUX
    const auto executableDirectory = juce::File ("/proc/self/exe").getLinkedTarget().getParentDirectory();
    EXPECT_EQ (engine.getIRFolder(), executableDirectory.getFullPathName() + "/IRs_QuillamoreCabs/96000/");
   #else
    EXPECT_TRUE (engine.getIRFolder().endsWith ("/IRs_QuillamoreCabs/96000/"));
   #endif
}

TEST (EngineIRLibrary, LoadsTheChosenFileIntoTheMicrophonesSlot)
{
    TempFolder temp;
    const auto library = temp["IRs_QuillamoreCabs"];

    // Distinct content per folder and file, so that a wrong pick shows.
    writeFloatWav (library.getChildFile ("48000/003a-SM57-V30-4x12.wav"), { { 0.5f, 0.25f, 0.25f } });
    writeFloatWav (library.getChildFile ("44100/003a-SM57-V30-4x12.wav"), { { 0.1f, 0.3f } });
    writeFloatWav (library.getChildFile ("48000/034d-SM58-V30-4x12.wav"), { { -0.2f, 0.6f }, { 1.0f, 0.0f } });

    ConvolutionEngine engine;
    engine.setLibraryBaseDirectoryForTesting (temp.folder);

    {
        StdoutCapture capture;
        engine.setIRFolder (48000.0);
        // Microphone numbers start at 1 and slots at 0, so microphone 1 fills slot 0.
        engine.loadMicIR (1, sm57V30Position2Tube);
        engine.loadMicIR (2, sm58Transistor);
        EXPECT_EQ (capture.text().find ("could not be loaded"), std::string::npos);
    }

    // The absolute values add up to 1, so the samples come back unscaled and can be compared
    // exactly.
    EXPECT_EQ (samplesOf (engine.getMicIR (0)), (std::vector<float> { 0.5f, 0.25f, 0.25f }));
    // One divisor serves both channels, the sum of absolute values in the first: 0.2 + 0.6 = 0.8
    // gives -0.25 and 0.75 and, in the second channel, 1.0 / 0.8 = 1.25. Scaling each channel by
    // itself would leave that last one at 1.0.
    ASSERT_EQ (engine.getMicIR (1).getNumChannels(), 2);
    EXPECT_NEAR (engine.getMicIR (1).getSample (0, 0), -0.25f, 1e-7f);
    EXPECT_NEAR (engine.getMicIR (1).getSample (0, 1), 0.75f, 1e-7f);
    EXPECT_NEAR (engine.getMicIR (1).getSample (1, 0), 1.25f, 1e-6f);

    // Loading for microphone 2 leaves slot 0 alone, even when it fails.
    const auto slot0 = samplesOf (engine.getMicIR (0));
    {
        StdoutCapture capture;
        engine.loadMicIR (2, Choices {});

        // No model: the path is the rate folder itself.
        EXPECT_EQ (capture.text(), "\nIR could not be loaded: " + engine.getIRFolder().toStdString() + "\n");
    }
    EXPECT_TRUE (isPlaceholder (engine.getMicIR (1)));
    EXPECT_EQ (samplesOf (engine.getMicIR (0)), slot0);

    // Another rate folder, another file.
    {
        StdoutCapture capture;
        engine.setIRFolder (44100.0);
        engine.loadMicIR (1, sm57V30Position2Tube);
    }
    // 0.1 + 0.3 = 0.4, so the samples become 0.25 and 0.75; the 48000 file would have given 0.5
    // first.
    EXPECT_NEAR (engine.getMicIR (0).getSample (0, 0), 0.25f, 1e-7f);
    EXPECT_NEAR (engine.getMicIR (0).getSample (0, 1), 0.75f, 1e-7f);

    // A missing rate folder gives the placeholder and names the full path.
    {
        StdoutCapture capture;
        engine.setIRFolder (96000.0);
        capture.clear();
        engine.loadMicIR (1, sm57V30Position2Tube);
        EXPECT_EQ (capture.text(), "\nIR could not be loaded: " + temp.folder.getFullPathName().toStdString()
                                     + "/IRs_QuillamoreCabs/96000/003a-SM57-V30-4x12.wav\n");
    }
    EXPECT_TRUE (isPlaceholder (engine.getMicIR (0)));
}

// Checks that loadMicIR looks at the disk on each call and remembers neither a file's content nor
// its presence.
TEST (EngineIRLibrary, AFileReplacedOrRemovedAfterTheFolderWasChosenTakesEffectAtTheNextLoad)
{
    TempFolder temp;
    const auto file = temp["IRs_QuillamoreCabs/48000/003a-SM57-V30-4x12.wav"];
    writeFloatWav (file, { { 0.5f, 0.5f } });

    ConvolutionEngine engine;
    engine.setLibraryBaseDirectoryForTesting (temp.folder);

    StdoutCapture capture;
    engine.setIRFolder (48000.0);
    capture.clear();

    engine.loadMicIR (1, sm57V30Position2Tube);
    EXPECT_EQ (samplesOf (engine.getMicIR (0)), (std::vector<float> { 0.5f, 0.5f }));

    writeFloatWav (file, { { 0.25f, 0.5f, 0.25f } });
    engine.loadMicIR (2, sm57V30Position2Tube);
    EXPECT_EQ (samplesOf (engine.getMicIR (1)), (std::vector<float> { 0.25f, 0.5f, 0.25f }));
    EXPECT_EQ (capture.text(), "");

    file.deleteFile();
    engine.loadMicIR (1, sm57V30Position2Tube);
    EXPECT_TRUE (isPlaceholder (engine.getMicIR (0)));
    EXPECT_EQ (capture.text(), "\nIR could not be loaded: " + engine.getIRFolder().toStdString() + "003a-SM57-V30-4x12.wav\n");
}

TEST (EngineIRLibrary, MicrophoneNumbersOtherThanOneAndTwoDoNothing)
{
    TempFolder temp;
    writeFloatWav (temp["IRs_QuillamoreCabs/44100/003a-SM57-V30-4x12.wav"], { { 1.0f } });

    ConvolutionEngine engine;
    engine.setLibraryBaseDirectoryForTesting (temp.folder);

    StdoutCapture capture;
    engine.setIRFolder (44100.0);
    capture.clear();

    // The smallest int is included because taking 1 from it to get a slot would overflow.
    for (int micNumber : { 0, 3, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        engine.loadMicIR (micNumber, sm57V30Position2Tube);

    EXPECT_EQ (capture.text(), "");
    // Zero channels means the slot was left alone, since even a failed load would have put a
    // placeholder there.
    EXPECT_EQ (engine.getMicIR (0).getNumChannels(), 0);
    EXPECT_EQ (engine.getMicIR (1).getNumChannels(), 0);
}

TEST (EngineIRLibrary, LoadBeforeAnyRateFolderReadsNothingFromTheWorkingDirectory)
{
    TempFolder temp;
    // With no folder chosen, the path is the bare file name. A file of that name is put in the
    // working directory, so a relative lookup would load it instead of giving the placeholder.
    writeFloatWav (temp["003a-SM57-V30-4x12.wav"], { { 1.0f } });

    const auto previous = juce::File::getCurrentWorkingDirectory();
    temp.folder.setAsCurrentWorkingDirectory();

    ConvolutionEngine engine;
    StdoutCapture capture;
    engine.loadMicIR (1, sm57V30Position2Tube);

    // The working directory belongs to the process, so it is restored before the checks and before
    // the temporary folder goes out of scope.
    previous.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (isPlaceholder (engine.getMicIR (0)));
    EXPECT_EQ (capture.text(), "\nIR could not be loaded: 003a-SM57-V30-4x12.wav\n");
}
