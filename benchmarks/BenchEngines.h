#pragma once

// The engines that processor_bench puts side by side: our processor and the
// peers it is judged against, each behind the same small interface.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

#include "processor/PluginProcessor.h"

/** One convolver under test: convolves stereo blocks of the size it was made
    for, in place, with one IR applied to both channels. */
class BenchEngine
{
public:
    virtual ~BenchEngine() = default;

    /** Convolves a two-channel block of the prepared block size in place. */
    virtual void process (juce::AudioBuffer<float>& block) = 0;

    /** Samples by which the output trails a zero-latency convolution. */
    virtual int latency() const { return 0; }
};

//==============================================================================
/** Our processor, prepared at a rate and block size, stereo in and out, its
    first callback (both IR loads and the IR-sum build) already served.
    Offline by default, as a render runs it. In real time (as a device runs
    it) the change worker prepares each change, and process waits for a
    preparation in progress first, as if the worker were always done
    within a block: a change is then heard from the block after the one
    that takes its request. */
class OursEngine : public BenchEngine
{
public:
    /** libraryBase holds "IRs_QuillamoreCabs/"; an empty File means the
        library beside the executable, as in the product. */
    OursEngine (double sampleRate, int blockSize, const juce::File& libraryBase, bool realtime = false);

    void process (juce::AudioBuffer<float>& block) override;

    /** The engine's IR sum (channel 0) without its trailing zeros: the IR
        that the peers are given. */
    juce::AudioBuffer<float> trimmedIRSum();

    Speaker_QuillamoreCabsAudioProcessor& getProcessor() noexcept { return processor; }

    /** In real time: whether process waits for a preparation in progress
        (on by default); off, it plays on as a device's callback does. */
    void setWaitsForChanges (bool shouldWait) noexcept { waitsForChanges = shouldWait; }

    /** While set, process plays the blocks bypassed, as a host's bypass does. */
    void setBypassed (bool shouldBypass) noexcept       { bypassed = shouldBypass; }

private:
    Speaker_QuillamoreCabsAudioProcessor processor;
    juce::MidiBuffer midi;
    bool waitsForChanges = false, bypassed = false;
};

//==============================================================================
/** The processor's convolver (PartitionedConvolver) alone, without the
    processor's scans, meters, tail and clip guard around it: the IR and the
    host's block size as the engine gives them. */
std::unique_ptr<BenchEngine> makeConvolverEngine (const juce::AudioBuffer<float>& ir, int blockSize);

//==============================================================================
/** juce::dsp::Convolution with zero latency, the IR loaded and its crossfade
    finished before the constructor returns. */
std::unique_ptr<BenchEngine> makeJuceEngine (const juce::AudioBuffer<float>& ir, double sampleRate, int blockSize);

/** zita-convolver's Convproc: one partition size throughout, or its
    multi-level form with partitions growing up to 8192 samples. */
enum class ZitaLayout { uniform, multiLevel };

/** False when the bench was built without zita-convolver (it is found at
    configure time, and exists on Linux only). */
bool zitaAvailable();

/** A started Convproc whose worker threads are all waiting for work; nullptr
    when zita is not available or refuses the configuration. */
std::unique_ptr<BenchEngine> makeZitaEngine (const juce::AudioBuffer<float>& ir, int blockSize, ZitaLayout layout);

/** zita's smallest partition for a block size: the block size, but never
    below the 64 samples that zita accepts. */
int zitaMinPartition (int blockSize);

//==============================================================================
namespace BenchClock
{
    /** CPU time of the whole process, every thread included. */
    double processCpuSeconds();

    /** CPU time of the calling thread. */
    double threadCpuSeconds();

    double wallSeconds();
}
