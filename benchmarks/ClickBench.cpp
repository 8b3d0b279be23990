// click_bench: how loud a change of the sound clicks while a note plays.
//
// A 220 Hz sine at 48 kHz (amplitude 0.1, both channels) plays through the
// processor with the shipped library, in blocks of 32, 256 and 1024 samples.
// After 1 s one choice changes as the editor changes it (the parameter
// written, then its request raised), or a host switches its bypass (the
// blocks played through processBlockBypassed from there on, or up to
// there). The output is high-passed at 3 kHz
// (4th-order Butterworth, two biquads in double), which leaves the steady
// note far below anything audible; the figure is the peak of that in the
// 30 ms after the change, in dB over its peak in the 30 ms before it (for a
// bypass, over the louder of that and the 30 ms after its fade).
// Lower is better; 0 dB means no trace of the change above 3 kHz.
//
// The processor runs in real time, as a device runs it: the change worker
// prepares each change (the bench waits for it before each block, as if it
// were done within a block), the block after the request swaps it in, the
// new convolver is primed with the next 20 ms of input, and the fade starts
// then; the windows are taken around the fade's start. --offline runs it as
// a render does, the change made and faded in from its own block.
//
// --verify DB runs both ways and fails (exit code 1) when any figure is above
// DB, naming it; ctest runs it with the limit of 12 dB.

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <streambuf>
#include <string>
#include <vector>

#include "BenchEngines.h"
#include "common/ParameterTable.h"
#include "support/ClickFigure.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    using namespace ParameterTable;
    constexpr double pi = 3.14159265358979323846;
    constexpr double rate = 48000.0;

    struct NullBuffer : std::streambuf
    {
        int overflow (int c) override { return traits_type::not_eof (c); }
    };

    /** A change of the sound, or the host's bypass switched (on after the
        note played processed, off after it played bypassed). */
    enum class Bypass { untouched, switchedOn, switchedOff };

    struct Change
    {
        const char* name;
        std::function<void (Speaker_QuillamoreCabsAudioProcessor&)> apply;
        Bypass bypass = Bypass::untouched;
    };

    void write (Speaker_QuillamoreCabsAudioProcessor& p, int index, float value)
    {
        p.setParameterNotifyingHost (index, value);
    }

    const std::vector<Change>& changes()
    {
        static const std::vector<Change> list {
            { "mic 1 model SM7 -> MD421", [] (auto& p) { write (p, mic1_SM7_is_selected, 0.0f); write (p, mic1_MD421_is_selected, 1.0f); write (p, mic1_load_new_IR, 1.0f); } },
            { "mic 1 position 2 -> 3",    [] (auto& p) { write (p, spkr1_SM7_V30_position, 3.0f); write (p, mic1_load_new_IR, 1.0f); } },
            { "mic 1 power amp -> transistor", [] (auto& p) { write (p, poweramp1_tube_is_selected, 0.0f); write (p, poweramp1_transistor_is_selected, 1.0f); write (p, mic1_load_new_IR, 1.0f); } },
            { "balance -0.5 -> 0",        [] (auto& p) { write (p, balance, 0.0f); write (p, create_new_IRsum, 1.0f); } },
            { "mic 2 off",                [] (auto& p) { write (p, mic2_is_activated, 0.0f); write (p, create_new_IRsum, 1.0f); } },
            { "output level 0 -> -6 dB",  [] (auto& p) { write (p, output_level, -6.0f); } },
            { "low cut off -> 150 Hz",    [] (auto& p) { write (p, low_cut, 150.0f); } },
            { "high cut off -> 5 kHz",    [] (auto& p) { write (p, high_cut, 5000.0f); } },
            { "mic 2 polarity inverted",  [] (auto& p) { write (p, mic2_polarity_inverted, 1.0f); } },
            { "mic 2 delay 0 -> 0.5 ms",  [] (auto& p) { write (p, mic2_delay_ms, 0.5f); } },
            { "mic 1 delay 0 -> 0.5 ms",  [] (auto& p) { write (p, mic1_delay_ms, 0.5f); } },
            { "mic 1 library -> own file", [] (auto& p)
                {
                    // A recording of the user's: here the library's MD421 at
                    // 44.1 kHz, so that it is also converted to the rate.
                    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory()
                                          .getChildFile ("IRs_QuillamoreCabs/44100/013a-MD421-V30-4x12.wav");
                    p.loadMicIRFileNow (1, file);
                    p.getMicIRFiles().waitUntilIdle (10000);
                } },
            { "bypass on",                [] (auto&) {}, Bypass::switchedOn },
            { "bypass off",               [] (auto&) {}, Bypass::switchedOff },
        };
        return list;
    }

    /** dB of the change's peak over the steady peak, for one change and block size. */
    double clickFigure (const Change& change, int blockSize, bool realtime)
    {
        OursEngine ours (rate, blockSize, {}, realtime);
        auto& processor = ours.getProcessor();

        const auto changeBlock = (int) (rate / blockSize);   // about 1 s in
        const auto numBlocks = changeBlock + (int) (0.1 * rate / blockSize) + 2;
        juce::AudioBuffer<float> block (2, blockSize);
        std::vector<float> output;
        double phase = 0.0;
        size_t fadeStart = 0;   // where the change begins to be heard

        ours.setBypassed (change.bypass == Bypass::switchedOff);

        for (int b = 0; b < numBlocks; ++b)
        {
            if (b == changeBlock)
            {
                change.apply (processor);

                if (change.bypass != Bypass::untouched)
                    ours.setBypassed (change.bypass == Bypass::switchedOn);
            }

            for (int i = 0; i < blockSize; ++i)
            {
                const auto s = (float) (0.1 * std::sin (phase));
                phase += 2.0 * pi * 220.0 / rate;
                block.setSample (0, i, s);
                block.setSample (1, i, s);
            }

            ours.process (block);
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);

            // The block that starts the change: in real time the fade
            // follows 20 ms of priming.
            if (fadeStart == 0 && b >= changeBlock && processor.getEngine().isFading())
                fadeStart = (size_t) b * (size_t) blockSize + (realtime ? (size_t) (0.02 * rate) : 0u);
        }

        const auto at = fadeStart > 0 ? fadeStart : (size_t) changeBlock * (size_t) blockSize;
        const auto window = (size_t) (0.03 * rate);

        // The dry note is 4 dB quieter than the cabinet's: a bypass is judged
        // over the louder steady sound, before or after its 20 ms fade.
        const auto settled = change.bypass != Bypass::untouched ? at + window : 0u;
        return ClickFigure::decibelsOverSteady (ClickFigure::highPassedAt3kHz (output, rate), at, window, settled);
    }

    /** Prints the table of one way of running; returns its worst figure
        and, in worstName, the case that gave it. */
    double printTable (bool realtime, std::string& worstName)
    {
        const int blockSizes[] { 32, 256, 1024 };
        std::printf ("Click of a change while a 220 Hz note plays, 48 kHz, shipped library, %s:\n"
                     "peak above 3 kHz in the 30 ms after the change, dB over the 30 ms before it (lower is better)\n\n",
                     realtime ? "in real time" : "offline");
        std::printf ("%-32s", "change");
        for (auto b : blockSizes)
            std::printf ("  B = %-6d", b);
        std::printf ("\n");

        double worst = -1e9;

        for (const auto& change : changes())
        {
            std::printf ("%-32s", change.name);

            for (auto b : blockSizes)
            {
                const auto figure = clickFigure (change, b, realtime);
                std::printf ("  %7.1f dB ", figure);

                if (figure > worst)
                {
                    worst = figure;
                    worstName = std::string (change.name) + ", B = " + std::to_string (b) + (realtime ? ", in real time" : ", offline");
                }
            }

            std::printf ("\n");
        }

        std::printf ("\nworst %.1f dB\n", worst);
        return worst;
    }
}

int main (int argc, char** argv)
{
    auto offline = false;
    auto limit = std::numeric_limits<double>::quiet_NaN();   // NaN: no limit checked

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--offline") == 0)
            offline = true;
        else if (std::strcmp (argv[i], "--verify") == 0 && i + 1 < argc)
            limit = std::atof (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: click_bench [--offline] [--verify DB]\n");
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    NullBuffer nullBuffer;
    auto* log = std::cout.rdbuf (&nullBuffer);
    const auto verifying = ! std::isnan (limit);
    auto failed = false;

    for (auto realtime : { true, false })
    {
        if (! verifying && realtime == offline)
            continue;

        std::string worstName;
        const auto worst = printTable (realtime, worstName);

        if (verifying && ! (worst <= limit))
        {
            std::fprintf (stderr, "FAILED: %s clicks %.1f dB, above the limit of %.1f dB\n", worstName.c_str(), worst, limit);
            failed = true;
        }

        std::printf ("\n");
    }

    std::cout.rdbuf (log);
    return failed ? 1 : 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
