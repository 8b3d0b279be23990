/*
 * Convolves each piece of input by multiplying spectra and overlap-adding the results. prepare
 * sizes the buffers and stores the IR's spectrum. process then sends each piece through time,
 * spectra and product, and back into time, whose first samples become output while the rest goes
 * into the held rings. The rings are addressed by now, the running sample position that process
 * advances and reset returns to zero, so process and takeTail agree on which held samples come
 * next.
 */
#include "engine/WrappingConvolver.h"

#include "engine/FftPlan.h"
#include "engine/SampleChecks.h"
#include "engine/SimdKernels.h"

#include <algorithm>
#include <cstring>

bool WrappingConvolver::allocate (int n)
{
    if (workSize == n)
        return true;

    // Stays zero until every buffer exists, so a failure partway makes the next call allocate
    // again instead of trusting a partial set.
    workSize = 0;
    const auto stride = (size_t) FftPlan::spectrumFloats (n);
    time.reset (RealFft::allocateAligned ((size_t) n));
    product.reset (RealFft::allocateAligned (stride));
    irSpectrum.reset (RealFft::allocateAligned (stride));
    bool allocated = time != nullptr && product != nullptr && irSpectrum != nullptr;

    for (int c = 0; c < maxChannels; ++c)
    {
        spectra[c].reset (RealFft::allocateAligned (stride));
        allocated = allocated && spectra[c] != nullptr && held[c].allocate (n, SampleRing::Layout::single);

        if (spectra[c] != nullptr)
            std::fill_n (spectra[c].get(), stride, 0.0f);   // the padding stays zero
    }

    if (allocated)
        workSize = n;

    return allocated;
}

bool WrappingConvolver::prepare (const float* ir, int irLength, int newPieceLength)
{
    prepared = false;
    plan = FftPlan::forSize (irLength);

    if (plan == nullptr || ! allocate (irLength))
        return false;

    size = irLength;
    // At least 1, or the loop in process would never advance; at most N, or a piece would overrun
    // time.
    pieceLength = juce::jlimit (1, size, newPieceLength);

    const auto stride = FftPlan::spectrumFloats (size);
    std::fill_n (irSpectrum.get(), stride, 0.0f);
    // Scaling the IR once here spares process a scaling pass after each backward transform.
    juce::FloatVectorOperations::multiply (time.get(), ir, 1.0f / (float) size, size);
    plan->forward (time.get(), irSpectrum.get());

    prepared = true;
    reset();
    return true;
}

bool WrappingConvolver::process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    // Without a prepared IR the output is silence and still counts as success; false is kept for
    // results that are not finite.
    if (! prepared)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill_n (output[c], numSamples, 0.0f);

        return true;
    }

    const auto n = size;
    const auto stride = FftPlan::spectrumFloats (n);

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const auto length = juce::jmin (pieceLength, numSamples - start);

        // Every input of the piece is read before any output of it is written.
        for (int c = 0; c < numChannels; ++c)
        {
            std::memcpy (time.get(), input[c] + start, sizeof (float) * (size_t) length);
            std::fill (time.get() + length, time.get() + n, 0.0f);
            plan->forward (time.get(), spectra[c].get());
        }

        for (int c = 0; c < numChannels; ++c)
        {
            // multiplyAdd accumulates, so the previous channel's product must be cleared first.
            std::fill_n (product.get(), stride, 0.0f);
            SimdKernels::multiplyAdd (product.get(), spectra[c].get(), irSpectrum.get(), stride);
            plan->backward (product.get(), time.get());

            // All N samples are checked, not just the piece's own, because the remainder enters
            // the ring and would reach later output.
            if (! SampleChecks::allFinite (time.get(), n))
                return false;

            auto* out = output[c] + start;
            std::memcpy (out, time.get(), sizeof (float) * (size_t) length);
            held[c].take (now, out, length);
            // With N = 1024 and a piece of 256, the other 768 samples go to positions now + 256 to
            // now + 1023.
            held[c].add (now + length, time.get() + length, n - length);
        }

        // Advanced only after the last channel, so the channels share the same ring positions.
        now += length;
    }

    return true;
}

void WrappingConvolver::swap (WrappingConvolver& other) noexcept
{
    std::swap (plan, other.plan);
    std::swap (size, other.size);
    std::swap (pieceLength, other.pieceLength);
    std::swap (workSize, other.workSize);
    std::swap (prepared, other.prepared);
    std::swap (now, other.now);
    std::swap (irSpectrum, other.irSpectrum);
    std::swap (time, other.time);
    std::swap (spectra, other.spectra);
    std::swap (product, other.product);
    std::swap (held, other.held);
}

void WrappingConvolver::reset() noexcept
{
    for (auto& ring : held)
        ring.clear();

    now = 0;
}

void WrappingConvolver::takeTail (float* const* dest, int numChannels) noexcept
{
    // When unprepared, dest is left untouched.
    if (prepared)
        for (int c = 0; c < numChannels; ++c)
            held[c].take (now, dest[c], size);

    reset();
}
