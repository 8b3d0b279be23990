#include "processor/PluginProcessor.h"

#include "processor/FactorySounds.h"

#include "editor/PluginEditor.h"
#include "engine/DiagnosticLog.h"
#include "processor/ClipGuard.h"
#include "processor/HostParameters.h"
#include "processor/StateDocument.h"
#include "irlibrary/IRFileLoader.h"
#include "irlibrary/IRSelection.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace
{
    using namespace ParameterTable;

    constexpr bool isValidIndex (int index) noexcept
    {
        return index >= 0 && index < numParameters;
    }

    thread_local Speaker_QuillamoreCabsAudioProcessor* madeOnThisThread = nullptr;

    /** The dry input's room before a host announces its block size, and at
        least after. */
    constexpr int minDryInputLength = 512;

    /** Each row's one-of-several group (ParameterKinds::groupOf), worked out once. */
    constexpr auto rowGroups = []
    {
        std::array<int, numParameters> groups {};

        for (int i = 0; i < numParameters; ++i)
            groups[(size_t) i] = ParameterKinds::groupOf (i);

        return groups;
    }();

    /** True when one of the microphone's one-of-several groups (its model,
        each model's speakers, its power amp) holds no flag in `choices`. */
    bool leavesAGroupEmpty (const ConvolutionEngine::MicChoices& choices, int micNumber) noexcept
    {
        const auto first = firstChoiceIndex (micNumber);

        for (int k = 0; k < numChoices; ++k)
        {
            const auto group = rowGroups[(size_t) (first + k)];

            if (group != first + k)
                continue;   // no group, or not its first flag

            auto anySet = false;

            for (int j = k; j < numChoices && ! anySet; ++j)
                anySet = rowGroups[(size_t) (first + j)] == group && choices[(size_t) j] != 0.0f;

            if (! anySet)
                return true;
        }

        return false;
    }
}

Speaker_QuillamoreCabsAudioProcessor* Speaker_QuillamoreCabsAudioProcessor::takeMadeOnThisThread() noexcept
{
    return std::exchange (madeOnThisThread, nullptr);
}

//==============================================================================
// The framework's default buses, stereo in and out, but active from the start:
// a host that keeps the plug-in's default layout connects them (an inactive
// bus is one that the LV2 Turtle calls optional, and hosts leave it off).
Speaker_QuillamoreCabsAudioProcessor::Speaker_QuillamoreCabsAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      changeWorker ([this] (const ChangeWorker::Job& job, ConvolutionEngine::Change& change) { prepareChange (job, change); })
{
    // Changes of the sound while audio runs are crossfaded, not switched.
    engine.setChangeFade (true);
    dryInput.setSize (2, minDryInputLength);

    // A file read for a microphone switches it to its file; the audio thread
    // raises the load request once it has taken the prepared IR.
    irFiles.onFileLoaded = [this] (int micNumber)
    {
        const auto row = usesIRFileIndex (micNumber);
        writeValue (row, 1.0f);
        tellHostLater (row);
        tellHostSoon();
    };

    for (size_t i = 0; i < parameterValues.size(); ++i)
        parameterValues[i].store (rows[i].defaultValue, std::memory_order_release);

    addHostParameters();

    parametersChanged.store (true);

    // An LV2 host learns a value only when the plug-in sends it: it is told
    // every value once its wrapper listens.
    tellLv2HostEverything();
    startHostNotifier();
    madeOnThisThread = this;
}

Speaker_QuillamoreCabsAudioProcessor::~Speaker_QuillamoreCabsAudioProcessor()
{
    // No change may be prepared, nor a file read finish, into a processor
    // that is going.
    changeWorker.stop();
    irFiles.stopLoading();

    if (madeOnThisThread == this)
        madeOnThisThread = nullptr;

    stopHostNotifier();
}

//==============================================================================
float Speaker_QuillamoreCabsAudioProcessor::loadValue (int index) const noexcept
{
    return parameterValues[(size_t) index].load (std::memory_order_acquire);
}

void Speaker_QuillamoreCabsAudioProcessor::storeValue (int index, float value) noexcept
{
    // Release, so that a request raised after a choice makes the choice visible
    // to the audio thread that takes the request.
    parameterValues[(size_t) index].store (value, std::memory_order_release);
}

ConvolutionEngine::MicChoices Speaker_QuillamoreCabsAudioProcessor::readMicChoices (int micNumber) const noexcept
{
    ConvolutionEngine::MicChoices choices {};
    const auto first = firstChoiceIndex (micNumber);

    for (int i = 0; i < numChoices; ++i)
        choices[(size_t) i] = loadValue (first + i);

    return choices;
}

IRSumTone::Settings Speaker_QuillamoreCabsAudioProcessor::readTone() const noexcept
{
    IRSumTone::Settings tone;
    tone.outputLevelDb = loadValue (output_level);
    tone.lowCutHz = loadValue (low_cut);
    tone.highCutHz = loadValue (high_cut);
    tone.mic2Inverted = loadValue (mic2_polarity_inverted);
    tone.mic2DelayMs = loadValue (mic2_delay_ms);
    tone.mic1DelayMs = loadValue (mic1_delay_ms);
    tone.sampleRate = getSampleRate();
    return tone;
}

//==============================================================================
const juce::String Speaker_QuillamoreCabsAudioProcessor::getName() const
{
    return "Speaker_QuillamoreCabs";
}

void Speaker_QuillamoreCabsAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The library (its read-ahead copies) and the microphones' files serve
    // one thread at a time: a change being prepared finishes first. It is
    // dropped unheard, as both microphones are loaded again below.
    changeWorker.waitWhilePreparing (-1);
    changeWorker.discardReady();

    engine.setIRFolder (sampleRate);
    irFiles.prepareToPlay (sampleRate);
    bypassFade.prepare (sampleRate);
    dryInput.setSize (juce::jmax (2, getTotalNumInputChannels()), juce::jmax (minDryInputLength, samplesPerBlock));

    {
        const juce::ScopedLock lock (preparedFolderLock);
        preparedFolder = engine.getIRFolder();
        preparedFolderMissing = ! juce::File (preparedFolder).isDirectory();
        preparedRate = sampleRate;
        preparedConversion = engine.getIRRateConversion();
    }

    storeValue (mic1_load_new_IR, 1.0f);
    storeValue (mic2_load_new_IR, 1.0f);

    using DiagnosticLog::Entry;
    DiagnosticLog::write (Entry() << "\n..............................\n\n" << "\n");
    DiagnosticLog::write (Entry() << "\nSample Rate:\t" << "\t" << getSampleRate() << "\n");
    DiagnosticLog::write (Entry() << "\nsamplesPerBlock:\t" << getBlockSize() << "\n");
    DiagnosticLog::write (Entry() << "\ngetNumInputChannels():\t" << "\t" << getTotalNumInputChannels() << "\n");
    DiagnosticLog::write (Entry() << "getMainBusNumInputChannels():\t" << getMainBusNumInputChannels() << "\n");
    DiagnosticLog::write (Entry() << "getNumOutputChannels():\t" << "\t" << getTotalNumOutputChannels() << "\n");
    DiagnosticLog::write (Entry() << "getMainBusNumOutputChannels():\t" << getMainBusNumOutputChannels() << "\n");
    DiagnosticLog::write (Entry() << "\n.....prepareToPlay() done.....\n\n" << "\n");
}

void Speaker_QuillamoreCabsAudioProcessor::releaseResources()
{
}

void Speaker_QuillamoreCabsAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void Speaker_QuillamoreCabsAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void Speaker_QuillamoreCabsAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    // The overlap tail decays towards zero; denormal samples there would cost
    // far more than the convolution itself on some CPUs.
    juce::ScopedNoDenormals noDenormals;
    audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    inputMeter.feed (buffer, getTotalNumInputChannels());

    const auto numSamples = buffer.getNumSamples();

    // A restored state is heard from this block on: its microphones are loaded
    // as if both load requests had been raised, whatever the document held.
    if (restorePending.exchange (false, std::memory_order_acquire))
    {
        storeValue (mic1_load_new_IR, 1.0f);
        storeValue (mic2_load_new_IR, 1.0f);
    }

    // In real time the work a request asks for is done on the change
    // worker and the finished change swapped in here; offline (a render, a
    // host's bounce) it is done in this block, as the result must not
    // depend on how fast a thread runs. A change left in preparation by a
    // real-time stretch is waited for then.
    const auto realtime = ! isNonRealtime();

    if (! realtime)
        changeWorker.waitWhilePreparing (-1);

    installReadyChange();

    // While a change is prepared or waits, its job may point at a
    // microphone's prepared file, which must stay as it is.
    if (changeWorker.isIdle())
    {
        // A microphone whose own IR file has just been prepared plays it from
        // its next load.
        if (const auto fresh = irFiles.takeFinishedIRs(); fresh != 0)
            for (auto micNumber : { 1, 2 })
                if ((fresh & (1 << (micNumber - 1))) != 0 && loadValue (usesIRFileIndex (micNumber)) != 0.0f)
                    storeValue (micNumber == 1 ? mic1_load_new_IR : mic2_load_new_IR, 1.0f);

        // Offline, while a change fades in (20 ms), the next one waits, so
        // that each change is one smooth crossfade from the sound before it.
        // In real time it is taken and prepared meanwhile; only its
        // installation waits for the fade's end.
        ChangeWorker::Job job;

        if ((realtime || ! engine.isFading()) && takeRequests (job, numSamples, buffer.getNumChannels()))
        {
            if (realtime)
                changeWorker.post (job);
            else
                serveNow (job);
        }
    }

    // A host may hand over fewer channels than its layout claims; the engine
    // must never be told about channels the block does not have.
    const auto numChannels = buffer.getNumChannels();
    const auto numInputs  = juce::jmin (getTotalNumInputChannels(), numChannels);
    const auto numOutputs = juce::jmin (getTotalNumOutputChannels(), numChannels);

    const auto inputSilent = SilenceWatch::isSilent (buffer, numInputs);
    bypassFade.beginBlock (bypassed);

    if (bypassFade.isProcessedOnly())
    {
        const auto guarded = convolveAndGuard (buffer, numInputs, numOutputs);
        watchSilence (buffer, inputSilent, guarded.silenced, numOutputs > 0 && guarded.silentOut);
        return;
    }

    // The dry signal is heard: the input is kept before the convolution
    // overwrites it, in pieces no longer than the room for it (one piece
    // unless a host plays a block longer than it announced). The channel
    // pointers of a piece live in the buffer object itself (up to 31), so
    // that a piece allocates nothing; channels past those are not routed
    // and come out silent.
    constexpr int maxPieceChannels = 31;
    const auto numDry = juce::jmin (numInputs, dryInput.getNumChannels());
    const auto pieceChannels = juce::jmin (numChannels, maxPieceChannels);

    for (int c = pieceChannels; c < numChannels; ++c)
        buffer.clear (c, 0, numSamples);

    auto silenced = false;

    for (int start = 0; start < numSamples;)
    {
        const auto n = juce::jmin (dryInput.getNumSamples(), numSamples - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), pieceChannels, start, n);

        for (int c = 0; c < numDry; ++c)
            dryInput.copyFrom (c, 0, piece, c, 0, n);

        if (bypassFade.isDryOnly())
        {
            // Not heard, but convolved all the same, so that the processed
            // signal fades back in with its tail, as if it had never gone.
            engine.convolve (piece, juce::jmin (numInputs, pieceChannels), juce::jmin (numOutputs, pieceChannels));
            endClipRun();
        }
        else
        {
            silenced |= convolveAndGuard (piece, juce::jmin (numInputs, pieceChannels), juce::jmin (numOutputs, pieceChannels)).silenced;
        }

        const auto dryOnly = bypassFade.isDryOnly();
        bypassFade.mix (piece, juce::jmin (numOutputs, pieceChannels), dryInput, numDry, n);

        if (dryOnly)
            outputMeter.feed (piece, numOutputs);

        start += n;
    }

    watchSilence (buffer, inputSilent, silenced, numOutputs > 0 && SilenceWatch::isSilent (buffer, numOutputs));
}

Speaker_QuillamoreCabsAudioProcessor::Guarded Speaker_QuillamoreCabsAudioProcessor::convolveAndGuard (juce::AudioBuffer<float>& block, int numInputs, int numOutputs) noexcept
{
    const auto numSamples = block.getNumSamples();
    const auto finite = engine.convolve (block, numInputs, numOutputs);

    const auto peak = outputMeter.feed (block, numOutputs);

    // The guard silences, it does not limit: a block above full scale, or one
    // that is not finite, goes out as silence in every channel. A finite
    // block holds no NaN, so the meter's peak of the outputs is the test;
    // channels past them (the engine clears those) are read apart.
    const auto silenced = ! finite || peak > 1.0f
                          || (numOutputs < block.getNumChannels() && ClipGuard::exceedsFullScale (block));

    if (silenced)
    {
        // Counted, and named in the log when the run of silenced blocks
        // ends, so that a silence heard says whether the guard made it.
        clipRun.peak = finite ? juce::jmax (clipRun.peak, block.getMagnitude (0, numSamples)) : clipRun.peak;
        clipRun.notFinite |= ! finite;
        ++clipRun.blocks;
        clipRun.samples += numSamples;
        silencedBlocks.fetch_add (1, std::memory_order_relaxed);
        block.clear();
        parameterValues[(size_t) has_clipped].store (1.0f, std::memory_order_relaxed);
    }
    else
    {
        endClipRun();
    }

    // A finite block's outputs are all zero exactly when their peak is 0.
    return { silenced, silenced || peak == 0.0f };
}

void Speaker_QuillamoreCabsAudioProcessor::watchSilence (const juce::AudioBuffer<float>& buffer, bool inputSilent,
                                                         bool silenced, bool outputSilent) noexcept
{
    SilenceWatch::Block facts;
    facts.numSamples = buffer.getNumSamples();
    facts.inputSilent = inputSilent;
    facts.outputSilent = outputSilent;
    facts.silencedByGuard = silenced;
    facts.beforeFirstIRSum = engine.getIRSum().getNumSamples() == 0;
    facts.irSumSilent = engine.getIRSumRingLength().samples == 0;
    facts.fading = engine.isFading();
    facts.placeholder = micIRNotLoaded[0].load (std::memory_order_relaxed) || micIRNotLoaded[1].load (std::memory_order_relaxed);
    silenceWatch.feed (facts, getSampleRate());
}

void Speaker_QuillamoreCabsAudioProcessor::endClipRun() noexcept
{
    if (clipRun.blocks > 0)
    {
        DiagnosticLog::write (DiagnosticLog::Entry() << "Clip guard silenced " << clipRun.blocks << " blocks ("
                                                     << clipRun.samples << " samples), largest peak "
                                                     << (double) clipRun.peak
                                                     << (clipRun.notFinite ? ", some not finite" : "") << "\n");
        clipRun = {};
    }

    parameterValues[(size_t) has_clipped].store (0.0f, std::memory_order_relaxed);
}

bool Speaker_QuillamoreCabsAudioProcessor::takeRequests (ChangeWorker::Job& job, int numSamples, int numChannels) noexcept
{
    // A load request is taken only when it is exactly 1.0, and before the
    // load runs, so that a request raised again meanwhile is served next time.
    for (auto micNumber : { 1, 2 })
    {
        auto& request = parameterValues[(size_t) (micNumber == 1 ? mic1_load_new_IR : mic2_load_new_IR)];
        float expected = 1.0f;

        if (request.compare_exchange_strong (expected, 0.0f, std::memory_order_acquire, std::memory_order_relaxed))
        {
            // The microphone's own file when it is switched to it and the
            // file is ready at this rate; otherwise its library choice.
            const auto k = (size_t) (micNumber - 1);
            const auto* ownIR = loadValue (usesIRFileIndex (micNumber)) != 0.0f ? irFiles.getPlayingIR (micNumber) : nullptr;
            const auto choices = readMicChoices (micNumber);

            // In real time a library choice with a group that holds no flag
            // is the middle of a radio click (the old flag's 0 written, the
            // new one's 1 not yet): a request raised before it (a change
            // still being prepared, a restore, the device's start) waits for
            // the new flag, up to halfMadeChoiceWait, and is then served as
            // the choice stands. Offline every request is served as it comes.
            if (ownIR == nullptr && ! isNonRealtime() && leavesAGroupEmpty (choices, micNumber)
                 && halfMadeWaits[k] < (int) (halfMadeChoiceWait * getSampleRate()))
            {
                halfMadeWaits[k] += numSamples;
                request.store (1.0f, std::memory_order_release);
                continue;
            }

            halfMadeWaits[k] = 0;
            job.change.loadsMic[k] = true;
            job.ownIRs[k] = ownIR;
            job.choices[k] = choices;
            storeValue (create_new_IRsum, 1.0f);
        }
    }

    // Any value but 0.0 is a rebuild request; NaN fails the comparison and so
    // counts as set.
    auto& rebuild = parameterValues[(size_t) create_new_IRsum];

    if (rebuild.load (std::memory_order_relaxed) == 0.0f)
        return false;

    rebuild.exchange (0.0f, std::memory_order_acquire);

    job.change.mix = readMix();
    job.change.blockSize = numSamples;
    job.change.ecoMode = loadValue (eco_mode);
    job.change.tone = readTone();
    job.change.sizes = engine.getSizes();
    job.numChannels = numChannels;
    return true;
}

IRSumBuilder::Mix Speaker_QuillamoreCabsAudioProcessor::readMix() const noexcept
{
    return { loadValue (mic1_is_activated), loadValue (mic2_is_activated),
             loadValue (solo1_is_selected), loadValue (solo2_is_selected), loadValue (balance) };
}

void Speaker_QuillamoreCabsAudioProcessor::noteMicIRsLoaded (const ChangeWorker::Job& job) noexcept
{
    for (size_t k = 0; k < 2; ++k)
        if (job.change.loadsMic[k])
            micIRNotLoaded[k].store (job.ownIRs[k] == nullptr && IRFileLoader::isPlaceholder (engine.getMicIR ((int) k)),
                                     std::memory_order_relaxed);
}

void Speaker_QuillamoreCabsAudioProcessor::writeRebuildLog (int numChannels) noexcept
{
    DiagnosticLog::write (DiagnosticLog::Entry() << "\nbuffer.getNumChannels():\t" << numChannels << "\n" << "\n");
}

void Speaker_QuillamoreCabsAudioProcessor::serveNow (const ChangeWorker::Job& job)
{
    for (auto micNumber : { 1, 2 })
    {
        const auto k = (size_t) (micNumber - 1);

        if (! job.change.loadsMic[k])
            continue;

        if (job.ownIRs[k] != nullptr)
            engine.useMicIR (micNumber, *job.ownIRs[k]);
        else
            engine.loadMicIR (micNumber, job.choices[k]);
    }

    noteMicIRsLoaded (job);

    const auto& mix = job.change.mix;
    engine.createIRSum (mix.mic1Active, mix.mic2Active, mix.solo1, mix.solo2, mix.balance,
                        job.change.blockSize, job.change.ecoMode, job.change.tone);
    writeRebuildLog (job.numChannels);
}

void Speaker_QuillamoreCabsAudioProcessor::prepareChange (const ChangeWorker::Job& job, ConvolutionEngine::Change& change)
{
    // On the change worker; the log lines come as the work is done.
    for (size_t k = 0; k < 2; ++k)
    {
        if (! job.change.loadsMic[k])
            continue;

        if (job.ownIRs[k] != nullptr)
            change.micIRs[k].makeCopyOf (*job.ownIRs[k], true);
        else
            engine.loadLibraryIR (job.choices[k], change.micIRs[k]);
    }

    engine.prepareChange (change);
    writeRebuildLog (job.numChannels);
}

void Speaker_QuillamoreCabsAudioProcessor::installReadyChange() noexcept
{
    // A change waits for the fade of the one before to end.
    auto* change = changeWorker.getReady();

    if (change == nullptr || engine.isFading())
        return;

    engine.installChange (*change);
    noteMicIRsLoaded (changeWorker.getPostedJob());
    changeWorker.giveBack();
}

bool Speaker_QuillamoreCabsAudioProcessor::waitForChange (int timeoutMs) const
{
    return changeWorker.waitWhilePreparing (timeoutMs);
}

double Speaker_QuillamoreCabsAudioProcessor::getTailLengthSeconds() const
{
    // The IR sum's ring in seconds, which a new rate hardly changes: the IR
    // files at each rate are the same recordings. Before the first IR sum
    // (a host asks when it prepares, before any block), the longest any
    // choice of the shipped library rings for, so that no host cuts a tail.
    const auto ring = engine.getIRSumRingLength();

    if (ring.samples <= 0 || ring.sampleRate <= 0.0)
        return tailBeforeTheFirstIRSum;

    return ring.samples / ring.sampleRate;
}

bool Speaker_QuillamoreCabsAudioProcessor::acceptsMidi() const            { return false; }
bool Speaker_QuillamoreCabsAudioProcessor::producesMidi() const           { return false; }

juce::AudioProcessorEditor* Speaker_QuillamoreCabsAudioProcessor::createEditor()
{
    return new Speaker_QuillamoreCabsAudioProcessorEditor (*this);
}

bool Speaker_QuillamoreCabsAudioProcessor::hasEditor() const { return true; }

//==============================================================================
int Speaker_QuillamoreCabsAudioProcessor::getNumParameters()
{
    return numParameters;
}

const juce::String Speaker_QuillamoreCabsAudioProcessor::getParameterName (int index)
{
    return isValidIndex (index) ? juce::String (rows[(size_t) index].identifier) : juce::String();
}

float Speaker_QuillamoreCabsAudioProcessor::getParameter (int index)
{
    return isValidIndex (index) ? loadValue (index) : 0.0f;
}

const juce::String Speaker_QuillamoreCabsAudioProcessor::getParameterText (int index)
{
    return isValidIndex (index) ? StateDocument::valueToText (loadValue (index)) : juce::String();
}

void Speaker_QuillamoreCabsAudioProcessor::setParameter (int index, float newValue)
{
    if (isValidIndex (index))
        writeValue (index, newValue);
}


void Speaker_QuillamoreCabsAudioProcessor::writeValue (int index, float value, bool toneRaisesRebuild) noexcept
{
    storeValue (index, value);

    // The tone controls live in the IR sum: a write of one, from the editor
    // or a host, is heard once the IR sum is rebuilt.
    if (toneRaisesRebuild && isToneRow (index))
        storeValue (create_new_IRsum, 1.0f);

    parametersChanged.store (true);
}

//==============================================================================
// Program 0 is the sound a fresh processor plays, so that a host that shows
// the current program of a fresh instance shows what it plays, and a host's
// choice of the first factory sound is a change. The factory sounds follow,
// in their order; the names are fixed.
//
// Not in the VST3 build: the framework's VST3 wrapper turns more than one
// program into a program-change parameter, which a host may set along with
// the others and whose value reaches the processor on a later message, after
// a state the host restored meanwhile: the program then replaces the
// restored sound (pluginval's state restoration found it).
int Speaker_QuillamoreCabsAudioProcessor::getNumPrograms()
{
    return wrapperType == wrapperType_VST3 ? 1 : 1 + FactorySounds::count();
}
int Speaker_QuillamoreCabsAudioProcessor::getCurrentProgram()
{
    // The program whose sound plays now, so that a restored state brings its
    // program back (and it is the last one from then on); the last one once
    // the sound was changed by hand.
    const auto chosen = currentProgram.load (std::memory_order_relaxed);
    const auto heard = captureSound();

    if (heard == FactorySounds::make (chosen - 1))
        return chosen;

    for (int index = 0; index < getNumPrograms(); ++index)
    {
        if (heard == FactorySounds::make (index - 1))
        {
            currentProgram.store (index, std::memory_order_relaxed);
            return index;
        }
    }

    return chosen;
}

void Speaker_QuillamoreCabsAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    // Stored first: the host's answer to the change below asks for it.
    currentProgram.store (index, std::memory_order_relaxed);
    loadSound (FactorySounds::make (index - 1));   // -1: every row at its default

    // The load gives every row the host's view of a restore (a row it did not
    // change may read otherwise than the host last saw), so the host is told
    // of every row; on the message thread at once, since a host that chose
    // the program reads the rows right after.
    for (int i = 0; i < numParameters; ++i)
        tellHostLater (i);

    if (juce::MessageManager::existsAndIsCurrentThread())
        tellHostNow();
    else
        tellHostSoon();

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

const juce::String Speaker_QuillamoreCabsAudioProcessor::getProgramName (int index)
{
    return index == 0 ? juce::String (defaultProgramName) : juce::String (FactorySounds::name (index - 1));
}

void Speaker_QuillamoreCabsAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void Speaker_QuillamoreCabsAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto document = StateDocument::create (parameterValues);

    // Each microphone's own IR file travels with the state, samples and all,
    // so that a session sounds the same where the file is gone.
    for (auto micNumber : { 1, 2 })
        if (const auto source = irFiles.getSource (micNumber))
            StateDocument::addIRFile (*document, micNumber, *source);

    // Left out at their defaults, so that a document with nothing new to say
    // is the same as before they existed.
    if (getEditorScale() != 1.0f)
        document->setAttribute (StateDocument::editorScaleAttribute, (double) getEditorScale());

    addSlots (*document);
    copyXmlToBinary (*document, destData);

    rememberHostViews();
}

void Speaker_QuillamoreCabsAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto document = StateDocument::decode (data, sizeInBytes);

    if (document == nullptr)
        return;

    // An own IR file whose samples do not add up makes the whole state
    // damaged: refused before anything of it is applied.
    std::array<StateDocument::IRFileChild, 2> irFileChildren;

    for (auto micNumber : { 1, 2 })
        if ((irFileChildren[(size_t) (micNumber - 1)] = StateDocument::readIRFile (*document, micNumber)).isDamaged())
            return;

    // A restore raises no request of its own (the next block reloads both
    // microphones, which rebuilds the IR sum), tone rows included.
    StateDocument::readValues (*document, [this] (int index, float value) { writeValue (index, value, false); });

    // The samples the state carries play, whether or not the file is still
    // where it was; the status says so when it is not.
    for (auto micNumber : { 1, 2 })
        restoreIRFile (micNumber, irFileChildren[(size_t) (micNumber - 1)].source);

    setEditorScale (document->getDoubleAttribute (StateDocument::editorScaleAttribute, 1.0));
    restoreSlots (*document);
    stateLoads.fetch_add (1);
    finishRestore();
}

void Speaker_QuillamoreCabsAudioProcessor::restoreIRFile (int micNumber, const OwnIRFile::SourcePtr& source)
{
    const auto fileIsThere = source != nullptr && juce::File::isAbsolutePath (source->path)
                              && juce::File (source->path).existsAsFile();
    irFiles.setSource (micNumber, source, ! fileIsThere);
}

void Speaker_QuillamoreCabsAudioProcessor::finishRestore()
{
    parametersChanged.store (true);
    restorePending.store (true, std::memory_order_release);

    restoreHostViews();

    tellLv2HostEverything();
}

//==============================================================================
Sound Speaker_QuillamoreCabsAudioProcessor::captureSound() const
{
    Sound sound;

    for (auto index : stateDocumentOrder)
        if (isSoundRow (index))
            sound.values[(size_t) index] = loadValue (index);

    for (auto micNumber : { 1, 2 })
        sound.irFiles[(size_t) (micNumber - 1)] = irFiles.getSource (micNumber);

    return sound;
}

void Speaker_QuillamoreCabsAudioProcessor::restoreSound (const Sound& sound)
{
    const auto now = captureSound();

    for (auto index : stateDocumentOrder)
    {
        if (isSoundRow (index) && std::memcmp (&now.values[(size_t) index], &sound.values[(size_t) index], sizeof (float)) != 0)
        {
            writeValue (index, sound.values[(size_t) index], false);
            tellHostLater (index);
        }
    }

    for (auto micNumber : { 1, 2 })
        if (const auto& source = sound.irFiles[(size_t) (micNumber - 1)]; source != now.irFiles[(size_t) (micNumber - 1)])
            restoreIRFile (micNumber, source);

    finishRestore();
    tellHostSoon();
}

void Speaker_QuillamoreCabsAudioProcessor::loadSound (const Sound& sound)
{
    commitSound();
    restoreSound (sound);
    stateLoads.fetch_add (1);
}

void Speaker_QuillamoreCabsAudioProcessor::noteEditorEdit() noexcept
{
    // Ticks of the editor's timer: an own IR file is read on a thread of
    // its own and may take a few seconds before the sound changes.
    constexpr int ticksForAnEdit = 25;
    const juce::ScopedLock lock (soundLock);
    editorEditTicks = ticksForAnEdit;
}

namespace
{
    /** False while some one-of-several group has no flag on: a radio click
        between its two writes. */
    bool everyGroupHoldsAChoice (const Sound& sound) noexcept
    {
        std::array<bool, numParameters> grouped {}, holds {};

        for (int i = 0; i < numParameters; ++i)
        {
            const auto group = ParameterKinds::groupOf (i);

            if (group >= 0 && group < numParameters)
            {
                grouped[(size_t) group] = true;
                holds[(size_t) group] = holds[(size_t) group] || sound.values[(size_t) i] != 0.0f;
            }
        }

        return grouped == holds;
    }
}

void Speaker_QuillamoreCabsAudioProcessor::commitSound()
{
    const juce::ScopedLock lock (soundLock);
    auto& history = histories[(size_t) activeSlot];
    const auto now = captureSound();
    const auto loads = stateLoads.load();

    if (! history.hasStarted())
    {
        history.reset (now);
        stateLoadsSeen = loads;
        return;
    }

    // (A document may leave a group empty for good: that waits for nothing.)
    if (now == history.getBaseline() || (! everyGroupHoldsAChoice (now) && everyGroupHoldsAChoice (history.getBaseline())))
    {
        editorEditTicks = juce::jmax (0, editorEditTicks - 1);
        return;
    }

    const auto isStep = editorEditTicks > 0 || loads != stateLoadsSeen;
    history.record (now, isStep);
    stateLoadsSeen = loads;
    editorEditTicks = 0;
}

bool Speaker_QuillamoreCabsAudioProcessor::undoSound()  { return stepSound (&SoundHistory::undo); }
bool Speaker_QuillamoreCabsAudioProcessor::redoSound()  { return stepSound (&SoundHistory::redo); }

bool Speaker_QuillamoreCabsAudioProcessor::stepSound (const Sound* (SoundHistory::*step) (const Sound&))
{
    commitSound();
    const juce::ScopedLock lock (soundLock);

    if (const auto* sound = (histories[(size_t) activeSlot].*step) (captureSound()))
    {
        restoreSound (*sound);
        return true;
    }

    return false;
}

bool Speaker_QuillamoreCabsAudioProcessor::canUndoSound() const
{
    const juce::ScopedLock lock (soundLock);
    return histories[(size_t) activeSlot].canUndo();
}

bool Speaker_QuillamoreCabsAudioProcessor::canRedoSound() const
{
    const juce::ScopedLock lock (soundLock);
    return histories[(size_t) activeSlot].canRedo();
}

int Speaker_QuillamoreCabsAudioProcessor::getActiveSlot() const
{
    const juce::ScopedLock lock (soundLock);
    return activeSlot;
}

void Speaker_QuillamoreCabsAudioProcessor::switchSlot()
{
    commitSound();
    const juce::ScopedLock lock (soundLock);
    const auto heard = captureSound();
    const auto next = otherSoundSet ? otherSound : heard;
    otherSound = heard;
    otherSoundSet = true;
    activeSlot = 1 - activeSlot;

    if (! histories[(size_t) activeSlot].hasStarted())
        histories[(size_t) activeSlot].reset (next);

    restoreSound (next);
}

void Speaker_QuillamoreCabsAudioProcessor::copySlotToOther()
{
    commitSound();
    const juce::ScopedLock lock (soundLock);
    otherSound = captureSound();
    otherSoundSet = true;
    auto& history = histories[(size_t) (1 - activeSlot)];

    if (history.hasStarted())
        history.record (otherSound, true);
    else
        history.reset (otherSound);
}

void Speaker_QuillamoreCabsAudioProcessor::addSlots (juce::XmlElement& document) const
{
    const juce::ScopedLock lock (soundLock);

    if (activeSlot == 0 && ! otherSoundSet)
        return;

    auto* slots = document.createNewChildElement (StateDocument::abCompareTag);
    slots->setAttribute (StateDocument::activeSlotAttribute, activeSlot == 0 ? "A" : "B");

    if (! otherSoundSet)
        return;

    auto* other = slots->createNewChildElement (StateDocument::rootTagName);

    for (auto index : stateDocumentOrder)
        if (isSoundRow (index))
            other->createNewChildElement (rows[(size_t) index].identifier)
             ->addTextElement (StateDocument::valueToText (otherSound.values[(size_t) index]));

    for (auto micNumber : { 1, 2 })
        if (const auto& source = otherSound.irFiles[(size_t) (micNumber - 1)])
            StateDocument::addIRFile (*other, micNumber, *source);
}

void Speaker_QuillamoreCabsAudioProcessor::restoreSlots (const juce::XmlElement& document)
{
    const juce::ScopedLock lock (soundLock);
    const auto* slots = document.getChildByName (StateDocument::abCompareTag);
    const auto newActive = slots != nullptr && slots->getStringAttribute (StateDocument::activeSlotAttribute).trim().equalsIgnoreCase ("B") ? 1 : 0;

    // The undo steps stay with the slot that plays on.
    if (newActive != activeSlot)
        std::swap (histories[0], histories[1]);

    activeSlot = newActive;
    otherSoundSet = false;

    const auto* other = slots != nullptr ? slots->getChildByName (StateDocument::rootTagName) : nullptr;

    if (other == nullptr)
        return;

    // The other slot as the document holds it; what it does not carry is
    // taken from the sound heard. A damaged own IR file leaves B = A.
    auto sound = captureSound();

    for (auto micNumber : { 1, 2 })
    {
        const auto child = StateDocument::readIRFile (*other, micNumber);

        if (child.isDamaged())
            return;

        sound.irFiles[(size_t) (micNumber - 1)] = child.source;
    }

    StateDocument::readValues (*other, [&sound] (int index, float value)
    {
        if (isSoundRow (index))
            sound.values[(size_t) index] = value;
    });

    otherSound = sound;
    otherSoundSet = true;
    histories[(size_t) (1 - activeSlot)].reset (sound);
}

void Speaker_QuillamoreCabsAudioProcessor::setEditorScale (float scale) noexcept
{
    editorScale.store (std::isnan (scale) ? 1.0f : juce::jlimit (minEditorScale, maxEditorScale, scale), std::memory_order_relaxed);
}

//==============================================================================
void Speaker_QuillamoreCabsAudioProcessor::loadMicIRFile (int micNumber, const juce::File& file)
{
    irFiles.requestLoad (micNumber, file);
}

juce::String Speaker_QuillamoreCabsAudioProcessor::loadMicIRFileNow (int micNumber, const juce::File& file)
{
    return irFiles.loadNow (micNumber, file);
}

juce::String Speaker_QuillamoreCabsAudioProcessor::getPlayingFileName (int micNumber) const
{
    if ((micNumber != 1 && micNumber != 2) || loadValue (usesIRFileIndex (micNumber)) == 0.0f)
        return {};

    const auto source = irFiles.getSource (micNumber);
    return source != nullptr ? source->getFileName() : juce::String();
}

bool Speaker_QuillamoreCabsAudioProcessor::readPlayingIR (int micNumber, juce::AudioBuffer<float>& ir, double& sampleRate) const
{
    if (micNumber != 1 && micNumber != 2)
        return false;

    juce::String folder;
    IRFileLoader::RateConversion conversion;

    {
        const juce::ScopedLock lock (preparedFolderLock);
        folder = preparedFolder;
        conversion = preparedConversion;
        sampleRate = preparedRate;
    }

    if (folder.isEmpty() || ! (sampleRate > 0.0))
        return false;

    // What a load request gives the engine (takeRequests): the file when the microphone is
    // switched to one it has, its library choice otherwise.
    if (loadValue (usesIRFileIndex (micNumber)) != 0.0f)
        if (const auto source = irFiles.getSource (micNumber))
            return OwnIRFile::prepare (*source, sampleRate, ir);

    return IRFileLoader::readNormalisedIR (folder + IRSelection::composeIRFileName (readMicChoices (micNumber)), ir, conversion);
}

juce::StringArray Speaker_QuillamoreCabsAudioProcessor::getLibraryProblems() const
{
    juce::String folder;
    bool folderMissing = false;

    {
        const juce::ScopedLock lock (preparedFolderLock);
        folder = preparedFolder;
        folderMissing = preparedFolderMissing;
    }

    if (folder.isEmpty())
        return getIRFileLines();

    if (folderMissing)
    {
        juce::StringArray lines ("IR library missing: " + folder);
        lines.addArray (getIRFileLines());
        return lines;
    }

    juce::StringArray problems;

    for (auto micNumber : { 1, 2 })
        if (micIRNotLoaded[(size_t) (micNumber - 1)].load (std::memory_order_relaxed))
            problems.add ("Mic " + juce::String (micNumber) + ": IR file could not be loaded: "
                          + IRSelection::composeIRFileName (readMicChoices (micNumber)));

    problems.addArray (getIRFileLines());
    return problems;
}

juce::StringArray Speaker_QuillamoreCabsAudioProcessor::getIRFileLines() const
{
    juce::StringArray lines;

    for (auto micNumber : { 1, 2 })
    {
        const auto status = irFiles.getStatus (micNumber);
        const auto mic = "Mic " + juce::String (micNumber) + ": ";

        if (status.loadingName.isNotEmpty())
            lines.add (mic + "reading " + status.loadingName + "...");

        if (status.failedName.isNotEmpty())
            lines.add (mic + status.failedName + " could not be used: " + status.failedReason);

        if (status.source == nullptr || loadValue (usesIRFileIndex (micNumber)) == 0.0f)
            continue;

        const auto name = status.source->getFileName();

        if (status.sessionCopy)
            lines.add (mic + name + " is not where it was; the copy saved with the session plays");

        if (status.source->wasCut)
            lines.add (mic + name + " is cut at " + juce::String (status.source->getSeconds(), 1) + " s (it lasts "
                       + juce::String ((double) status.source->fileFrames / status.source->sampleRate, 1) + " s)");
    }

    return lines;
}

//==============================================================================
const juce::String Speaker_QuillamoreCabsAudioProcessor::getInputChannelName (int channelIndex) const
{
    return juce::String ((juce::int64) channelIndex + 1);
}

const juce::String Speaker_QuillamoreCabsAudioProcessor::getOutputChannelName (int channelIndex) const
{
    return juce::String ((juce::int64) channelIndex + 1);
}

bool Speaker_QuillamoreCabsAudioProcessor::isInputChannelStereoPair (int) const  { return true; }
bool Speaker_QuillamoreCabsAudioProcessor::isOutputChannelStereoPair (int) const { return true; }
bool Speaker_QuillamoreCabsAudioProcessor::silenceInProducesSilenceOut() const   { return false; }

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Speaker_QuillamoreCabsAudioProcessor();
}
