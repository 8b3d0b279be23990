// Device rates without a rate folder of their own read the 44100 files
// converted to their rate: the cabinet must sound the same at every rate.

#include "irlibrary/IRFileLoader.h"
#include "irlibrary/IRSelection.h"

#include "IRTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>

using namespace IRTestSupport;
using TestSupport::StdoutCapture;

namespace
{
    /** Magnitude in dB of the IR's transfer function at `frequency`, by a
        direct sum in double precision. */
    double magnitudeDb (const juce::AudioBuffer<float>& ir, double sampleRate, double frequency)
    {
        std::complex<double> sum;
        const auto step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
        std::complex<double> phase (1.0, 0.0);
        auto* samples = ir.getReadPointer (0);

        for (int n = 0; n < ir.getNumSamples(); ++n)
        {
            sum += (double) samples[n] * phase;

            // Renormalised now and then, so that rounding does not pile up.
            phase = (n % 1024 == 1023) ? std::polar (1.0, std::arg (phase * step)) : phase * step;
        }

        return 20.0 * std::log10 (std::abs (sum) + 1e-300);
    }

    /** Frequencies spaced evenly on a log scale, both ends included. */
    std::vector<double> logFrequencies (double lowest, double highest, int count)
    {
        std::vector<double> result;

        for (int k = 0; k < count; ++k)
            result.push_back (lowest * std::pow (highest / lowest, (double) k / (count - 1)));

        return result;
    }

    juce::File shippedLibrary()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getChildFile ("IRs_QuillamoreCabs");
    }

    /** The IR sum the engine builds at a device rate from the shipped
        library, for two microphones' choices and a balance. */
    juce::AudioBuffer<float> irSumAt (double rate, const Choices& mic1, const Choices& mic2, float balance)
    {
        ConvolutionEngine engine;
        StdoutCapture quiet;
        engine.setLibraryBaseDirectoryForTesting (shippedLibrary().getParentDirectory());
        engine.setIRFolder (rate);
        engine.loadMicIR (1, mic1);
        engine.loadMicIR (2, mic2);
        engine.createIRSum (1.0f, 1.0f, 0.0f, 0.0f, balance, 64, 0.0f);
        return engine.getIRSum();
    }

    struct Mix
    {
        const char* what;
        Choices mic1, mic2;
        float balance;
    };

    std::vector<Mix> representativeMixes()
    {
        return {
            { "default: SM7 V30 pos 3 tube + SM57 G12T75 pos 3 transistor",
              choices ({ { "mic1_SM7_is_selected", 1 }, { "spkr1_SM7_V30_is_selected", 1 }, { "spkr1_SM7_V30_position", 2 }, { "poweramp1_tube_is_selected", 1 } }),
              choices ({ { "mic1_SM57_is_selected", 1 }, { "spkr1_SM57_G12T75_is_selected", 1 }, { "spkr1_SM57_G12T75_position", 2 }, { "poweramp1_transistor_is_selected", 1 } }),
              -0.5f },
            { "SM57 V30 pos 1 tube alone",
              choices ({ { "mic1_SM57_is_selected", 1 }, { "spkr1_SM57_V30_is_selected", 1 }, { "poweramp1_tube_is_selected", 1 } }),
              {}, -1.0f },
            { "MD421 G12T75 pos 2 + AT4050 V30 pos 3, transistor",
              choices ({ { "mic1_MD421_is_selected", 1 }, { "spkr1_MD421_G12T75_is_selected", 1 }, { "spkr1_MD421_G12T75_position", 1 }, { "poweramp1_transistor_is_selected", 1 } }),
              choices ({ { "mic1_AT4050_is_selected", 1 }, { "spkr1_AT4050_V30_is_selected", 1 }, { "spkr1_AT4050_V30_position", 2 }, { "poweramp1_transistor_is_selected", 1 } }),
              0.25f },
            { "i5 V30 tube + SM58 transistor",
              choices ({ { "mic1_i5_is_selected", 1 }, { "spkr1_i5_V30_is_selected", 1 }, { "poweramp1_tube_is_selected", 1 } }),
              choices ({ { "mic1_SM58_is_selected", 1 }, { "poweramp1_transistor_is_selected", 1 } }),
              0.0f },
        };
    }
}

TEST (RateConversion, WhichDeviceRatesConvert)
{
    struct Case { double rate; double from; bool converts; };

    const Case cases[] {
        { 44100.0, 44100.0, false }, { 44100.9, 44100.0, false },
        { 48000.0, 48000.0, false }, { 48000.5, 48000.0, false },
        { 96000.0, 96000.0, false },
        { 88200.0, 44100.0, true }, { 176400.0, 44100.0, true }, { 192000.0, 44100.0, true },
        { 22050.0, 44100.0, true }, { 32000.0, 44100.0, true }, { 47999.9, 44100.0, true },
        { std::nan (""), 44100.0, false }, { HUGE_VAL, 44100.0, false }, { 0.0, 44100.0, false },
        { -48000.0, 44100.0, false }, { 1e12, 44100.0, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto conversion = IRSelection::rateConversionFor (c.rate);
        EXPECT_EQ (conversion.isNeeded(), c.converts);

        if (c.converts)
        {
            EXPECT_EQ (conversion.fromRate, c.from);
            EXPECT_EQ (conversion.toRate, c.rate);
        }
    }
}

// The magnitude response of the IR sum built at a device rate from the
// 44100 files matches the one built at 44100 Hz where the cabinet sounds:
// within 40 dB of the response's peak in the band compared, in sixth-octave
// bands around 200 frequencies. Further down
// (the top of the band at the upward rates lies 75 to 80 dB under the peak)
// what the conversion folds into the IR's first sample shows as a few dB of
// a level nobody hears; there the difference itself, as a level, stays 44 dB
// under the peak (from 22050 Hz up; at 11025 and 8000 Hz the level moves). Prints the largest deviation per rate over the mixes.
TEST (RateConversion, IRSumResponseMatchesTheFolderRate)
{
    ASSERT_TRUE (shippedLibrary().getChildFile ("44100").isDirectory()) << "the build generates the library beside the tests";

    struct Rate
    {
        double rate;
        double highest;   // the band compared ends here
        double toleranceDb;
    };

    // Upward conversions keep the whole band; downward ones keep what lies
    // below the new rate's Nyquist frequency, less the resampler's
    // transition band (its passband ends at 91 % of it). Going down, the
    // resampler's pre-ringing is folded into sample 0 as its sum, a flat
    // error that reads most where the cabinet's response is lowest (the
    // library's first samples carry much of its top octave). At 11025 and
    // 8000 Hz the abs-sum normalisation of a 4 or 5.5 times shorter IR
    // moves the level too. At 22050 Hz that error reads up to 2 dB in the
    // dip the library's top falls into at 8 kHz, 38 dB under the peak.
    const Rate rates[] {
        { 88200.0, 15000.0, 0.05 }, { 176400.0, 15000.0, 0.05 }, { 192000.0, 15000.0, 0.05 },
        { 22050.0, 9500.0, 2.3 }, { 32000.0, 14000.0, 0.6 }, { 11025.0, 4700.0, 2.0 }, { 8000.0, 3400.0, 4.0 },
    };

    constexpr double audibleRangeDb = 40.0, differenceUnderPeakDb = 44.0;

    const auto mixes = representativeMixes();
    std::vector<juce::AudioBuffer<float>> references;

    for (auto& mix : mixes)
        references.push_back (irSumAt (44100.0, mix.mic1, mix.mic2, mix.balance));

    std::printf ("\n| device rate | band compared | largest deviation from 44100 Hz within 40 dB of the peak, dB "
                 "| over the whole band, dB | difference under the peak, dB |\n|---|---|---|---|---|\n");

    for (auto& r : rates)
    {
        const auto frequencies = logFrequencies (40.0, r.highest, 200);
        double worst = 0.0, worstAnywhere = 0.0, leastUnderPeak = 1e9;

        for (size_t m = 0; m < mixes.size(); ++m)
        {
            SCOPED_TRACE (std::string (mixes[m].what) + " at " + std::to_string (r.rate));
            const auto irSum = irSumAt (r.rate, mixes[m].mic1, mixes[m].mic2, mixes[m].balance);

            // Sized for the same time span, so converted and not truncated.
            EXPECT_GE ((double) irSum.getNumSamples() / r.rate, 0.16);

            std::vector<double> levels, referenceLevels;

            // Power over a sixth of an octave around each frequency: the
            // cabinet's narrow notches are tens of dB deep, where a shift of a
            // hundredth of a hertz would read as dB at a single point.
            const auto bandDb = [] (const juce::AudioBuffer<float>& ir, double rate, double centre)
            {
                constexpr int points = 24;
                double power = 0.0;

                for (int p = 0; p < points; ++p)
                    power += std::pow (10.0, magnitudeDb (ir, rate, centre * std::pow (2.0, ((p + 0.5) / points - 0.5) / 6.0)) / 10.0);

                return 10.0 * std::log10 (power / points + 1e-300);
            };

            for (auto f : frequencies)
            {
                levels.push_back (bandDb (irSum, r.rate, f));
                referenceLevels.push_back (bandDb (references[m], 44100.0, f));
            }

            const auto peak = *std::max_element (referenceLevels.begin(), referenceLevels.end());
            double deviation = 0.0, underPeak = 1e9;

            for (size_t k = 0; k < frequencies.size(); ++k)
            {
                const auto difference = std::abs (levels[k] - referenceLevels[k]);
                const auto differenceLevel = 20.0 * std::log10 (std::abs (std::pow (10.0, levels[k] / 20.0)
                                                                          - std::pow (10.0, referenceLevels[k] / 20.0)) + 1e-300);

                if (referenceLevels[k] > peak - audibleRangeDb)
                    deviation = std::max (deviation, difference);

                worstAnywhere = std::max (worstAnywhere, difference);
                underPeak = std::min (underPeak, peak - differenceLevel);
            }

            EXPECT_LT (deviation, r.toleranceDb);

            if (r.rate >= 22050.0)
            {
                EXPECT_GT (underPeak, differenceUnderPeakDb);
            }

            worst = std::max (worst, deviation);
            leastUnderPeak = std::min (leastUnderPeak, underPeak);
        }

        std::printf ("| %.0f | 40 Hz to %.0f Hz | %.3f | %.2f | %.1f |\n", r.rate, r.highest, worst, worstAnywhere, leastUnderPeak);
    }

    std::fflush (stdout);
}

// Going down in rate, what lies above the new Nyquist frequency must be
// filtered out, not folded back onto lower frequencies (the framework's
// interpolators fold it). The IR: a click (flat response) plus a strong
// ringing tone above the new Nyquist frequency.
TEST (RateConversion, DownwardConversionDoesNotFoldHighFrequenciesBack)
{
    TempFolder temp;

    struct Case { double rate; double tone; double foldsTo; };
    const Case cases[] { { 22050.0, 15000.0, 7050.0 }, { 32000.0, 20000.0, 12000.0 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        std::vector<float> samples (4096, 0.0f);
        samples[100] = 1.0f;

        for (size_t n = 100; n < samples.size(); ++n)
            samples[n] += 0.5f * std::exp (-(float) (n - 100) / 400.0f)
                        * std::sin (2.0f * juce::MathConstants<float>::pi * (float) c.tone * (float) (n - 100) / 44100.0f);

        writeFloatWav (temp["tone.wav"], { samples }, 44100.0);

        std::string log;
        juce::AudioBuffer<float> converted;
        {
            StdoutCapture capture;
            converted = IRFileLoader::loadIRFile (temp["tone.wav"].getFullPathName(), { 44100.0, c.rate });
            log = capture.text();
        }

        EXPECT_EQ (log, "");
        ASSERT_GT (converted.getNumSamples(), 2);

        // Flat across the band that is kept, the folded frequency included.
        double lowest = 1e9, highest = -1e9;

        for (auto f : logFrequencies (100.0, 0.4 * c.rate, 150))
        {
            const auto level = magnitudeDb (converted, c.rate, f);
            lowest = std::min (lowest, level);
            highest = std::max (highest, level);
        }

        EXPECT_LT (highest - lowest, 1.0) << "a peak near " << c.foldsTo << " Hz is the tone folded back";
    }
}

// The converted IR keeps its timing (a click lands on the sample its time
// maps to, and nothing of it comes before), its channel count, and the
// loader's normalisation; a length beyond the frame limit after conversion
// is refused.
TEST (RateConversion, TimingChannelsNormalisationAndLimit)
{
    TempFolder temp;

    std::vector<float> left (2000, 0.0f), right (2000, 0.0f);
    left[300] = 0.5f;
    right[300] = -0.25f;
    writeFloatWav (temp["click.wav"], { left, right }, 44100.0);

    for (double rate : { 22050.0, 32000.0, 88200.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        StdoutCapture quiet;
        const auto ir = IRFileLoader::loadIRFile (temp["click.wav"].getFullPathName(), { 44100.0, rate });
        const auto ratio = rate / 44100.0;

        ASSERT_EQ (ir.getNumChannels(), 2);
        EXPECT_NEAR (ir.getNumSamples(), 2000.0 * ratio, 2.0);

        int peak = 0;
        double sum = 0.0;

        for (int n = 0; n < ir.getNumSamples(); ++n)
        {
            sum += std::abs (ir.getSample (0, n));
            if (std::abs (ir.getSample (0, n)) > std::abs (ir.getSample (0, peak)))
                peak = n;
        }

        EXPECT_EQ (peak, (int) std::lround (300.0 * ratio));
        EXPECT_NEAR (sum, 1.0, 1e-4);
        EXPECT_NEAR (ir.getSample (1, peak), -0.5f * ir.getSample (0, peak), 1e-4f) << "both channels converted alike, one gain";
    }

    // Just under half the frame limit: doubled, it still fits; more than
    // quadrupled, it does not.
    std::vector<float> longIR ((size_t) (IRFileLoader::maxFrames / 2 - 64), 0.0f);
    longIR[0] = 1.0f;
    writeFloatWav (temp["long.wav"], { longIR }, 44100.0);

    {
        StdoutCapture capture;
        EXPECT_NEAR (IRFileLoader::loadIRFile (temp["long.wav"].getFullPathName(), { 44100.0, 88200.0 }).getNumSamples(),
                     (double) (IRFileLoader::maxFrames - 128), 2.0);
        EXPECT_EQ (capture.text(), "");
    }

    {
        StdoutCapture capture;
        EXPECT_TRUE (isPlaceholder (IRFileLoader::loadIRFile (temp["long.wav"].getFullPathName(), { 44100.0, 192000.0 })));
        EXPECT_EQ (capture.text(), "\nIR could not be loaded: " + temp["long.wav"].getFullPathName().toStdString() + "\n");
    }
}
