#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "engine/ConvolutionEngine.h"
#include "processor/ParameterTable.h"

/** The cabinet simulator's audio processor.

    Every user choice, the three requests ("mic1_load_new_IR",
    "mic2_load_new_IR", "create_new_IRsum") and the clip flag are 73 raw float
    parameters addressed by index (see ParameterTable). Work reaches the audio
    thread only through them: a writer stores the choice values, then raises a
    request (release store of 1.0); processBlock takes the request (acquire),
    loads or rebuilds, convolves and applies the clip guard.

    Threads: processBlock runs on the audio thread; construction, the editor,
    state save and restore run on the message thread. No lock is taken; each
    parameter is a lock-free atomic float.
*/
class Speaker_QuillamoreCabsAudioProcessor : public juce::AudioProcessor
{
public:
    Speaker_QuillamoreCabsAudioProcessor();
    ~Speaker_QuillamoreCabsAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    // The index-based parameter interface: values are stored and returned raw.
    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int index, float newValue) override;
    using juce::AudioProcessor::getParameterName;
    using juce::AudioProcessor::getParameterText;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override;

    //==============================================================================
    /** True when the editor must refresh its controls from the parameters.
        Set by setParameter, setStateInformation and the editor when it opens;
        read and cleared by the editor's timer. */
    std::atomic<bool> parametersChanged { true };

    /** The engine, for tests and benchmarks; only the audio thread uses it
        while audio runs. */
    ConvolutionEngine& getEngine() noexcept { return engine; }

private:
    std::array<std::atomic<float>, ParameterTable::numParameters> parameterValues;
    ConvolutionEngine engine;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Speaker_QuillamoreCabsAudioProcessor)
};
