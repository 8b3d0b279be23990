#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

/** Stand-in until the alignment analysis lands: the same interface, a plain
    search over whole-sample lags of up to 2 ms in either direction and both
    polarities, on channel 0 of both IRs. */
namespace MicAlignment
{
    struct Result
    {
        double mic1DelayMs = 0.0;
        double mic2DelayMs = 0.0;
        bool mic2Inverted = false;
        double correlation = 0.0;
    };

    inline Result find (const juce::AudioBuffer<float>& ir1, const juce::AudioBuffer<float>& ir2, double sampleRate)
    {
        Result result;

        if (ir1.getNumChannels() < 1 || ir2.getNumChannels() < 1 || ! (sampleRate > 0.0))
            return result;

        const auto* a = ir1.getReadPointer (0);
        const auto* b = ir2.getReadPointer (0);
        const int na = ir1.getNumSamples(), nb = ir2.getNumSamples();
        const int maxLag = (int) std::floor (0.002 * sampleRate);

        double energyA = 0.0, energyB = 0.0;
        for (int i = 0; i < na; ++i) energyA += (double) a[i] * a[i];
        for (int i = 0; i < nb; ++i) energyB += (double) b[i] * b[i];

        if (energyA <= 0.0 || energyB <= 0.0)
            return result;

        double best = 0.0;
        int bestLag = 0;

        // lag > 0: mic 2 leads (its sound arrives `lag` samples before mic 1's).
        for (int lag = -maxLag; lag <= maxLag; ++lag)
        {
            double sum = 0.0;

            for (int i = std::max (0, -lag); i < nb && i + lag < na; ++i)
                sum += (double) b[i] * a[i + lag];

            if (std::abs (sum) > std::abs (best))
            {
                best = sum;
                bestLag = lag;
            }
        }

        const auto ms = 1000.0 * std::abs (bestLag) / sampleRate;
        result.mic2DelayMs = bestLag > 0 ? ms : 0.0;
        result.mic1DelayMs = bestLag < 0 ? ms : 0.0;
        result.mic2Inverted = best < 0.0;
        result.correlation = std::abs (best) / std::sqrt (energyA * energyB);
        return result;
    }
}
