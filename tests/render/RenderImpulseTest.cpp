// An impulse through the renderer gives the IR sum: checked against a mix of
// the library's files made here from the mixing rules (each IR's first
// channel scaled to an absolute sum of 1; a microphone counts when it is on;
// solo 1 silences microphone 2, else solo 2 silences microphone 1; balance
// gains |(b - 1) / 2| and |(b + 1) / 2|; make-up gain 6).

#include "RenderTestSupport.h"
#include "irlibrary/IRFileLoader.h"
#include "support/Convolution.h"

#include <complex>
#include <cstdio>

using namespace RenderTestSupport;

namespace
{
    std::vector<double> normalisedLibraryIR (const juce::String& rate, const juce::String& fileName)
    {
        const auto audio = readAudio (libraryFolder().getChildFile (rate).getChildFile (fileName));
        std::vector<double> ir;
        double sum = 0.0;

        for (int i = 0; i < audio.samples.getNumSamples(); ++i)
        {
            ir.push_back ((double) audio.samples.getSample (0, i));
            sum += std::abs (ir.back());
        }

        for (auto& s : ir)
            s /= sum;

        return ir;
    }

    struct Sound
    {
        const char* name;
        juce::StringArray options;
        const char* rate;
        const char* mic1File;
        const char* mic2File;
        bool mic1On, mic2On, solo1, solo2;
        double balance;
    };

    std::vector<double> referenceMix (const Sound& sound)
    {
        const auto ir1 = normalisedLibraryIR (sound.rate, sound.mic1File);
        const auto ir2 = normalisedLibraryIR (sound.rate, sound.mic2File);
        auto use1 = sound.mic1On, use2 = sound.mic2On;
        const auto length = juce::jmax (use1 ? ir1.size() : (size_t) 0, use2 ? ir2.size() : (size_t) 0);

        if (use1 && sound.solo1)
            use2 = false;
        else if (use2 && sound.solo2)
            use1 = false;

        const auto g1 = std::abs ((sound.balance - 1.0) * 0.5);
        const auto g2 = std::abs ((sound.balance + 1.0) * 0.5);
        std::vector<double> mix (length, 0.0);

        for (size_t i = 0; i < length; ++i)
        {
            if (use1 && i < ir1.size()) mix[i] += g1 * ir1[i];
            if (use2 && i < ir2.size()) mix[i] += g2 * ir2[i];
            mix[i] *= 6.0;
        }

        return mix;
    }

    // The defaults: mic 1 an SM7 on the V30 at position 2 through the tube
    // amp, mic 2 an SM57 on the G12T75 at position 2 through the transistor
    // amp, balance -0.5.
    const Sound sounds[] = {
        { "defaults", {}, "48000", "030a-SM7-V30-4x12.wav", "011d-SM57-G12T75-4x12.wav", true, true, false, false, -0.5 },
        { "both microphones named",
          { "--mic1", "MD421", "--speaker1", "G12T75", "--position1", "1", "--amp1", "transistor",
            "--mic2", "AT4050", "--speaker2", "v30", "--position2", "2", "--amp2", "tube", "--balance", "0.3" },
          "48000", "017d-MD421-G12T75-4x12.wav", "020a-AT4050-V30-4x12.wav", true, true, false, false, 0.3 },
        { "mic 2 off", { "--mic2-off" }, "48000", "030a-SM7-V30-4x12.wav", "011d-SM57-G12T75-4x12.wav", true, false, false, false, -0.5 },
        { "solo 2 at the centre", { "--solo2", "--balance", "0" },
          "44100", "030a-SM7-V30-4x12.wav", "011d-SM57-G12T75-4x12.wav", true, true, false, true, 0.0 },
        { "both soloed: mic 1 wins", { "--solo1", "--solo2", "--balance", "-1" },
          "48000", "030a-SM7-V30-4x12.wav", "011d-SM57-G12T75-4x12.wav", true, true, true, true, -1.0 },
        { "SM58 and i5 at 96 kHz", { "--mic1", "SM58", "--mic2", "i5", "--speaker2", "V30", "--balance", "1" },
          "96000", "034a-SM58-V30-4x12.wav", "027d-i5-V30-4x12.wav", true, true, false, false, 1.0 },
        // "off" for the cuts, as the editor takes it, and a flipped polarity
        // undone (as for one a state holds).
        { "cuts off, polarity flipped and back",
          { "--low-cut", "off", "--high-cut=OFF", "--mic2-polarity", "--no-mic2-polarity" },
          "48000", "030a-SM7-V30-4x12.wav", "011d-SM57-G12T75-4x12.wav", true, true, false, false, -0.5 },
        { "both off", { "--mic1-off", "--mic2-off" },
          "48000", "030a-SM7-V30-4x12.wav", "011d-SM57-G12T75-4x12.wav", false, false, false, false, -0.5 },
    };
}

TEST (RenderImpulse, IrAndRenderGiveTheMixOfTheLibraryFiles)
{
    TempFolder folder;

    for (const auto& sound : sounds)
    {
        SCOPED_TRACE (sound.name);
        const auto rate = juce::String (sound.rate).getDoubleValue();
        const auto reference = referenceMix (sound);
        auto peak = 0.0;

        for (auto s : reference)
            peak = juce::jmax (peak, std::abs (s));

        // ir: the IR sum itself, cut after its last non-zero sample. The
        // processor normalises and mixes in single precision, so the two
        // differ by rounding (a few 1e-6 over 15360 samples); a wrong gain or
        // file differs by tenths.
        auto irArguments = juce::StringArray { "ir", "--rate", sound.rate, folder.path ("ir.wav") };
        irArguments.addArray (sound.options);
        const auto irRun = runTool (irArguments);
        ASSERT_EQ (irRun.exitCode, 0) << irRun.output;

        const auto ir = readAudio (folder["ir.wav"]);
        ASSERT_EQ (ir.samples.getNumChannels(), 1);
        EXPECT_TRUE (ir.isFloat);
        EXPECT_EQ (ir.sampleRate, rate);
        EXPECT_LE ((size_t) ir.samples.getNumSamples(), juce::jmax ((size_t) 1, reference.size()));
        EXPECT_LE (maxDifference (ir.samples.getReadPointer (0), ir.samples.getNumSamples(), reference), 1.0e-5 * juce::jmax (1.0, peak));

        // render: a one-sample impulse at this rate, with its tail.
        ASSERT_TRUE (WavFileWriter::writeMono (folder["impulse.wav"], { 1.0f }, rate).wasOk());
        auto renderArguments = juce::StringArray { "render", "--float", folder.path ("impulse.wav"), folder.path ("rendered.wav") };
        renderArguments.addArray (sound.options);
        const auto renderRun = runTool (renderArguments);
        ASSERT_EQ (renderRun.exitCode, 0) << renderRun.output;

        const auto rendered = readAudio (folder["rendered.wav"]);
        ASSERT_EQ (rendered.samples.getNumChannels(), 1);
        EXPECT_EQ (rendered.samples.getNumSamples(), ir.samples.getNumSamples());
        EXPECT_LE (maxDifference (rendered.samples.getReadPointer (0), rendered.samples.getNumSamples(), reference),
                   1.0e-5 * juce::jmax (1.0, peak));

        // An all-zero IR sum is worth checking only for its silence.
        if (reference.empty())
            EXPECT_EQ (rendered.samples.getMagnitude (0, rendered.samples.getNumSamples()), 0.0f);
        else
            EXPECT_GT (peak, 0.01);
    }
}

namespace
{
    /** The IR's transfer function at `frequency`, by a direct sum in double
        precision. */
    std::complex<double> transferAt (const std::vector<double>& ir, double sampleRate, double frequency)
    {
        std::complex<double> sum;

        for (size_t n = 0; n < ir.size(); ++n)
            sum += ir[n] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * (double) n / sampleRate);

        return sum;
    }

    /** How much later `ir` plays than `reference`, in seconds: the slope of
        their phase difference over 100 Hz to 2 kHz (a least-squares line
        through the unwrapped phase), so a fraction of a sample shows. */
    double delayAgainst (const std::vector<double>& ir, double rate, const std::vector<double>& reference, double referenceRate)
    {
        std::vector<double> frequencies, phases;
        double previous = 0.0, unwrapped = 0.0;

        for (double f = 100.0; f <= 2000.0; f += 10.0)
        {
            const auto phase = std::arg (transferAt (ir, rate, f) / transferAt (reference, referenceRate, f));
            auto step = phase - previous;
            step -= 2.0 * juce::MathConstants<double>::pi * std::round (step / (2.0 * juce::MathConstants<double>::pi));
            unwrapped = frequencies.empty() ? phase : unwrapped + step;
            previous = phase;
            frequencies.push_back (f);
            phases.push_back (unwrapped);
        }

        double meanF = 0.0, meanP = 0.0;

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            meanF += frequencies[i] / (double) frequencies.size();
            meanP += phases[i] / (double) phases.size();
        }

        double covariance = 0.0, variance = 0.0;

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            covariance += (frequencies[i] - meanF) * (phases[i] - meanP);
            variance += (frequencies[i] - meanF) * (frequencies[i] - meanF);
        }

        return -(covariance / variance) / (2.0 * juce::MathConstants<double>::pi);
    }
}

// Device rates without a rate folder play the 44100 files converted: they
// must play as early as the folder rates do, since the product adds no
// latency. An impulse through the processor (mic 2 off, so the IR sum is
// mic 1's file times its balance gain and the make-up gain) comes out at the
// impulse's own sample, as the direct convolution with the converted file
// says, and the converted response lies on the 44100 Hz file's in time.
// Prints the delay per rate.
TEST (RenderImpulse, RatesWithoutAFolderPlayAtTimeZero)
{
    const juce::String fileName ("030a-SM7-V30-4x12.wav");
    const auto folderFile = libraryFolder().getChildFile ("44100").getChildFile (fileName);
    ASSERT_TRUE (folderFile.existsAsFile());
    const auto atFolderRate = normalisedLibraryIR ("44100", fileName);
    const auto gain = 6.0 * 0.75;   // balance -0.5: mic 1 at |(-0.5 - 1) / 2|
    constexpr int impulseAt = 37;   // inside the first block, not at its start

    std::printf ("\n| device rate | delay against 44100 Hz, us | in samples |\n|---|---|---|\n");

    for (double rate : { 88200.0, 176400.0, 192000.0, 22050.0, 11025.0, 8000.0 })
    {
        SCOPED_TRACE (rate);
        juce::AudioBuffer<float> converted;
        {
            TestSupport::StdoutCapture quiet;
            converted = IRFileLoader::loadIRFile (folderFile.getFullPathName(), { 44100.0, rate });
        }
        ASSERT_GT (converted.getNumSamples(), 100);

        std::vector<double> expected (converted.getReadPointer (0), converted.getReadPointer (0) + converted.getNumSamples());

        for (auto& s : expected)
            s *= gain;

        juce::AudioBuffer<float> impulse (1, impulseAt + 1);
        impulse.clear();
        impulse.setSample (0, impulseAt, 1.0f);
        const auto length = impulseAt + (int) expected.size();
        const auto played = playThroughProcessor (impulse, rate, 64, { { ParameterTable::mic2_is_activated, 0.0f } }, length);

        const auto reference = TestSupport::directConvolution (std::vector<float> (impulse.getReadPointer (0), impulse.getReadPointer (0) + impulseAt + 1),
                                                               expected);
        EXPECT_LE (maxDifference (played.getReadPointer (0), length, reference), 1.0e-5)
            << "nothing before the impulse, then the converted file";

        std::vector<double> response (played.getReadPointer (0) + impulseAt, played.getReadPointer (0) + length);

        for (auto& s : response)
            s /= gain;

        const auto delay = delayAgainst (response, rate, atFolderRate, 44100.0);
        EXPECT_LT (std::abs (delay), 0.5e-6) << "the converted IR plays " << delay * 1e6 << " us late";
        std::printf ("| %.0f | %.3f | %.4f |\n", rate, delay * 1e6, delay * rate);
    }

    std::fflush (stdout);
}
