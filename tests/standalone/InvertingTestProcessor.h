#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** A stereo processor whose output is easy to tell from its input: every
    sample comes out multiplied by -0.5. Before it touches the block it calls
    beforeProcessing (when set) with the block's length, on the audio thread:
    the tests look at the device's buffers there, or stall to make the block
    late. */
class InvertingTestProcessor : public juce::AudioProcessor
{
public:
    static constexpr float gain = -0.5f;

    InvertingTestProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo())
                              .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    std::function<void (int numSamples)> beforeProcessing;

    using AudioProcessor::processBlock;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (beforeProcessing)
            beforeProcessing (buffer.getNumSamples());

        buffer.applyGain (gain);
    }

    const juce::String getName() const override                 { return "InvertingTestProcessor"; }
    void prepareToPlay (double, int) override                   {}
    void releaseResources() override                            {}
    double getTailLengthSeconds() const override                { return 0.0; }
    bool acceptsMidi() const override                           { return false; }
    bool producesMidi() const override                          { return false; }
    juce::AudioProcessorEditor* createEditor() override         { return nullptr; }
    bool hasEditor() const override                             { return false; }
    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int) override            { return {}; }
    void changeProgramName (int, const juce::String&) override  {}
    void getStateInformation (juce::MemoryBlock&) override      {}
    void setStateInformation (const void*, int) override        {}
};
