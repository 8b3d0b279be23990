#include "engine/ConvolutionEngine.h"

#include "engine/DiagnosticLog.h"
#include "engine/SimdKernels.h"
#include "engine/FftPlan.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    /** Where the product of input channel j and IR channel i goes, for one,
        two, one or two input, IR and output channels. */
    enum class Route { channel0, bothChannels, irChannel, inputChannel, crossed };

    //                                         [numIn - 1][numIRChannels - 1][numOut - 1]
    constexpr Route routingTable[2][2][2] =
    {
        { { Route::channel0, Route::bothChannels }, { Route::channel0, Route::irChannel } },
        { { Route::channel0, Route::inputChannel }, { Route::channel0, Route::crossed   } }
    };

    bool isRoutedCount (int count) noexcept   { return count == 1 || count == 2; }

    /** Bit c set: the product is added into accumulator channel c. */
    int destinationMask (int numIn, int numIRChannels, int numOut, int irChannel, int inputChannel) noexcept
    {
        switch (routingTable[numIn - 1][numIRChannels - 1][numOut - 1])
        {
            case Route::channel0:      return 1;
            case Route::bothChannels:  return 3;
            case Route::irChannel:     return 1 << irChannel;
            case Route::inputChannel:  return 1 << inputChannel;
            case Route::crossed:       return 1 << ((irChannel + inputChannel) % 2);
        }

        return 0;
    }

    /** Whether every magnitude is below the one whose bit pattern is given.
        Checks the bit patterns rather than calling std::isfinite, so that the
        test holds whatever floating-point flags the code is built with. */
    bool allBelow (const float* values, int numValues, std::uint32_t limitBits) noexcept
    {
        std::uint32_t largest = 0;

        for (int k = 0; k < numValues; ++k)
        {
            std::uint32_t bits;
            std::memcpy (&bits, values + k, sizeof (bits));
            largest = std::max (largest, bits & 0x7fffffffu);
        }

        return largest < limitBits;
    }

    bool allFinite (const float* values, int numValues) noexcept
    {
        return allBelow (values, numValues, 0x7f800000u);   // the infinities and NaNs lie above
    }

    /** An input sample beyond 1e30 is a fault like a NaN: no audio comes near
        it, and the convolution of it could overflow in the transforms, where
        it would surface only blocks later. (1e30f is 0x7149f2ca.) */
    bool allUsable (const float* values, int numValues) noexcept
    {
        return allBelow (values, numValues, 0x7149f2cbu);
    }

    std::int64_t nextPowerOfTwoAtLeast (std::int64_t value) noexcept
    {
        std::int64_t power = 1;

        while (power < value)
            power <<= 1;

        return power;
    }

    constexpr int minimumTransformSize = 32;

    /** Floats of a spectrum of an n-point transform (n/2 + 1 complex bins),
        padded for the vector kernels. */
    int spectrumFloats (int n) noexcept
    {
        return (2 * (n / 2 + 1) + 15) & ~15;
    }
    constexpr float makeUpGain = 6.0f;
    constexpr float ecoEnergyShare = 0.75f;
    constexpr float ecoFadeStart = 0.75f;
}

//==============================================================================
ConvolutionEngine::ConvolutionEngine()
{
    constexpr auto step = (size_t) PartitionedConvolver::maxStep;

    for (auto& perIR : convolverOut)
        for (auto& array : perIR)
            array.reset (RealFft::allocateAligned (step));

    summedInput.reset (RealFft::allocateAligned (step));

    for (auto& perIR : fadingOut)
        for (auto& array : perIR)
            array.reset (RealFft::allocateAligned (step));

    // Room for the input a new IR sum is primed with (20 ms at up to 768 kHz).
    for (auto& ring : inputHistory)
        ring.allocate (16384, SampleRing::Layout::doubled);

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

    Routing newRouting;
    const auto numIn  = juce::jlimit (0, numChannels, numInputChannels);
    const auto numOut = juce::jlimit (0, numChannels, numOutputChannels);

    // Only two output channels are ever routed; a third would only ever hold
    // zeros, so the tail never has more than two.
    newRouting.numTail = juce::jmin (numOut, 2);

    if (isRoutedCount (numIn) && isRoutedCount (numIRChannels) && isRoutedCount (numOut))
    {
        newRouting.numIn = numIn;
        newRouting.numOut = numOut;
    }

    if (newRouting != routing)
        changeRouting (newRouting);

    auto fail = [&]
    {
        block.clear();
        clearTail();
        return false;
    };

    for (int j = 0; j < routing.numIn; ++j)
        if (! allUsable (block.getReadPointer (j), numSamples))
            return fail();

    if (routing.numIn == 0)
    {
        for (int c = 0; c < routing.numTail; ++c)
            block.clear (c, 0, numSamples);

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
        if (! allFinite (block.getReadPointer (c), numSamples))
            return fail();

    return true;
}

void ConvolutionEngine::convolvePartitioned (juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    // With one output, every product goes to it: the inputs are summed first.
    const auto numConvolved = routing.numOut == 1 ? 1 : routing.numIn;

    for (int start = 0; start < numSamples; start += PartitionedConvolver::maxStep)
    {
        const auto length = juce::jmin (PartitionedConvolver::maxStep, numSamples - start);
        const float* in[2] = { block.getReadPointer (0, start), routing.numIn > 1 ? block.getReadPointer (1, start) : nullptr };

        if (routing.numOut == 1 && routing.numIn == 2)
        {
            juce::FloatVectorOperations::add (summedInput.get(), in[0], in[1], length);
            in[0] = summedInput.get();
        }

        for (int j = 0; j < numConvolved; ++j)
            inputHistory[j].write (tailTime, in[j], length);

        for (int i = 0; i < numIRChannels; ++i)
        {
            float* out[2] = { convolverOut[i][0].get(), convolverOut[i][1].get() };
            convolver (i).process (in, out, numConvolved, length);

            if (fadeLength > 0)
            {
                float* fading[2] = { fadingOut[i][0].get(), fadingOut[i][1].get() };
                fadingConvolver (i).process (in, fading, numConvolved, length);
            }
        }

        if (fadeLength > 0)
            mixFade (numConvolved, length);

        // Every input is read; the outputs can be written.
        for (int c = 0; c < routing.numTail; ++c)
            block.clear (c, start, length);

        for (int i = 0; i < numIRChannels; ++i)
        {
            for (int j = 0; j < numConvolved; ++j)
            {
                const auto mask = routing.numOut == 1 ? 1 : destinationMask (routing.numIn, numIRChannels, routing.numOut, i, j);

                for (int c = 0; c < routing.numTail; ++c)
                    if ((mask & (1 << c)) != 0)
                        juce::FloatVectorOperations::add (block.getWritePointer (c, start), convolverOut[i][j].get(), length);
            }
        }

        for (int c = 0; c < routing.numTail; ++c)
            overlapTail[c].take (tailTime, block.getWritePointer (c, start), length);

        tailTime += length;
    }
}

bool ConvolutionEngine::convolveWrapping (juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    const auto n = fftSize;
    const auto stride = spectrumFloats (n);

    // Pieces of at most the block size the IR sum was sized for: each wraps
    // around exactly as a block of that size would.
    const auto maxPiece = juce::jlimit (1, n, irSumBlockSize > 0 ? irSumBlockSize : n);

    recordInput (block, numSamples);

    for (int start = 0; start < numSamples; start += maxPiece)
    {
        const auto length = juce::jmin (maxPiece, numSamples - start);

        for (int j = 0; j < routing.numIn; ++j)
        {
            std::memcpy (ecoTime.get(), block.getReadPointer (j, start), sizeof (float) * (size_t) length);
            std::fill (ecoTime.get() + length, ecoTime.get() + n, 0.0f);
            fftSetup->forward (ecoTime.get(), ecoSpectra[j].get());
        }

        for (int c = 0; c < routing.numOut; ++c)
            std::fill_n (ecoAccumulator[c].get(), n, 0.0f);

        for (int i = 0; i < numIRChannels; ++i)
        {
            for (int j = 0; j < routing.numIn; ++j)
            {
                std::fill_n (ecoProduct.get(), stride, 0.0f);
                SimdKernels::multiplyAdd (ecoProduct.get(), ecoSpectra[j].get(), irSpectra[(size_t) i].get(), stride);
                fftSetup->backward (ecoProduct.get(), ecoTime.get());

                const auto mask = destinationMask (routing.numIn, numIRChannels, routing.numOut, i, j);

                for (int c = 0; c < routing.numOut; ++c)
                    if ((mask & (1 << c)) != 0)
                        juce::FloatVectorOperations::add (ecoAccumulator[c].get(), ecoTime.get(), n);
            }
        }

        for (int c = 0; c < routing.numTail; ++c)
        {
            auto* out = block.getWritePointer (c, start);
            const auto* accumulator = ecoAccumulator[c].get();

            if (! allFinite (accumulator, n))
                return false;

            std::memcpy (out, accumulator, sizeof (float) * (size_t) length);
            overlapTail[c].take (tailTime, out, length);
            overlapTail[c].add (tailTime + length, accumulator + length, n - length);
        }

        tailTime += length;
    }

    return true;
}

//==============================================================================
void ConvolutionEngine::recordInput (const juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    // What a partitioned convolver would be given: the inputs summed for one
    // output. Kept in eco mode too, so that the first crossfade after it is
    // primed with the input that really played.
    const auto numConvolved = routing.numOut == 1 ? 1 : routing.numIn;

    for (int start = 0; start < numSamples; start += PartitionedConvolver::maxStep)
    {
        const auto length = juce::jmin (PartitionedConvolver::maxStep, numSamples - start);
        const auto time = tailTime + start;

        if (routing.numOut == 1 && routing.numIn == 2)
        {
            juce::FloatVectorOperations::add (summedInput.get(), block.getReadPointer (0, start), block.getReadPointer (1, start), length);
            inputHistory[0].write (time, summedInput.get(), length);
            continue;
        }

        for (int j = 0; j < numConvolved; ++j)
            inputHistory[j].write (time, block.getReadPointer (j, start), length);
    }
}

void ConvolutionEngine::mixFade (int numConvolved, int length) noexcept
{
    // Equal gain (the two gains add up to 1): the two outputs come from the
    // same input through similar IRs, so they add up as correlated signals
    // do. A raised cosine has no corner at either end, where a linear ramp's
    // corners would be heard as clicks above 3 kHz.
    for (int i = 0; i < numIRChannels; ++i)
    {
        for (int j = 0; j < numConvolved; ++j)
        {
            auto* out = convolverOut[i][j].get();
            const auto* old = fadingOut[i][j].get();

            const auto* curve = fadeCurve.get() + fadePosition;
            const auto faded = juce::jmin (length, fadeLength - fadePosition);

            for (int n = 0; n < faded; ++n)
                out[n] = old[n] + curve[n] * (out[n] - old[n]);
        }
    }

    fadePosition += length;

    if (fadePosition >= fadeLength)
        stopFade();
}

void ConvolutionEngine::stopFade() noexcept
{
    for (int i = 0; i < 2; ++i)
        fadingConvolver (i).reset();

    fadePosition = fadeLength = 0;
}

bool ConvolutionEngine::canFadeTo (float ecoMode) const noexcept
{
    return changeFade && fadeFromHere && ecoMode != 1.0f && ! wrapsAround && numIRChannels == 1
        && routing.numIn > 0 && tailTime > 0 && convolverSets[(size_t) activeSet][0].isPrepared();
}

void ConvolutionEngine::primeFromHistory (int numConvolved) noexcept
{
    // The last input, faded in over its first half so that the new IR sum
    // starts from no abrupt edge, then played through the new convolver; its
    // output is not heard.
    const auto length = (int) juce::jmin ((std::int64_t) primeLengthForRate, tailTime,
                                          (std::int64_t) inputHistory[0].getCapacity());
    const auto rise = juce::jmax (1, length / 2);
    const auto start = tailTime - length;

    for (int done = 0; done < length; done += PartitionedConvolver::maxStep)
    {
        const auto step = juce::jmin (PartitionedConvolver::maxStep, length - done);
        float* in[2] = { fadingOut[0][0].get(), fadingOut[0][1].get() };
        float* out[2] = { fadingOut[1][0].get(), fadingOut[1][1].get() };

        for (int j = 0; j < numConvolved; ++j)
        {
            std::memcpy (in[j], inputHistory[j].from (start + done), sizeof (float) * (size_t) step);

            for (int n = 0; n < step && done + n < rise; ++n)
                in[j][n] *= 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) (done + n) / (float) rise);
        }

        convolver (0).process (in, out, numConvolved, step);
    }
}

void ConvolutionEngine::changeRouting (Routing newRouting) noexcept
{
    if (fadeLength > 0)
        stopFade();

    // The input kept for priming was another channel layout's.
    for (auto& ring : inputHistory)
        ring.clear();

    drainConvolversIntoTail();

    // Channels the tail no longer has come back silent.
    for (int c = newRouting.numTail; c < 2; ++c)
        overlapTail[c].clear();

    routing = newRouting;
}

void ConvolutionEngine::drainConvolversIntoTail() noexcept
{
    if (routing.numIn == 0 || wrapsAround)
        return;

    const auto numConvolved = routing.numOut == 1 ? 1 : routing.numIn;

    for (int i = 0; i < numIRChannels; ++i)
    {
        auto& active = convolver (i);
        const auto length = active.getTailLength();

        if (! active.isPrepared() || length > drainedSize)
            continue;

        for (int j = 0; j < numConvolved; ++j)
            std::fill_n (drained[j].get(), length, 0.0f);

        float* dest[2] = { drained[0].get(), drained[1].get() };
        active.takeTail (dest, numConvolved);

        for (int j = 0; j < numConvolved; ++j)
        {
            const auto mask = routing.numOut == 1 ? 1 : destinationMask (routing.numIn, numIRChannels, routing.numOut, i, j);

            for (int c = 0; c < routing.numTail; ++c)
                if ((mask & (1 << c)) != 0)
                    overlapTail[c].add (tailTime, drained[j].get(), length);
        }
    }
}

void ConvolutionEngine::clearTail() noexcept
{
    for (auto& set : convolverSets)
        for (auto& c : set)
            c.reset();

    fadePosition = fadeLength = 0;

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
        return { fftSize };

    return convolverSets[(size_t) activeSet][0].getPartitionSizes();
}

void ConvolutionEngine::computeIRSpectra (const juce::AudioBuffer<float>& irSumCopy)
{
    const auto n = irSumCopy.getNumSamples();
    const auto numChannels = juce::jmin (irSumCopy.getNumChannels(), 2);

    // A new IR sum of the old one's layout (another microphone, a new mix)
    // takes over in place, while the convolver plays out what earlier blocks
    // still add with the old one.
    const auto numConvolved = routing.numIn == 0 ? 0 : (routing.numOut == 1 ? 1 : routing.numIn);

    // The convolver is laid out for the blocks the host sends: a rebuild
    // served in an odd short block does not make the long ones after it dear.
    const auto blockSizeHint = juce::jmax (irSumBlockSize, largestRecentBlock);
    largestRecentBlock = 0;

    // A crossfade: the set in use goes on with the old IR sum and fades out;
    // the other takes the new one, is primed with the last input and fades in.
    const auto fade = fadeRequested && ! wrapsAround && n > 0 && numChannels == 1 && numConvolved > 0
                       && fadeCurve != nullptr;
    fadeRequested = false;

    if (fade)
    {
        activeSet = 1 - activeSet;

        if (convolver (0).prepare (irSumCopy.getReadPointer (0), n, blockSizeHint)
             && ensureTailRoom (n, 1))
        {
            primeFromHistory (numConvolved);
            fadePosition = 0;
            fadeLength = juce::jmax (1, fadeLengthForRate);
            numIRChannels = 1;
            return;
        }

        // Out of memory: no fade, the old set takes the IR sum as below.
        activeSet = 1 - activeSet;
    }

    if (! wrapsAround && n > 0 && numChannels == 1 && numIRChannels == 1
         && convolver (0).replaceIR (irSumCopy.getReadPointer (0), n, numConvolved, blockSizeHint))
        return;

    // Otherwise that moves to the tail first.
    drainConvolversIntoTail();
    numIRChannels = 0;

    if (n <= 0 || numChannels == 0)
        return;

    auto tailNeeded = n;

    if (wrapsAround)
    {
        if (! prepareEcoSpectra (irSumCopy, numChannels))
            return;
    }
    else
    {
        for (int i = 0; i < numChannels; ++i)
            if (! convolver (i).prepare (irSumCopy.getReadPointer (i), n, blockSizeHint))
                return;

        // The other set is laid out now too (when a start or a new layout
        // costs a rebuild anyway), so that the crossfade of the next change,
        // usually of the same layout, allocates nothing there.
        if (changeFade && numChannels == 1)
        {
            fadingConvolver (0).prepare (irSumCopy.getReadPointer (0), n, blockSizeHint);
            fadingConvolver (0).reset();
        }
    }

    if (! ensureTailRoom (tailNeeded, wrapsAround ? 0 : numChannels))
        return;

    numIRChannels = numChannels;
}

bool ConvolutionEngine::ensureTailRoom (int irLength, int numPartitioned)
{
    // The drain arrays hold the longest tail any convolver of either set can
    // give, so that draining never allocates.
    auto tailNeeded = irLength;

    for (int i = 0; i < numPartitioned; ++i)
        tailNeeded = juce::jmax (tailNeeded, convolver (i).getTailLength());

    if (numPartitioned > 0 && tailNeeded > drainedSize)
    {
        for (auto& array : drained)
            array.reset (RealFft::allocateAligned ((size_t) tailNeeded));

        drainedSize = drained[0] != nullptr && drained[1] != nullptr ? tailNeeded : 0;
    }

    return reserveTail (tailNeeded + PartitionedConvolver::maxStep);
}

bool ConvolutionEngine::prepareEcoSpectra (const juce::AudioBuffer<float>& irSumCopy, int numChannels)
{
    const auto n = irSumCopy.getNumSamples();
    fftSetup = FftPlan::forSize (n);
    fftSize = fftSetup != nullptr ? n : 0;
    irSpectra.clear();

    if (fftSetup == nullptr)
        return false;

    const auto stride = spectrumFloats (n);

    if (ecoWorkSize != n)
    {
        ecoWorkSize = 0;
        ecoTime.reset (RealFft::allocateAligned ((size_t) n));
        ecoProduct.reset (RealFft::allocateAligned ((size_t) stride));
        bool allocated = ecoTime != nullptr && ecoProduct != nullptr;

        for (int c = 0; c < 2; ++c)
        {
            ecoAccumulator[c].reset (RealFft::allocateAligned ((size_t) n));
            ecoSpectra[c].reset (RealFft::allocateAligned ((size_t) stride));
            allocated = allocated && ecoAccumulator[c] != nullptr && ecoSpectra[c] != nullptr;

            if (ecoSpectra[c] != nullptr)
                std::fill_n (ecoSpectra[c].get(), stride, 0.0f);   // the padding stays zero
        }

        if (! allocated)
            return false;

        ecoWorkSize = n;
    }

    const auto scale = 1.0f / (float) n;

    for (int i = 0; i < numChannels; ++i)
    {
        auto spectrum = RealFft::makeAlignedArray ((size_t) stride);

        if (spectrum == nullptr)
        {
            irSpectra.clear();
            return false;
        }

        std::fill_n (spectrum.get(), stride, 0.0f);
        juce::FloatVectorOperations::multiply (ecoTime.get(), irSumCopy.getReadPointer (i), scale, n);
        fftSetup->forward (ecoTime.get(), spectrum.get());
        irSpectra.push_back (std::move (spectrum));
    }

    return true;
}

//==============================================================================
void ConvolutionEngine::createIRSum (float mic1Active, float mic2Active, float solo1, float solo2,
                                     float balance, int blockSize, float ecoMode,
                                     const IRSumTone::Settings& tone)
{
    const auto oldLength = irSum.getNumSamples();

    const auto rate = tone.sampleRate > 0.0 && std::isfinite (tone.sampleRate) ? tone.sampleRate : 48000.0;
    const auto fadeSamples = juce::roundToInt (0.02 * juce::jlimit (1000.0, 1.0e6, rate));

    // The fade's gains, sample by sample: 0.5 - 0.5 cos (pi (k + 1) / L).
    if (fadeSamples != fadeLengthForRate || fadeCurve == nullptr)
    {
        fadeCurve.reset (RealFft::allocateAligned ((size_t) fadeSamples));

        for (int k = 0; fadeCurve != nullptr && k < fadeSamples; ++k)
            fadeCurve[(size_t) k] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (k + 1) / fadeSamples));

        fadeLengthForRate = fadeSamples;
    }

    primeLengthForRate = juce::roundToInt (0.02 * juce::jlimit (1000.0, 1.0e6, rate));
    // A build while a fade still runs (the processor waits for its end; a
    // direct caller may not) ends that fade: the new one starts from the
    // IR sum that was fading in.
    if (fadeLength > 0)
        stopFade();

    fadeRequested = canFadeTo (ecoMode);
    fadeFromHere = true;

    mixMicIRs (mic1Active, mic2Active, solo1, solo2, balance, tone);
    IRSumTone::applyCuts (irSum, tone);
    fitIRSumLength (oldLength, blockSize, ecoMode, (float) IRSumTone::levelToGain (tone.outputLevelDb));
    irSumBlockSize = juce::jlimit (1, maxBlockSize, blockSize);
    computeIRSpectra (irSum);

    DiagnosticLog::write (DiagnosticLog::Entry() << "\nnew IRsum was created\t\tChannels:\t" << irSum.getNumChannels() << "\n");
}

void ConvolutionEngine::mixMicIRs (float mic1Active, float mic2Active, float solo1, float solo2, float balance,
                                   const IRSumTone::Settings& tone)
{
    // A microphone counts only when its flag is exactly 1: then its IR is both
    // taken and added, never one without the other.
    const bool active[2] = { mic1Active == 1.0f, mic2Active == 1.0f };
    juce::AudioBuffer<float> working[2];
    int length = 0;

    for (int m = 0; m < 2; ++m)
    {
        if (active[m])
        {
            working[m] = micIRs[(size_t) m];

            // Microphone 2 is aligned against microphone 1 before the mix:
            // its delay lengthens its IR, and so the IR sum.
            if (m == 1 && working[m].getNumChannels() > 0)
            {
                working[m].setSize (1, working[m].getNumSamples(), true, true, true);

                if (IRSumTone::mic2Inverted (tone))
                    working[m].applyGain (-1.0f);

                IRSumTone::delay (working[m], IRSumTone::mic2DelaySamples (tone));
            }

            length = juce::jmax (length, working[m].getNumSamples());
        }
    }

    for (int m = 0; m < 2; ++m)
    {
        if (active[m])
            working[m].setSize (1, length, true, true, true);
        else
            working[m].clear();
    }

    if (active[0] && solo1 != 0.0f)
        working[1].clear();
    else if (active[1] && solo2 != 0.0f)
        working[0].clear();

    // A NaN or infinite balance would make the whole IR sum non-finite and
    // silence every block; it is read as the centre or the nearest end.
    if (std::isnan (balance))
        balance = 0.0f;
    else if (std::isinf (balance))
        balance = balance > 0.0f ? 1.0f : -1.0f;

    working[0].applyGain (std::abs ((balance - 1.0f) * 0.5f));
    working[1].applyGain (std::abs ((balance + 1.0f) * 0.5f));

    irSum.setSize (1, length);
    irSum.clear();

    for (int m = 0; m < 2; ++m)
        if (active[m] && length > 0 && ! working[m].hasBeenCleared())
            irSum.addFrom (0, 0, working[m], 0, 0, length);
}

void ConvolutionEngine::fitIRSumLength (int oldLength, int blockSize, float ecoMode, float levelGain)
{
    const auto irLength = irSum.getNumSamples();
    const auto b = (std::int64_t) juce::jlimit (1, maxBlockSize, blockSize);
    const auto linearLength = b + irLength - 1;
    const auto fullSize = nextPowerOfTwoAtLeast (linearLength);
    const auto eco = ecoMode == 1.0f;

    auto size = fullSize;

    if (eco && irLength >= 1)
    {
        const auto* ir = irSum.getReadPointer (0);

        auto absoluteSum = [ir] (std::int64_t count)
        {
            auto sum = 0.0f;

            for (std::int64_t s = 0; s < count; ++s)
                sum += std::abs (ir[s]);

            return sum;
        };

        const auto threshold = ecoEnergyShare * absoluteSum (irLength);

        // The largest 2^e whose linear part holds at most the threshold; the
        // IR sum is then given twice that.
        for (auto power = fullSize / 2; power >= 2; power /= 2)
        {
            const auto linearPart = power - b + 1;
            const auto partial = absoluteSum (juce::jlimit ((std::int64_t) 0, (std::int64_t) irLength, linearPart));

            if (partial <= threshold || linearPart < 0)
            {
                size = power * 2;
                break;
            }
        }
    }

    // With no microphone the IR sum is empty, yet a block must still fit.
    if (irLength == 0)
        size = nextPowerOfTwoAtLeast (b);

    const auto n = (int) juce::jlimit ((std::int64_t) minimumTransformSize, (std::int64_t) maxIRSumLength, size);

    irSum.setSize (1, n, true, true, true);

    // A full-length IR sum never wraps around; an eco one is convolved block
    // by block so that it does, as it always has, with the tail holding all
    // that earlier blocks still add: what the convolver holds moves there.
    if (eco)
        drainConvolversIntoTail();

    wrapsAround = eco;

    if (eco)
    {
        const auto fadeStart = (int) ((float) n * ecoFadeStart);
        irSum.applyGainRamp (0, fadeStart, n - fadeStart, 1.0f, 0.0f);
    }

    // The output level rides on the make-up gain: one rounding, and at 0 dB
    // the IR sum is what it always was.
    irSum.applyGain (levelGain == 1.0f ? makeUpGain : (float) ((double) makeUpGain * (double) levelGain));

    // A crossfade plays the old IR sum out over the fade instead.
    if (n < oldLength && ! fadeRequested)
        clearTail();
}
