#include "engine/ConvolutionEngine.h"

#include "engine/DiagnosticLog.h"
#include "engine/FftPlan.h"
#include "engine/SampleChecks.h"

#include <cmath>
#include <cstdint>
#include <cstring>

//==============================================================================
ConvolutionEngine::ConvolutionEngine()
    : library (createLibrary())
{
    constexpr auto step = (size_t) PartitionedConvolver::maxStep;

    for (auto& perIR : convolverOut)
        for (auto& array : perIR)
            array.reset (RealFft::allocateAligned (step));

    convolverOutSize = PartitionedConvolver::maxStep;

    summedInput.reset (RealFft::allocateAligned (step));

    // The transforms of the convolver's partition sizes and of eco mode's N
    // for the IRs of a cabinet (up to about a second), so that building an IR
    // sum on the audio thread finds them made; only longer IRs are planned
    // there, on first use.
    FftPlan::prepareSizes (32, 65536);
}

ConvolutionEngine::~ConvolutionEngine() = default;

void ConvolutionEngine::setMicIRForTesting (int slot, juce::AudioBuffer<float> ir)
{
    if (slot == 0 || slot == 1)
        micIRs[(size_t) slot] = std::move (ir);
}

//==============================================================================
bool ConvolutionEngine::convolve (juce::AudioBuffer<float>& block, int numInputChannels, int numOutputChannels)
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    largestRecentBlock = juce::jmax (largestRecentBlock, numSamples);

    if (irSum.getNumSamples() <= 0 || irSum.getNumChannels() == 0)
    {
        block.clear();
        return true;
    }

    const auto newRouting = ChannelRouting::forBlock (numChannels, numInputChannels, numOutputChannels, numIRChannels);

    if (newRouting != routing)
        changeRouting (newRouting);

    auto fail = [&]
    {
        block.clear();
        clearTail();
        return false;
    };

    for (int j = 0; j < routing.numIn; ++j)
        if (! SampleChecks::allUsable (block.getReadPointer (j), numSamples))
            return fail();

    if (routing.numIn == 0)
    {
        for (int c = 0; c < routing.numTail; ++c)
            block.clear (c, 0, numSamples);

        // No input is convolved: the history, cleared when the routing
        // changed to this one, reads silence for these samples.
        for (int start = 0; start < numSamples; start += PartitionedConvolver::maxStep)
        {
            const auto length = juce::jmin (PartitionedConvolver::maxStep, numSamples - start);

            for (int c = 0; c < routing.numTail; ++c)
                overlapTail[c].take (tailTime, block.getWritePointer (c, start), length);

            tailTime += length;
        }
    }
    else if (wrapsAround)
    {
        if (! convolveWrapping (block, numSamples))
            return fail();
    }
    else
    {
        convolvePartitioned (block, numSamples);
    }

    for (int c = routing.numTail; c < numChannels; ++c)
        block.clear (c, 0, numSamples);

    for (int c = 0; c < routing.numTail; ++c)
        if (! SampleChecks::allFinite (block.getReadPointer (c), numSamples))
            return fail();

    return true;
}

void ConvolutionEngine::convolvePartitioned (juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    const auto numConvolved = routing.numConvolved();

    for (int start = 0; start < numSamples; start += PartitionedConvolver::maxStep)
    {
        const auto length = juce::jmin (PartitionedConvolver::maxStep, numSamples - start);
        const float* in[2] = {};
        convolverInputs (block, start, length, in);

        firstChannel.record (tailTime, in, numConvolved, length);

        for (int i = 0; i < numIRChannels; ++i)
        {
            float* out[2] = { convolverOut[i][0].get(), convolverOut[i][1].get() };
            withPartitioned (i, [&] (auto& convolver) { convolver.process (in, out, numConvolved, length); });
        }

        addToBlock (block, start, length, numConvolved);
    }
}

bool ConvolutionEngine::convolveWrapping (juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    // Pieces of the eco convolver's length, from the block's start: each
    // wraps around exactly as a block of the size the IR sum was built for
    // would. Every input is convolved on its own, also for one output.
    const auto maxPiece = ecoConvolvers[0].getPieceLength();

    recordInput (block, numSamples);

    for (int start = 0; start < numSamples; start += maxPiece)
    {
        const auto length = juce::jmin (maxPiece, numSamples - start);
        const float* in[2] = { block.getReadPointer (0, start), routing.numIn > 1 ? block.getReadPointer (1, start) : nullptr };

        for (int i = 0; i < numIRChannels; ++i)
        {
            float* out[2] = { convolverOut[i][0].get(), convolverOut[i][1].get() };

            if (! ecoConvolvers[(size_t) i].process (in, out, routing.numIn, length))
                return false;
        }

        addToBlock (block, start, length, routing.numIn);
    }

    return true;
}

void ConvolutionEngine::addToBlock (juce::AudioBuffer<float>& block, int start, int length, int numInputs) noexcept
{
    // Every input is read; the outputs can be written.
    for (int c = 0; c < routing.numTail; ++c)
        block.clear (c, start, length);

    for (int i = 0; i < numIRChannels; ++i)
    {
        for (int j = 0; j < numInputs; ++j)
        {
            const auto mask = routing.destinationMask (numIRChannels, i, j);

            for (int c = 0; c < routing.numTail; ++c)
                if ((mask & (1 << c)) != 0)
                    juce::FloatVectorOperations::add (block.getWritePointer (c, start), convolverOut[i][j].get(), length);
        }
    }

    for (int c = 0; c < routing.numTail; ++c)
        overlapTail[c].take (tailTime, block.getWritePointer (c, start), length);

    tailTime += length;
}

void ConvolutionEngine::convolverInputs (const juce::AudioBuffer<float>& block, int start, int length,
                                         const float* (&in)[2]) noexcept
{
    // With one output, every product goes to it: the inputs are summed first.
    in[0] = block.getReadPointer (0, start);
    in[1] = routing.numIn > 1 ? block.getReadPointer (1, start) : nullptr;

    if (routing.sumsInputs())
    {
        juce::FloatVectorOperations::add (summedInput.get(), in[0], in[1], length);
        in[0] = summedInput.get();
    }
}

//==============================================================================
void ConvolutionEngine::recordInput (const juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    // What a partitioned convolver would be given: the inputs summed for one
    // output. Kept in eco mode too, so that the first crossfade after it is
    // primed with the input that really played.
    const auto numConvolved = routing.numConvolved();

    for (int start = 0; start < numSamples; start += PartitionedConvolver::maxStep)
    {
        const auto length = juce::jmin (PartitionedConvolver::maxStep, numSamples - start);
        const float* in[2] = {};
        convolverInputs (block, start, length, in);
        firstChannel.record (tailTime + start, in, numConvolved, length);
    }
}

void ConvolutionEngine::changeRouting (ChannelRouting newRouting) noexcept
{
    firstChannel.stopFade();

    // The input kept for priming was another channel layout's.
    firstChannel.clearHistory();

    drainConvolversIntoTail();

    // Channels the tail no longer has come back silent.
    for (int c = newRouting.numTail; c < 2; ++c)
        overlapTail[c].clear();

    routing = newRouting;
}

void ConvolutionEngine::startNewStream() noexcept
{
    // The device starts a new stream: the next IR sum takes over at once.
    firstChannel.stopFade();
    sameStream = false;
}

int ConvolutionEngine::numConvolverInputs() const noexcept
{
    // The eco convolver convolves every input on its own.
    return wrapsAround ? routing.numIn : routing.numConvolved();
}

void ConvolutionEngine::drainConvolversIntoTail() noexcept
{
    // Whichever convolver applies the IR sum hands what it still holds to
    // the tail, the same way for both.
    if (routing.numIn == 0)
        return;

    const auto numInputs = numConvolverInputs();

    for (int i = 0; i < numIRChannels; ++i)
    {
        auto length = 0;

        auto take = [&] (auto& convolver)
        {
            length = convolver.getTailLength();

            if (! convolver.isPrepared() || length > drainedSize)
                return false;

            for (int j = 0; j < numInputs; ++j)
                std::fill_n (drained[j].get(), length, 0.0f);

            float* dest[2] = { drained[0].get(), drained[1].get() };
            convolver.takeTail (dest, numInputs);
            return true;
        };

        if (! (wrapsAround ? take (ecoConvolvers[(size_t) i]) : withPartitioned (i, take)))
            continue;

        for (int j = 0; j < numInputs; ++j)
        {
            const auto mask = routing.destinationMask (numIRChannels, i, j);

            for (int c = 0; c < routing.numTail; ++c)
                if ((mask & (1 << c)) != 0)
                    overlapTail[c].add (tailTime, drained[j].get(), length);
        }
    }
}

void ConvolutionEngine::clearTail() noexcept
{
    firstChannel.reset();
    secondChannel.reset();

    for (auto& c : ecoConvolvers)
        c.reset();

    for (auto& ring : overlapTail)
        ring.clear();
}

bool ConvolutionEngine::reserveTail (int length)
{
    return overlapTail[0].reserve (length, tailTime) && overlapTail[1].reserve (length, tailTime);
}

juce::AudioBuffer<float> ConvolutionEngine::getOverlapTail()
{
    // Moving what the convolver still holds into the tail changes nothing
    // that is heard.
    drainConvolversIntoTail();

    const auto length = overlapTail[0].getCapacity();
    juce::AudioBuffer<float> tail (routing.numTail, length);
    tail.clear();

    for (int c = 0; c < routing.numTail; ++c)
    {
        // take() empties what it reads: read it, then put it back.
        overlapTail[c].take (tailTime, tail.getWritePointer (c), length);
        overlapTail[c].add (tailTime, tail.getReadPointer (c), length);
    }

    return tail;
}

std::vector<int> ConvolutionEngine::getPartitionSizes() const
{
    if (numIRChannels == 0)
        return {};

    if (wrapsAround)
        return { ecoConvolvers[0].getSize() };

    return firstChannel.getPartitionSizes();
}

void ConvolutionEngine::computeIRSpectra (const juce::AudioBuffer<float>& irSumCopy)
{
    const auto n = irSumCopy.getNumSamples();
    const auto numChannels = juce::jmin (irSumCopy.getNumChannels(), 2);

    // A new IR sum of the old one's layout (another microphone, a new mix)
    // takes over in place, while the convolver plays out what earlier blocks
    // still add with the old one.
    const auto numConvolved = routing.numConvolved();

    // The convolver is laid out for the blocks the host sends: a rebuild
    // served in an odd short block does not make the long ones after it dear.
    const auto blockSizeHint = juce::jmax (irSumBlockSize, largestRecentBlock);
    largestRecentBlock = 0;

    // A crossfade: the convolver in use goes on with the old IR sum and fades
    // out; the other takes the new one, is primed with the last input and
    // fades in.
    const auto fade = fadeNext;
    fadeNext = false;

    if (fade && firstChannel.fadeTo (irSumCopy.getReadPointer (0), n, blockSizeHint, numConvolved, tailTime))
    {
        if (ensureTailRoom (n, 1))
        {
            numIRChannels = 1;
            return;
        }

        // Out of memory: no fade, the old convolver takes the IR sum as below.
        firstChannel.cancelFade();
    }

    if (! wrapsAround && n > 0 && numChannels == 1 && numIRChannels == 1
         && firstChannel.replaceIR (irSumCopy.getReadPointer (0), n, numConvolved, blockSizeHint))
        return;

    // Otherwise that moves to the tail first.
    drainConvolversIntoTail();
    numIRChannels = 0;

    if (n <= 0 || numChannels == 0)
        return;

    if (wrapsAround)
    {
        if (! prepareEcoConvolvers (irSumCopy, numChannels))
            return;
    }
    else
    {
        for (int i = 0; i < numChannels; ++i)
            if (! withPartitioned (i, [&] (auto& convolver) { return convolver.prepare (irSumCopy.getReadPointer (i), n, blockSizeHint); }))
                return;

        // The convolver a fade takes the next IR sum into is laid out now
        // too (when a start or a new layout costs a rebuild anyway), so that
        // the crossfade of the next change, usually of the same layout,
        // allocates nothing there.
        if (changeFade && numChannels == 1)
            firstChannel.prepareSpare (irSumCopy.getReadPointer (0), n, blockSizeHint);
    }

    if (! ensureTailRoom (n, numChannels))
        return;

    numIRChannels = numChannels;
}

bool ConvolutionEngine::ensureTailRoom (int irLength, int numPrepared)
{
    // The drain arrays hold the longest tail any convolver in use can give,
    // so that draining never allocates.
    auto tailNeeded = irLength;

    for (int i = 0; i < numPrepared; ++i)
        tailNeeded = juce::jmax (tailNeeded, wrapsAround ? ecoConvolvers[(size_t) i].getTailLength()
                                                         : withPartitioned (i, [] (auto& c) { return c.getTailLength(); }));

    if (numPrepared > 0 && tailNeeded > drainedSize)
    {
        for (auto& array : drained)
            array.reset (RealFft::allocateAligned ((size_t) tailNeeded));

        drainedSize = drained[0] != nullptr && drained[1] != nullptr ? tailNeeded : 0;
    }

    return reserveTail (tailNeeded + PartitionedConvolver::maxStep);
}

bool ConvolutionEngine::prepareEcoConvolvers (const juce::AudioBuffer<float>& irSumCopy, int numChannels)
{
    const auto n = irSumCopy.getNumSamples();

    // Pieces of at most the block size the IR sum was sized for.
    const auto pieceLength = juce::jlimit (1, n, irSumBlockSize > 0 ? irSumBlockSize : n);

    // The convolvers' outputs hold a whole piece; the arrays are swapped in
    // only when all of them could be made.
    if (pieceLength > convolverOutSize)
    {
        RealFft::AlignedArray larger[2][2];

        for (auto& perIR : larger)
            for (auto& array : perIR)
                if ((array = RealFft::makeAlignedArray ((size_t) pieceLength)) == nullptr)
                    return false;

        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                convolverOut[i][j] = std::move (larger[i][j]);

        convolverOutSize = pieceLength;
    }

    for (int i = 0; i < numChannels; ++i)
        if (! ecoConvolvers[(size_t) i].prepare (irSumCopy.getReadPointer (i), n, pieceLength))
            return false;

    return true;
}

//==============================================================================
double ConvolutionEngine::buildRate (double sampleRate) noexcept
{
    return sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
}

int ConvolutionEngine::ringingLength (const juce::AudioBuffer<float>& sum) noexcept
{
    // Up to the last sample that sounds, in any channel.
    int ringing = 0;

    for (int channel = 0; channel < sum.getNumChannels(); ++channel)
    {
        const auto* samples = sum.getReadPointer (channel);

        for (int i = sum.getNumSamples(); i > ringing; --i)
        {
            if (samples[i - 1] != 0.0f)
            {
                ringing = i;
                break;
            }
        }
    }

    return ringing;
}

void ConvolutionEngine::publishRingLength (int samples, double sampleRate) noexcept
{
    irSumRingRate.store (buildRate (sampleRate), std::memory_order_relaxed);
    irSumRingSamples.store (samples, std::memory_order_release);
}

void ConvolutionEngine::createIRSum (float mic1Active, float mic2Active, float solo1, float solo2,
                                     float balance, int blockSize, float ecoMode,
                                     const IRSumTone::Settings& tone)
{
    firstChannel.setFadeLength (Crossfade::lengthFor (buildRate (tone.sampleRate)));

    auto built = IRSumBuilder::build (micIRs[0], micIRs[1], { mic1Active, mic2Active, solo1, solo2, balance },
                                      blockSize, ecoMode, tone);
    adoptIRSum (built, blockSize, ecoMode, true);
    computeIRSpectra (irSum);
    publishRingLength (ringingLength (irSum), tone.sampleRate);

    DiagnosticLog::write (DiagnosticLog::Entry() << "\nnew IRsum was created\t\tChannels:\t" << irSum.getNumChannels() << "\n");
}

ConvolutionEngine::FadeDecision ConvolutionEngine::decideFade (const juce::AudioBuffer<float>& newSum, float ecoMode,
                                                              bool convolverReady) const noexcept
{
    FadeDecision decision;
    decision.fadesOn = changeFade;
    decision.sameStream = sameStream;
    decision.audioRuns = routing.numIn > 0 && tailTime > 0;
    decision.oldIsMonoFull = ! wrapsAround && numIRChannels == 1 && firstChannel.isPrepared();
    decision.newIsFull = ! IRSumBuilder::isEco (ecoMode);
    decision.newIsMono = newSum.getNumSamples() > 0 && newSum.getNumChannels() == 1;
    decision.curveMade = firstChannel.getFadeLength() > 0;
    decision.convolverReady = convolverReady;
    return decision;
}

void ConvolutionEngine::adoptIRSum (juce::AudioBuffer<float>& newSum, int blockSize, float ecoMode, bool convolverReady) noexcept
{
    const auto oldLength = irSum.getNumSamples();

    // A build while a fade still runs (the processor waits for its end; a
    // direct caller may not) ends that fade: the new one starts from the
    // IR sum that was fading in.
    firstChannel.stopFade();

    const auto decision = decideFade (newSum, ecoMode, convolverReady);
    fadeNext = decision.fades();
    sameStream = true;

    // The old IR sum goes to the caller, who frees it.
    std::swap (irSum, newSum);
    const auto n = irSum.getNumSamples();

    // A full-length IR sum never wraps around; an eco one is convolved by the
    // eco convolver so that it does, as it always has. When eco mode is on
    // before or after, what the convolver in use holds moves to the tail
    // before the other takes over.
    const auto eco = IRSumBuilder::isEco (ecoMode);

    if (eco || wrapsAround)
        drainConvolversIntoTail();

    wrapsAround = eco;

    // A crossfade plays the old IR sum out over the fade instead.
    if (n < oldLength && ! decision.playsOldOut())
        clearTail();

    irSumBlockSize = juce::jlimit (1, maxBlockSize, blockSize);
}

//==============================================================================
ConvolutionEngine::Sizes ConvolutionEngine::getSizes() const noexcept
{
    Sizes sizes;
    sizes.drainedSize = drainedSize;
    sizes.tailCapacity = juce::jmin (overlapTail[0].getCapacity(), overlapTail[1].getCapacity());
    sizes.convolverOutSize = convolverOutSize;
    sizes.fadeLength = firstChannel.getFadeLength();
    sizes.largestRecentBlock = largestRecentBlock;
    return sizes;
}

void ConvolutionEngine::prepareChange (Change& change)
{
    const auto& request = change.request;

    const auto& ir1 = request.loadsMic[0] ? change.micIRs[0] : micIRs[0];
    const auto& ir2 = request.loadsMic[1] ? change.micIRs[1] : micIRs[1];

    const auto fadeSamples = Crossfade::lengthFor (buildRate (request.tone.sampleRate));

    if (fadeSamples != request.sizes.fadeLength)
        change.fadeCurve = Crossfade::Curve::make (fadeSamples);

    change.irSum = IRSumBuilder::build (ir1, ir2, request.mix, request.blockSize, request.ecoMode, request.tone);

    const auto n = change.irSum.getNumSamples();
    const auto numChannels = juce::jmin (change.irSum.getNumChannels(), 2);
    const auto blockSize = juce::jlimit (1, maxBlockSize, request.blockSize);
    auto ready = true;
    auto tailNeeded = n;

    if (n > 0 && numChannels > 0)
    {
        if (IRSumBuilder::isEco (request.ecoMode))
        {
            // As prepareEcoConvolvers lays them out, with larger outputs
            // made here when a piece outgrows them.
            const auto pieceLength = juce::jlimit (1, n, blockSize);

            if (pieceLength > request.sizes.convolverOutSize)
            {
                for (auto& perIR : change.convolverOut)
                    for (auto& array : perIR)
                        ready = ready && (array = RealFft::makeAlignedArray ((size_t) pieceLength)) != nullptr;

                change.convolverOutSize = ready ? pieceLength : 0;
            }

            for (int i = 0; i < numChannels && ready; ++i)
            {
                ready = change.eco[(size_t) i].prepare (change.irSum.getReadPointer (i), n, pieceLength);
                tailNeeded = juce::jmax (tailNeeded, change.eco[(size_t) i].getTailLength());
            }
        }
        else
        {
            // Laid out for the blocks the host sends, as computeIRSpectra does.
            const auto blockSizeHint = juce::jmax (blockSize, request.sizes.largestRecentBlock);

            for (int i = 0; i < numChannels && ready; ++i)
            {
                ready = change.partitioned[(size_t) i].prepare (change.irSum.getReadPointer (i), n, blockSizeHint);
                tailNeeded = juce::jmax (tailNeeded, change.partitioned[(size_t) i].getTailLength());
            }
        }

        // Room for the tail, as ensureTailRoom makes it.
        if (ready && tailNeeded > request.sizes.drainedSize)
        {
            for (auto& array : change.drained)
                ready = ready && (array = RealFft::makeAlignedArray ((size_t) tailNeeded)) != nullptr;

            change.drainedSize = ready ? tailNeeded : 0;
        }

        if (ready && tailNeeded + PartitionedConvolver::maxStep > request.sizes.tailCapacity)
            for (auto& ring : change.tail)
                ready = ready && ring.allocate (tailNeeded + PartitionedConvolver::maxStep, SampleRing::Layout::single);
    }

    change.convolversReady = ready;
    change.ringSamples = ringingLength (change.irSum);

    DiagnosticLog::write (DiagnosticLog::Entry() << "\nnew IRsum was created\t\tChannels:\t" << change.irSum.getNumChannels() << "\n");
}

void ConvolutionEngine::installChange (Change& change) noexcept
{
    const auto& request = change.request;

    for (size_t k = 0; k < 2; ++k)
        if (request.loadsMic[k])
            std::swap (micIRs[k], change.micIRs[k]);

    firstChannel.swapFadeCurve (change.fadeCurve);
    adoptIRSum (change.irSum, request.blockSize, request.ecoMode, change.convolversReady);
    installConvolvers (change);
    publishRingLength (change.ringSamples, request.tone.sampleRate);
}

void ConvolutionEngine::installConvolvers (Change& change) noexcept
{
    // computeIRSpectra's choices, with the Change's convolvers taking the
    // place of the ones it would prepare. Whatever the engine let go of
    // stays in the Change.
    const auto n = irSum.getNumSamples();
    const auto numChannels = juce::jmin (irSum.getNumChannels(), 2);
    largestRecentBlock = 0;

    const auto fade = fadeNext;
    fadeNext = false;

    if (fade)
    {
        firstChannel.fadeTo (change.partitioned[0]);
        takeTailRoom (change);
        numIRChannels = 1;
        return;
    }

    drainConvolversIntoTail();
    numIRChannels = 0;

    if (n <= 0 || numChannels == 0 || ! change.convolversReady)
        return;

    if (wrapsAround)
    {
        if (change.convolverOutSize > 0)
        {
            std::swap (convolverOut, change.convolverOut);
            convolverOutSize = change.convolverOutSize;
        }

        for (int i = 0; i < numChannels; ++i)
            ecoConvolvers[(size_t) i].swap (change.eco[(size_t) i]);
    }
    else
    {
        for (int i = 0; i < numChannels; ++i)
            withPartitioned (i, [&] (auto& convolver) { convolver.swap (change.partitioned[(size_t) i]); });
    }

    takeTailRoom (change);
    numIRChannels = numChannels;
}

void ConvolutionEngine::takeTailRoom (Change& change) noexcept
{
    if (change.drainedSize > drainedSize)
    {
        std::swap (drained, change.drained);
        drainedSize = change.drainedSize;
    }

    for (size_t c = 0; c < 2; ++c)
        if (change.tail[c].getCapacity() > overlapTail[c].getCapacity())
            overlapTail[c].growInto (change.tail[c], tailTime);
}

ConvolutionEngine::RingLength ConvolutionEngine::getIRSumRingLength() const noexcept
{
    RingLength length;
    length.samples = irSumRingSamples.load (std::memory_order_acquire);
    length.sampleRate = irSumRingRate.load (std::memory_order_relaxed);
    return length;
}

void ConvolutionEngine::useMicIR (int micNumber, const juce::AudioBuffer<float>& ir)
{
    if (micNumber == 1 || micNumber == 2)
        micIRs[(size_t) (micNumber - 1)].makeCopyOf (ir, true);
}
