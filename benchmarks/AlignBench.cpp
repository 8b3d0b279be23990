// align_bench: how long the alignment analysis behind "Align" takes.
//
// Per rate and IR length, on one thread: microphone 1's IR decaying noise,
// microphone 2's the same inverted and a whole number of samples (about
// 0.6 ms) later, plus a little noise of its own. The first call at a size
// also plans its FFT; the median is of 21 calls after it.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/MicAlignment.h"

namespace
{
    double millisecondsOf (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, double rate)
    {
        const auto start = std::chrono::steady_clock::now();
        juce::ignoreUnused (MicAlignment::find (a, b, rate));
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

int main()
{
    std::printf ("| rate | IR length | first call | median | found |\n|---|---|---|---|---|\n");
    std::mt19937 rng (3);
    std::normal_distribution<float> noise;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (double seconds : { 0.1, 0.5, 1.0 })
        {
            const auto length = (int) (seconds * rate);
            const auto shift = (int) (0.0006 * rate);
            juce::AudioBuffer<float> ir1 (1, length), ir2 (1, length);
            ir2.clear();

            for (int n = 0; n < length; ++n)
                ir1.setSample (0, n, noise (rng) * (float) std::exp (-8.0 * n / rate));

            for (int n = 0; n + shift < length; ++n)
                ir2.setSample (0, n + shift, -ir1.getSample (0, n) + 0.05f * noise (rng) * (float) std::exp (-8.0 * n / rate));

            const auto first = millisecondsOf (ir1, ir2, rate);
            std::vector<double> times;

            for (int k = 0; k < 21; ++k)
                times.push_back (millisecondsOf (ir1, ir2, rate));

            std::nth_element (times.begin(), times.begin() + 10, times.end());
            const auto r = MicAlignment::find (ir1, ir2, rate);
            std::printf ("| %.1f kHz | %.1f s | %.2f ms | %.2f ms | mic 1 %.5f ms%s |\n", rate / 1000.0, seconds, first,
                         times[10], r.mic1DelayMs, r.mic2Inverted ? ", inverted" : "");
        }

    return 0;
}
