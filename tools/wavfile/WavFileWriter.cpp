#include "WavFileWriter.h"

namespace WavFileWriter
{
    bool isSupportedBitDepth (int bitsPerSample) noexcept
    {
        return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    }

    std::unique_ptr<juce::AudioFormatWriter> create (const juce::File& file, double sampleRate,
                                                     int numChannels, int bitsPerSample,
                                                     juce::String& error)
    {
        if (! isSupportedBitDepth (bitsPerSample) || numChannels < 1 || ! (sampleRate > 0.0))
        {
            error = "no WAV writer for " + juce::String (numChannels) + " channels of "
                  + juce::String (bitsPerSample) + " bits at " + juce::String (sampleRate) + " Hz";
            return nullptr;
        }

        if (file.exists() && ! file.deleteFile())
        {
            error = "cannot replace " + file.getFullPathName();
            return nullptr;
        }

        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());

        if (stream == nullptr)
        {
            error = "cannot create " + file.getFullPathName();
            return nullptr;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

        if (writer == nullptr)
        {
            error = "no WAV writer for " + file.getFullPathName();
            return nullptr;
        }

        stream.release();   // the writer owns it now
        return writer;
    }

    juce::Result write (const juce::File& file, const float* const* channels, int numChannels,
                        int numSamples, double sampleRate, int bitsPerSample)
    {
        if (! file.getParentDirectory().createDirectory())
            return juce::Result::fail ("cannot create " + file.getParentDirectory().getFullPathName());

        juce::String error;
        auto writer = create (file, sampleRate, numChannels, bitsPerSample, error);

        if (writer == nullptr)
            return juce::Result::fail (error);

        if (! writer->writeFromFloatArrays (channels, numChannels, numSamples))
            return juce::Result::fail ("cannot write " + file.getFullPathName());

        return juce::Result::ok();
    }

    juce::Result write (const juce::File& file, const juce::AudioBuffer<float>& samples,
                        double sampleRate, int bitsPerSample)
    {
        return write (file, samples.getArrayOfReadPointers(), samples.getNumChannels(),
                      samples.getNumSamples(), sampleRate, bitsPerSample);
    }

    juce::Result writeMono (const juce::File& file, const std::vector<float>& samples,
                            double sampleRate, int bitsPerSample)
    {
        const float* channels[] = { samples.data() };
        return write (file, channels, 1, (int) samples.size(), sampleRate, bitsPerSample);
    }

    juce::Result writeChannels (const juce::File& file, const std::vector<std::vector<float>>& channels,
                                double sampleRate, int bitsPerSample)
    {
        std::vector<const float*> pointers;

        for (auto& channel : channels)
            pointers.push_back (channel.data());

        return write (file, pointers.data(), (int) pointers.size(),
                      channels.empty() ? 0 : (int) channels.front().size(), sampleRate, bitsPerSample);
    }
}
