#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>
#include <vector>

/** Signal and IR makers shared by the convolver tests. */
namespace TestSupport
{
    inline std::vector<float> randomSignal (std::mt19937& rng, size_t length, float amplitude = 1.0f)
    {
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> v (length);

        for (auto& s : v)
            s = dist (rng);

        return v;
    }

    /** A random IR whose absolute values add up to 1, as loaded IRs do, with a
        decaying envelope so that its weight sits early like a cabinet's. */
    inline std::vector<float> randomIR (std::mt19937& rng, size_t length)
    {
        auto ir = randomSignal (rng, length);
        double sum = 0.0;

        for (size_t k = 0; k < length; ++k)
        {
            ir[k] *= (float) std::exp (-3.0 * (double) k / (double) length);
            sum += std::abs (ir[k]);
        }

        for (auto& s : ir)
            s = (float) (s / sum);

        return ir;
    }

    inline juce::AudioBuffer<float> toBuffer (const std::vector<float>& v, int numChannels = 1)
    {
        juce::AudioBuffer<float> b (numChannels, (int) v.size());
        b.clear();

        for (int c = 0; c < numChannels; ++c)
            for (size_t k = 0; k < v.size(); ++k)
                b.setSample (c, (int) k, v[k]);

        return b;
    }

    inline std::vector<float> scaled (std::vector<float> v, float gain)
    {
        for (auto& s : v)
            s *= gain;

        return v;
    }
}
