#include "engine/PartitionedConvolver.h"

#include "engine/SampleRing.h"
#include "engine/SimdKernels.h"
#include "engine/FftPlan.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
    /** The head and the first partition size; then each size is growth times
        the one before, up to largestPartition. Measured on the benchmark's
        grid (IRs of 2048 to 24000 samples): smaller first sizes pay more FFT
        overhead per sample, larger ones a longer direct head. */
    constexpr int firstPartition = 128;
    constexpr int growth = 8;
    constexpr int largestPartition = 32768;

    /** Floats per spectrum (K + 1 complex bins for partitions of K), padded
        so that the vector kernels need no remainder loop. */
    int spectrumFloats (int partitionSize) noexcept
    {
        return (2 * (partitionSize + 1) + 15) & ~15;
    }
}

/** All partitions of one size: their spectra and, per channel, the spectra
    of the output blocks they still add to. */
struct PartitionedConvolver::Level
{
    int size = 0;              // K, samples per partition
    int offset = 0;            // the IR tap where the first partition starts (at least K)
    int numParts = 0;          // P
    int stride = 0;            // floats per spectrum
    const FftPlan* fft = nullptr;                    // 2K samples
    RealFft::AlignedArray ir;                        // P spectra, scaled by 1 / 2K
    std::array<RealFft::AlignedArray, maxChannels> out;   // P output spectra; block b in slot b % P
    std::int64_t nextEnd = 0;  // when the next block of K input samples is complete
};

//==============================================================================
PartitionedConvolver::PartitionedConvolver() = default;
PartitionedConvolver::~PartitionedConvolver() = default;

std::vector<int> PartitionedConvolver::getPartitionSizes() const
{
    std::vector<int> sizes { headLength };

    for (const auto& level : levels)
        sizes.push_back (level.size);

    return sizes;
}

bool PartitionedConvolver::prepare (const float* ir, int irLength)
{
    prepared = false;
    levels.clear();
    history.clear();
    pending.clear();

    while (irLength > 0 && ir[irLength - 1] == 0.0f)
        --irLength;

    headLength = std::min (irLength, firstPartition);
    headTaps.reset (RealFft::allocateAligned ((size_t) std::max (headLength, 1)));

    if (headTaps == nullptr)
        return false;

    for (int j = 0; j < headLength; ++j)
        headTaps[(size_t) j] = ir[headLength - 1 - j];

    // The partition sizes: each covers the IR from its own size on, up to the
    // next size, or to the end when it is the last.
    int largest = 0;

    for (int start = headLength, size = firstPartition; start < irLength; size *= growth)
    {
        const auto isLast = size * growth > largestPartition || irLength <= size * growth;
        const auto end = isLast ? irLength : size * growth;

        Level level;
        level.size = size;
        level.offset = start;
        level.numParts = (end - start + size - 1) / size;
        level.stride = spectrumFloats (size);
        level.fft = FftPlan::forSize (2 * size);
        levels.push_back (std::move (level));

        start += levels.back().numParts * size;
        largest = size;
    }

    tailLength = std::max (headLength, 1);
    auto largestWindow = 0;

    for (auto& level : levels)
    {
        if (level.fft == nullptr)
            return false;

        const auto numFloats = (size_t) (level.stride * level.numParts);
        level.ir.reset (RealFft::allocateAligned (numFloats));

        for (auto& spectra : level.out)
        {
            spectra.reset (RealFft::allocateAligned (numFloats));

            if (spectra == nullptr)
                return false;
        }

        if (level.ir == nullptr)
            return false;

        tailLength = std::max (tailLength, level.offset + (level.numParts + 1) * level.size);
        largestWindow = std::max (largestWindow, 2 * level.size);
    }

    window.reset (RealFft::allocateAligned ((size_t) std::max (largestWindow, 1)));
    blockOut.reset (RealFft::allocateAligned ((size_t) std::max (largestWindow, 1)));
    spectrum.reset (RealFft::allocateAligned ((size_t) spectrumFloats (std::max (largest, 1))));

    if (window == nullptr || blockOut == nullptr || spectrum == nullptr)
        return false;

    // The floats beyond K + 1 bins are never written by a transform: they stay
    // zero, so the padded products add zeros.
    std::fill_n (spectrum.get(), spectrumFloats (std::max (largest, 1)), 0.0f);

    for (auto& level : levels)
    {
        const auto k = level.size;
        const auto scale = 1.0f / (float) (2 * k);

        std::fill_n (level.ir.get(), level.stride * level.numParts, 0.0f);

        for (int p = 0; p < level.numParts; ++p)
        {
            const auto first = level.offset + p * k;
            const auto count = std::min (k, irLength - first);

            std::fill_n (window.get(), 2 * k, 0.0f);

            for (int i = 0; i < count; ++i)
                window[(size_t) i] = ir[first + i] * scale;

            level.fft->forward (window.get(), level.ir.get() + p * level.stride);
        }
    }

    history.resize (maxChannels);
    pending.resize (maxChannels);

    for (int c = 0; c < maxChannels; ++c)
    {
        if (! history[(size_t) c].allocate (maxStep + std::max (largestWindow, headLength), SampleRing::Layout::doubled)
             || ! pending[(size_t) c].allocate (tailLength + maxStep, SampleRing::Layout::single))
            return false;
    }

    prepared = true;
    reset();
    return true;
}

void PartitionedConvolver::reset() noexcept
{
    if (! prepared)
        return;

    for (auto& ring : history)  ring.clear();
    for (auto& ring : pending)  ring.clear();

    for (auto& level : levels)
    {
        for (auto& spectra : level.out)
            std::fill_n (spectra.get(), level.stride * level.numParts, 0.0f);

        level.nextEnd = level.size;
    }

    now = 0;
}

//==============================================================================
void PartitionedConvolver::process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    numChannels = std::clamp (numChannels, 0, maxChannels);

    if (! prepared)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill_n (output[c], numSamples, 0.0f);

        return;
    }

    for (int done = 0; done < numSamples; done += maxStep)
    {
        const auto n = std::min (maxStep, numSamples - done);
        const float* in[maxChannels] {};
        float* out[maxChannels] {};

        for (int c = 0; c < numChannels; ++c)
        {
            in[c] = input[c] + done;
            out[c] = output[c] + done;
        }

        processStep (in, out, numChannels, n);
    }
}

void PartitionedConvolver::processStep (const float* const* input, float* const* output, int numChannels, int n) noexcept
{
    // The whole input of the step is stored before any output is written, as
    // they may share memory.
    for (int c = 0; c < numChannels; ++c)
        history[(size_t) c].write (now, input[c], n);

    const auto end = now + n;

    // Blocks that complete within this step add to outputs due from their
    // completion on at the earliest, so they are run before the step's
    // output is read.
    for (auto& level : levels)
    {
        while (level.nextEnd <= end)
        {
            runBlock (level, numChannels, false);
            level.nextEnd += level.size;
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* x = history[(size_t) c].from (now - (headLength - 1));
        SimdKernels::firFilter (x, headTaps.get(), headLength, output[c], n);
        pending[(size_t) c].take (now, output[c], n);
    }

    now = end;
}

void PartitionedConvolver::runBlock (Level& level, int numChannels, bool inputEndsNow) noexcept
{
    const auto k = level.size;
    const auto end = level.nextEnd;
    const auto blockIndex = end / k - 1;

    for (int c = 0; c < numChannels; ++c)
    {
        // Overlap-save: the transform sees the previous block and this one;
        // the second half of its result is exact.
        std::memcpy (window.get(), history[(size_t) c].from (end - 2 * k), sizeof (float) * (size_t) (2 * k));

        if (inputEndsNow)
        {
            const auto silentFrom = (int) std::clamp (now - (end - 2 * k), (std::int64_t) 0, (std::int64_t) (2 * k));
            std::fill (window.get() + silentFrom, window.get() + 2 * k, 0.0f);
        }

        level.fft->forward (window.get(), spectrum.get());

        auto* out = level.out[(size_t) c].get();

        for (int p = 0; p < level.numParts; ++p)
        {
            const auto slot = (int) ((blockIndex + p) % level.numParts);
            SimdKernels::multiplyAdd (out + slot * level.stride, spectrum.get(), level.ir.get() + p * level.stride,
                                      level.stride);
        }

        finishBlock (level, c, blockIndex);
    }
}

void PartitionedConvolver::finishBlock (Level& level, int channel, std::int64_t blockIndex) noexcept
{
    const auto k = level.size;
    const auto slot = (int) (blockIndex % level.numParts);
    auto* spectrumOfBlock = level.out[(size_t) channel].get() + slot * level.stride;

    // Every partition has added to this output block now.
    level.fft->backward (spectrumOfBlock, blockOut.get());
    std::fill_n (spectrumOfBlock, level.stride, 0.0f);

    pending[(size_t) channel].add (blockIndex * k + level.offset, blockOut.get() + k, k);
}

void PartitionedConvolver::takeTail (float* const* dest, int numChannels) noexcept
{
    numChannels = std::clamp (numChannels, 0, maxChannels);

    if (! prepared)
        return;

    // The head: the last inputs through the taps that have not reached them.
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* x = history[(size_t) c].from (now - (headLength - 1));   // x[i]: time now - headLength + 1 + i

        for (int j = 0; j + 1 < headLength; ++j)
        {
            auto sum = 0.0f;

            for (int tap = j + 1; tap < headLength; ++tap)
                sum += headTaps[(size_t) (headLength - 1 - tap)] * x[j - tap + headLength - 1];

            pending[(size_t) c].add (now + j, &sum, 1);
        }
    }

    // Each partition size: the incomplete block and the one after it (whose
    // window still holds the incomplete one) are run with silence from now
    // on; the output blocks after them only need their spectra finished.
    for (auto& level : levels)
    {
        const auto firstBlock = level.nextEnd / level.size - 1;

        for (int b = 0; b < 2; ++b)
        {
            runBlock (level, numChannels, true);
            level.nextEnd += level.size;
        }

        for (auto b = firstBlock + 2; b <= firstBlock + level.numParts; ++b)
            for (int c = 0; c < numChannels; ++c)
                finishBlock (level, c, b);
    }

    for (int c = 0; c < numChannels; ++c)
        pending[(size_t) c].take (now, dest[c], tailLength);

    reset();
}
