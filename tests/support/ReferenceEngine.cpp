/*
 * Convolves audio blocks with an IR sum by overlap-add in the frequency domain. setIRSum stores
 * the sum with its block size and spectra; convolve then cuts each block into pieces and hands
 * them to convolvePiece, which adds the overlap tail to the output and leaves the rest of the
 * result there for the next piece. The tail lives across calls, so blocks must come in playing
 * order. Nothing here locks, so setIRSum and convolve must not overlap.
 */
#include "support/ReferenceEngine.h"

#include "engine/ChannelRouting.h"
#include "engine/SampleChecks.h"

#include <cstring>

//==============================================================================
ReferenceEngine::ReferenceEngine() = default;
ReferenceEngine::~ReferenceEngine() = default;

//==============================================================================
bool ReferenceEngine::prepareWorkArrays (int size)
{
    // Arrays that are kept still hold the previous piece's data, so convolvePiece clears or
    // overwrites each one before reading it.
    if (workSize == size)
        return true;

    // Stays 0 until every array is there, so a failure half-way makes the next call allocate again
    // instead of trusting a mixed set.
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

    // Silence is a finite result, so this counts as success.
    if (n <= 0 || irSum.getNumChannels() == 0)
    {
        block.clear();
        return true;
    }

    const auto numIn  = juce::jlimit (0, numChannels, numInputChannels);
    const auto numOut = juce::jlimit (0, numChannels, numOutputChannels);

    // fftSize is set only for a setup that was really made; after a refusal it is 0 and the next
    // block tries again.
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

    // Keeps the samples already in the tail and zeroes new ones, so sound still ringing goes on
    // when N grows.
    if (overlapTail.getNumChannels() != numTailChannels || overlapTail.getNumSamples() != n)
        overlapTail.setSize (numTailChannels, n, true, true, true);

    // Spectra of another length must not be read with this setup, so they count as no IR channels.
    const auto numIRChannels = irSpectraSize == n ? (int) irSpectra.size() : 0;

    // Pieces of at most the block size the IR sum was sized for keep the
    // convolution linear (no wrap-around) and within the time buffer.
    const auto maxPiece = juce::jlimit (1, n, irSumBlockSize > 0 ? irSumBlockSize : n);

    // With an IR sum built for 600 samples, a block of 1807 is convolved as 600, 600, 600 and 7.
    for (int start = 0; start < numSamples; start += maxPiece)
    {
        // The whole block is silenced, including pieces already done, and the tail is cleared so
        // that a bad value cannot reach later blocks.
        if (! convolvePiece (block, start, juce::jmin (maxPiece, numSamples - start), numIn, numIRChannels, numOut))
        {
            block.clear();
            overlapTail.clear();
            return false;
        }
    }

    // Cleared only after the last piece, because such a channel may still be an input, as the
    // second one is with two inputs and one output.
    for (int c = numTailChannels; c < numChannels; ++c)
        block.clear (c, 0, numSamples);

    return true;
}

bool ReferenceEngine::convolvePiece (juce::AudioBuffer<float>& block, int start, int length,
                                       int numIn, int numIRChannels, int numOut)
{
    const auto n = workSize;
    const auto& setup = *fftSetup;
    const auto routing = ChannelRouting::forBlock (block.getNumChannels(), numIn, numOut, numIRChannels);
    // With nothing routed there is no new signal, but the tail of earlier blocks still plays out
    // below.
    const auto routed = routing.numIn > 0;

    if (routed)
    {
        // Every input of this piece is read before any output of it is written,
        // since the block is both.
        for (int j = 0; j < numIn; ++j)
        {
            juce::FloatVectorOperations::copy (timeBuffer.get(), block.getReadPointer (j, start), length);
            // The zeros leave room for the convolution to run past the piece without wrapping
            // round to its start.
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
                // multiplyAccumulate adds to what it finds, and the backward transform of the
                // previous pair has left scratch data here.
                juce::FloatVectorOperations::clear (product.get(), n);
                RealFft::multiplyAccumulate (setup, inputSpectra[(size_t) j].get(), irSpectra[(size_t) i].get(), product.get(), scale);
                RealFft::backwardConsumingInput (setup, product.get(), inverseOutput.get());

                // Bit c sends this pair's result to output c, so a mask of 3 adds it to both
                // channels.
                const auto mask = routing.destinationMask (numIRChannels, i, j);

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

        // The samples just played leave the front of the tail, so this must follow the output
        // step. With n = 2048 and length 64, 1984 samples move down and the last 64 become zero;
        // the new result from sample 64 on is then added to those 1984. The ranges may overlap,
        // hence memmove.
        std::memmove (tail, tail + length, sizeof (float) * (size_t) (n - length));
        juce::FloatVectorOperations::clear (tail + n - length, length);

        if (routed)
            juce::FloatVectorOperations::add (tail, accumulator[(size_t) c].get() + length, n - length);

        // The tail is checked as well, since it can hold a bad value while this piece's output is
        // still finite.
        if (! SampleChecks::allFinite (out, length) || ! SampleChecks::allFinite (tail, n - length))
            return false;
    }

    return true;
}

void ReferenceEngine::computeIRSpectra (const juce::AudioBuffer<float>& irSumCopy)
{
    const auto n = irSumCopy.getNumSamples();

    irSpectra.clear();
    // Marks the spectra as unusable until all of them are done; an early return leaves it at 0.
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

        // The transform needs an aligned array, which a channel of the audio buffer need not be.
        juce::FloatVectorOperations::copy (work.get(), irSumCopy.getReadPointer (i), n);
        RealFft::transform (*setup, work.get(), spectrum.get(), RealFft::Direction::forward);
        irSpectra.push_back (std::move (spectrum));
    }

    irSpectraSize = n;
}

//==============================================================================
void ReferenceEngine::setIRSum (const juce::AudioBuffer<float>& builtIRSum, int blockSize)
{
    const auto oldLength = irSum.getNumSamples();

    irSum.makeCopyOf (builtIRSum);

    // A longer tail would hold samples beyond the new N. With an equal or greater N the old sound
    // rings on.
    if (irSum.getNumSamples() < oldLength)
        overlapTail.clear();

    // At least 1, because convolve reads 0 as no block size given and would use pieces of N.
    irSumBlockSize = juce::jlimit (1, maxBlockSize, blockSize);
    computeIRSpectra (irSum);

    // Sized here, while the request is served, so that the blocks after it
    // allocate nothing.
    prepareWorkArrays (irSum.getNumSamples());
}
