#include "support/ReferenceEngine.h"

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

    /** Checks the bit patterns rather than calling std::isfinite, so that the
        test holds whatever floating-point flags the code is built with. */
    bool allFinite (const float* values, int numValues) noexcept
    {
        std::uint32_t largest = 0;

        for (int k = 0; k < numValues; ++k)
        {
            std::uint32_t bits;
            std::memcpy (&bits, values + k, sizeof (bits));
            largest = std::max (largest, bits & 0x7fffffffu);
        }

        return largest < 0x7f800000u;
    }

    std::int64_t nextPowerOfTwoAtLeast (std::int64_t value) noexcept
    {
        std::int64_t power = 1;

        while (power < value)
            power <<= 1;

        return power;
    }

    constexpr int minimumTransformSize = 32;
    constexpr float makeUpGain = 6.0f;
    constexpr float ecoEnergyShare = 0.75f;
    constexpr float ecoFadeStart = 0.75f;
}

//==============================================================================
ReferenceEngine::ReferenceEngine() = default;
ReferenceEngine::~ReferenceEngine() = default;

void ReferenceEngine::setMicIRForTesting (int slot, juce::AudioBuffer<float> ir)
{
    if (slot == 0 || slot == 1)
        micIRs[(size_t) slot] = std::move (ir);
}

//==============================================================================
bool ReferenceEngine::prepareWorkArrays (int size)
{
    if (workSize == size)
        return true;

    workSize = 0;

    for (auto* array : { &timeBuffer, &product, &inverseOutput,
                         &inputSpectra[0], &inputSpectra[1], &accumulator[0], &accumulator[1] })
    {
        array->reset (RealFft::allocateAligned ((size_t) size));

        if (*array == nullptr)
            return false;
    }

    workSize = size;
    return true;
}

bool ReferenceEngine::convolve (juce::AudioBuffer<float>& block, int numInputChannels, int numOutputChannels)
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    const auto n = irSum.getNumSamples();

    if (n <= 0 || irSum.getNumChannels() == 0)
    {
        block.clear();
        return true;
    }

    const auto numIn  = juce::jlimit (0, numChannels, numInputChannels);
    const auto numOut = juce::jlimit (0, numChannels, numOutputChannels);

    if (n != fftSize)
    {
        fftSetup.reset (RealFft::createSetup (n));
        fftSize = fftSetup != nullptr ? n : 0;
    }

    if (fftSetup == nullptr || ! prepareWorkArrays (n))
    {
        block.clear();
        return true;
    }

    // Only two output channels are ever routed; a third would only ever hold
    // zeros, so the tail never has more than two.
    const auto numTailChannels = juce::jmin (numOut, 2);

    if (overlapTail.getNumChannels() != numTailChannels || overlapTail.getNumSamples() != n)
        overlapTail.setSize (numTailChannels, n, true, true, true);

    const auto numIRChannels = irSpectraSize == n ? (int) irSpectra.size() : 0;

    // Pieces of at most the block size the IR sum was sized for keep the
    // convolution linear (no wrap-around) and within the time buffer.
    const auto maxPiece = juce::jlimit (1, n, irSumBlockSize > 0 ? irSumBlockSize : n);

    for (int start = 0; start < numSamples; start += maxPiece)
    {
        if (! convolvePiece (block, start, juce::jmin (maxPiece, numSamples - start), numIn, numIRChannels, numOut))
        {
            block.clear();
            overlapTail.clear();
            return false;
        }
    }

    for (int c = numTailChannels; c < numChannels; ++c)
        block.clear (c, 0, numSamples);

    return true;
}

bool ReferenceEngine::convolvePiece (juce::AudioBuffer<float>& block, int start, int length,
                                       int numIn, int numIRChannels, int numOut)
{
    const auto n = workSize;
    const auto& setup = *fftSetup;
    const auto routed = isRoutedCount (numIn) && isRoutedCount (numIRChannels) && isRoutedCount (numOut);

    if (routed)
    {
        // Every input of this piece is read before any output of it is written,
        // since the block is both.
        for (int j = 0; j < numIn; ++j)
        {
            juce::FloatVectorOperations::copy (timeBuffer.get(), block.getReadPointer (j, start), length);
            juce::FloatVectorOperations::clear (timeBuffer.get() + length, n - length);
            RealFft::transform (setup, timeBuffer.get(), inputSpectra[(size_t) j].get(), RealFft::Direction::forward);
        }

        for (int c = 0; c < numOut; ++c)
            juce::FloatVectorOperations::clear (accumulator[(size_t) c].get(), n);

        const auto scale = 1.0f / (float) n;

        for (int i = 0; i < numIRChannels; ++i)
        {
            for (int j = 0; j < numIn; ++j)
            {
                juce::FloatVectorOperations::clear (product.get(), n);
                RealFft::multiplyAccumulate (setup, inputSpectra[(size_t) j].get(), irSpectra[(size_t) i].get(), product.get(), scale);
                RealFft::backwardConsumingInput (setup, product.get(), inverseOutput.get());

                const auto mask = destinationMask (numIn, numIRChannels, numOut, i, j);

                for (int c = 0; c < numOut; ++c)
                    if ((mask & (1 << c)) != 0)
                        juce::FloatVectorOperations::add (accumulator[(size_t) c].get(), inverseOutput.get(), n);
            }
        }
    }

    for (int c = 0; c < overlapTail.getNumChannels(); ++c)
    {
        auto* out = block.getWritePointer (c, start);
        auto* tail = overlapTail.getWritePointer (c);

        if (routed)
            juce::FloatVectorOperations::add (out, accumulator[(size_t) c].get(), tail, length);
        else
            juce::FloatVectorOperations::copy (out, tail, length);

        std::memmove (tail, tail + length, sizeof (float) * (size_t) (n - length));
        juce::FloatVectorOperations::clear (tail + n - length, length);

        if (routed)
            juce::FloatVectorOperations::add (tail, accumulator[(size_t) c].get() + length, n - length);

        if (! allFinite (out, length) || ! allFinite (tail, n - length))
            return false;
    }

    return true;
}

void ReferenceEngine::computeIRSpectra (const juce::AudioBuffer<float>& irSumCopy)
{
    const auto n = irSumCopy.getNumSamples();

    irSpectra.clear();
    irSpectraSize = 0;

    RealFft::SetupPtr setup (RealFft::createSetup (n));
    auto work = RealFft::makeAlignedArray ((size_t) juce::jmax (n, 0));

    if (setup == nullptr || work == nullptr)
        return;

    for (int i = 0; i < irSumCopy.getNumChannels(); ++i)
    {
        auto spectrum = RealFft::makeAlignedArray ((size_t) n);

        if (spectrum == nullptr)
        {
            irSpectra.clear();
            return;
        }

        juce::FloatVectorOperations::copy (work.get(), irSumCopy.getReadPointer (i), n);
        RealFft::transform (*setup, work.get(), spectrum.get(), RealFft::Direction::forward);
        irSpectra.push_back (std::move (spectrum));
    }

    irSpectraSize = n;
}

//==============================================================================
void ReferenceEngine::createIRSum (float mic1Active, float mic2Active, float solo1, float solo2,
                                     float balance, int blockSize, float ecoMode)
{
    const auto oldLength = irSum.getNumSamples();

    mixMicIRs (mic1Active, mic2Active, solo1, solo2, balance);
    fitIRSumLength (oldLength, blockSize, ecoMode);
    irSumBlockSize = juce::jlimit (1, maxBlockSize, blockSize);
    computeIRSpectra (irSum);

    // Sized here, while the request is served, so that the blocks after it
    // allocate nothing.
    prepareWorkArrays (irSum.getNumSamples());
}

void ReferenceEngine::mixMicIRs (float mic1Active, float mic2Active, float solo1, float solo2, float balance)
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
            length = juce::jmax (length, micIRs[(size_t) m].getNumSamples());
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

void ReferenceEngine::fitIRSumLength (int oldLength, int blockSize, float ecoMode)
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

    if (eco)
    {
        const auto fadeStart = (int) ((float) n * ecoFadeStart);
        irSum.applyGainRamp (0, fadeStart, n - fadeStart, 1.0f, 0.0f);
    }

    irSum.applyGain (makeUpGain);

    if (n < oldLength)
        overlapTail.clear();
}
