#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class Speaker_QuillamoreCabsAudioProcessor;

/** The cabinet simulator's editor: 77 controls at fixed positions that write
    the processor's parameters and follow them, and the clip indicator. */
class Speaker_QuillamoreCabsAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit Speaker_QuillamoreCabsAudioProcessorEditor (Speaker_QuillamoreCabsAudioProcessor& processor);
    ~Speaker_QuillamoreCabsAudioProcessorEditor() override;
};
