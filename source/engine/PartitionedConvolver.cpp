#include "engine/PartitionedConvolver.h"

#include "engine/FftPlan.h"
#include "engine/SampleRing.h"
#include "engine/SimdKernels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace
{
    /** The head and the first partition size; then each size is growth times
        the one before, up to largestPartition. Measured on the benchmark's
        grid (IRs of 2048 to 24000 samples): smaller first sizes pay more FFT
        overhead per sample, larger ones a longer direct head. */
    constexpr int firstPartition = 128;
    constexpr int growth = 8;
    constexpr int largestPartition = 32768;

    /** A size takes the rest of the IR when that needs at most this many of
        its partitions: more products per sample, but no larger transform. */
    constexpr int partsBeforeALargerSize = 32;

    /** Blocks of at least this many samples are expected to come regularly:
        the first partition size is then run at every block instead (its
        transform taken over the block's part so far), with no direct head.
        At 128 a 128-tap head costs more than the 256-point transform pair
        that replaces it. */
    constexpr int immediateFromBlockSize = 128;
    constexpr int largestImmediatePartition = 4096;
    static_assert (PartitionedConvolver::maxStep >= largestImmediatePartition,
                   "a block of the largest immediate size must fit in one step");

    /** The products of a deferred level's block are made in groups of this
        many partitions, each about one transform's work. */
    constexpr int productsPerPhase = 8;

    /** Floats per spectrum for partitions of K (a transform of 2K). */
    int spectrumFloats (int partitionSize) noexcept
    {
        return FftPlan::spectrumFloats (2 * partitionSize);
    }
}

/** All partitions of one size: their spectra and, per channel, the spectra
    of the output blocks they still add to. */
struct PartitionedConvolver::Level : PartitionLayout::Level
{
    explicit Level (const PartitionLayout::Level& cut) : PartitionLayout::Level (cut) {}

    int stride = 0;            // floats per spectrum
    const FftPlan* fft = nullptr;                    // 2K samples
    RealFft::AlignedArray ir;                        // P spectra, scaled by 1 / 2K
    std::array<RealFft::AlignedArray, maxChannels> out;   // P + 1 output spectra; block b in slot b % (P + 1)
    std::int64_t nextEnd = 0;  // when the next block of K input samples is complete

    /** A level that starts at least two of its partitions into the IR has
        a partition's time between a block's completion and its first output:
        its work for the block is then spread over that time in phases (the
        input's transform, the products in groups, the output's transform,
        per channel), so that no host block takes all of it. */
    bool deferred = false;
    std::array<RealFft::AlignedArray, maxChannels> inputSpectrum;   // the block in flight's input, transformed
    std::int64_t inFlight = -1;    // the block whose phases are under way, or -1
    int inFlightChannels = 0;
    int phasesDone = 0;

    int productGroups() const noexcept    { return (numParts + productsPerPhase - 1) / productsPerPhase; }
    int numPhases() const noexcept        { return inFlightChannels * (2 + productGroups()); }

    /** When phase i of the block in flight is due: spread evenly over the
        partition's time from the block's completion. */
    std::int64_t phaseTime (int i) const noexcept
    {
        return (inFlight + 1) * size + (std::int64_t) i * size / std::max (numPhases(), 1);
    }
};

//==============================================================================
namespace
{
    /** The size of a level run at every block: the largest power of two
        that fits in a block. */
    int immediateSizeFor (int blockSizeHint) noexcept
    {
        auto size = immediateFromBlockSize;

        while (size * 2 <= std::min (blockSizeHint, largestImmediatePartition))
            size *= 2;

        return size;
    }
}

PartitionLayout PartitionLayout::forIR (int irLength, int blockSizeHint)
{
    PartitionLayout layout;
    layout.irLength = irLength;
    layout.blockSizeHint = blockSizeHint;

    const auto immediate = blockSizeHint >= immediateFromBlockSize && irLength > 0;
    auto size = immediate ? immediateSizeFor (blockSizeHint) : firstPartition;
    layout.headLength = immediate ? 0 : std::clamp (irLength, 0, firstPartition);

    // The partition sizes: each covers the IR from where the one before
    // ends (the head's end, or the start when run at every block) up to
    // twice the next size, where that one starts, or to the end when it is
    // the last.
    for (auto start = layout.headLength; start < irLength; size *= growth)
    {
        const auto nextStart = 2 * size * growth;
        const auto isLast = size * growth > largestPartition || irLength <= nextStart
                             || irLength - start <= size * partsBeforeALargerSize;
        const auto end = isLast ? irLength : nextStart;

        Level level;
        level.size = size;
        level.offset = start;
        level.immediate = start == 0;
        level.numParts = (end - start + size - 1) / size;
        layout.levels.push_back (level);
        start += level.numParts * size;
    }

    jassert (layout.isValid());
    return layout;
}

int PartitionLayout::largestTransform() const noexcept
{
    auto largest = 0;

    for (const auto& level : levels)
        largest = std::max (largest, 2 * level.size);

    return largest;
}

int PartitionLayout::transformBound (int irLength, int blockSizeHint) noexcept
{
    if (irLength <= 0)
        return 0;

    const auto first = blockSizeHint >= immediateFromBlockSize ? immediateSizeFor (blockSizeHint) : firstPartition;
    const auto twoThirds = (int) std::min ((std::int64_t) 2 * irLength / 3, (std::int64_t) 2 * largestPartition);
    return std::max (2 * first, twoThirds);
}

bool PartitionLayout::isValid() const noexcept
{
    if (headLength < 0 || headLength > std::max (irLength, 0))
        return false;

    auto covered = headLength;

    for (size_t i = 0; i < levels.size(); ++i)
    {
        const auto& level = levels[i];
        const auto isPowerOfTwo = level.size > 0 && (level.size & (level.size - 1)) == 0;

        if (! isPowerOfTwo || level.numParts < 1 || level.offset != covered)
            return false;

        if (level.immediate ? (i != 0 || level.offset != 0 || headLength != 0) : level.offset < level.size)
            return false;

        covered += level.numParts * level.size;

        // No partition lies wholly beyond the IR.
        if (covered - level.size >= irLength)
            return false;
    }

    return covered >= irLength && largestTransform() <= transformBound (irLength, blockSizeHint);
}

//==============================================================================
PartitionedConvolver::PartitionedConvolver() = default;
PartitionedConvolver::~PartitionedConvolver() = default;

void PartitionedConvolver::swap (PartitionedConvolver& other) noexcept
{
    std::swap (layout, other.layout);
    std::swap (levels, other.levels);
    std::swap (history, other.history);
    std::swap (pending, other.pending);
    std::swap (headTaps, other.headTaps);
    std::swap (window, other.window);
    std::swap (spectrum, other.spectrum);
    std::swap (blockSpectrum, other.blockSpectrum);
    std::swap (blockOut, other.blockOut);
    std::swap (headLength, other.headLength);
    std::swap (tailLength, other.tailLength);
    std::swap (now, other.now);
    std::swap (prepared, other.prepared);
}

std::vector<int> PartitionedConvolver::getPartitionSizes() const
{
    std::vector<int> sizes { headLength };

    for (const auto& level : levels)
        sizes.push_back (level.size);

    return sizes;
}

bool PartitionedConvolver::hasLayout (const PartitionLayout& other) const noexcept
{
    return prepared && other.hasSamePartitions (layout);
}

bool PartitionedConvolver::prepare (const float* ir, int irLength, int blockSizeHint)
{
    while (irLength > 0 && ir[irLength - 1] == 0.0f)
        --irLength;

    auto newLayout = PartitionLayout::forIR (irLength, blockSizeHint);

    // An IR with the layout of the last one reuses every array.
    const auto reuse = hasLayout (newLayout);
    layout = std::move (newLayout);

    if (! reuse)
    {
        prepared = false;
        headLength = layout.headLength;
        levels.clear();

        for (const auto& cut : layout.levels)
            levels.emplace_back (cut);

        if (! allocate())
            return false;
    }

    loadIR (ir, irLength);
    prepared = true;
    reset();
    return true;
}

bool PartitionedConvolver::replaceIR (const float* ir, int irLength, int numChannels, int blockSizeHint)
{
    while (irLength > 0 && ir[irLength - 1] == 0.0f)
        --irLength;

    auto newLayout = PartitionLayout::forIR (irLength, blockSizeHint);

    if (! hasLayout (newLayout))
        return false;

    layout = std::move (newLayout);

    // The input so far is convolved with the old IR to the end; its output
    // blocks finish at their usual times. The new IR then sees silence
    // before now.
    if (now > 0)
        closeInput (std::clamp (numChannels, 0, maxChannels), false);

    loadIR (ir, irLength);

    for (auto& ring : history)
        ring.clear();

    return true;
}

void PartitionedConvolver::loadIR (const float* ir, int irLength) noexcept
{
    for (int j = 0; j < headLength; ++j)
        headTaps[(size_t) j] = ir[headLength - 1 - j];

    for (auto& level : levels)
    {
        const auto k = level.size;
        const auto scale = 1.0f / (float) (2 * k);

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
}

bool PartitionedConvolver::allocate()
{
    history.clear();
    pending.clear();
    now = 0;
    headTaps.reset (RealFft::allocateAligned ((size_t) std::max (headLength, 1)));

    if (headTaps == nullptr)
        return false;

    tailLength = std::max (headLength, 1);
    auto largest = 1, largestWindow = 1;

    // The input a block's transform reads, back from the newest sample of a
    // step: its window, and for a deferred level up to a partition more (its
    // transform may run in a step that ends that much later).
    auto historyNeeded = headLength;

    for (auto& level : levels)
    {
        level.stride = spectrumFloats (level.size);
        level.fft = FftPlan::forSize (2 * level.size);
        level.nextEnd = level.size;
        level.deferred = ! level.immediate && level.offset >= 2 * level.size;

        if (level.fft == nullptr)
            return false;

        if (level.deferred)
        {
            for (auto& spectra : level.inputSpectrum)
            {
                spectra.reset (RealFft::allocateAligned ((size_t) level.stride));

                if (spectra == nullptr)
                    return false;

                std::fill_n (spectra.get(), level.stride, 0.0f);
            }
        }

        // One output spectrum more than partitions: when the input is closed
        // early, the block after the incomplete one adds to P blocks ahead.
        for (auto* spectra : { &level.ir, &level.out[0], &level.out[1] })
        {
            const auto numFloats = (size_t) (level.stride * (spectra == &level.ir ? level.numParts : level.numParts + 1));
            spectra->reset (RealFft::allocateAligned (numFloats));

            if (*spectra == nullptr)
                return false;

            // The floats beyond K + 1 bins stay zero, so padded products add zeros.
            std::fill_n (spectra->get(), numFloats, 0.0f);
        }

        tailLength = std::max (tailLength, level.offset + (level.numParts + 1) * level.size);
        largest = std::max (largest, level.size);
        largestWindow = std::max (largestWindow, 2 * level.size);
        historyNeeded = std::max (historyNeeded, (level.deferred ? 3 : 2) * level.size);
    }

    window.reset (RealFft::allocateAligned ((size_t) largestWindow));
    blockOut.reset (RealFft::allocateAligned ((size_t) largestWindow));
    spectrum.reset (RealFft::allocateAligned ((size_t) spectrumFloats (largest)));
    blockSpectrum.reset (RealFft::allocateAligned ((size_t) spectrumFloats (largest)));

    if (window == nullptr || blockOut == nullptr || spectrum == nullptr || blockSpectrum == nullptr)
        return false;

    std::fill_n (spectrum.get(), spectrumFloats (largest), 0.0f);

    history.resize (maxChannels);
    pending.resize (maxChannels);

    for (int c = 0; c < maxChannels; ++c)
    {
        if (! history[(size_t) c].allocate (maxStep + historyNeeded, SampleRing::Layout::doubled)
             || ! pending[(size_t) c].allocate (tailLength + maxStep, SampleRing::Layout::single))
            return false;
    }

    return true;
}

void PartitionedConvolver::reset() noexcept
{
    // Nothing given since the last reset: everything is still clear.
    if (! prepared || now == 0)
        return;

    for (auto& ring : pending)  ring.clear();

    for (auto& level : levels)
        for (auto& spectra : level.out)
            std::fill_n (spectra.get(), level.stride * (level.numParts + 1), 0.0f);

    forgetInput();
}

void PartitionedConvolver::forgetInput() noexcept
{
    for (auto& ring : history)  ring.clear();

    for (auto& level : levels)
    {
        level.nextEnd = level.size;
        level.inFlight = -1;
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
        if (level.immediate)
            continue;

        if (level.deferred)
        {
            // A block completes only after the one before it has run all its
            // phases: they are due within a partition's time.
            runPhases (level, end);

            while (level.nextEnd <= end)
            {
                level.inFlight = level.nextEnd / level.size - 1;
                level.inFlightChannels = numChannels;
                level.phasesDone = 0;
                level.nextEnd += level.size;
                runPhases (level, end);
            }

            continue;
        }

        while (level.nextEnd <= end)
        {
            runBlock (level, numChannels);
            level.nextEnd += level.size;
        }
    }

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* x = history[(size_t) c].from (now - (headLength - 1));
        SimdKernels::firFilter (x, headTaps.get(), headLength, output[c], n);
    }

    if (! levels.empty() && levels.front().immediate)
    {
        auto& level = levels.front();

        for (auto from = now; from < end;)
        {
            const auto to = std::min (end, (from / level.size + 1) * level.size);
            runImmediate (level, numChannels, from, to, output, (int) (from - now));
            from = to;
        }
    }

    for (int c = 0; c < numChannels; ++c)
        pending[(size_t) c].take (now, output[c], n);

    now = end;
}

void PartitionedConvolver::runBlock (Level& level, int numChannels) noexcept
{
    const auto blockIndex = level.nextEnd / level.size - 1;

    for (int c = 0; c < numChannels; ++c)
    {
        addBlockProducts (level, c, blockIndex, false);
        finishBlock (level, c, blockIndex, blockIndex * level.size + level.offset);
    }
}

void PartitionedConvolver::runImmediate (Level& level, int numChannels, std::int64_t from, std::int64_t to,
                                          float* const* output, int outputOffset) noexcept
{
    const auto k = level.size;
    const auto blockIndex = from / k;
    const auto completes = to == (blockIndex + 1) * k;
    const auto slot = (int) (blockIndex % (level.numParts + 1));

    for (int c = 0; c < numChannels; ++c)
    {
        // The block's input so far (what follows does not reach the samples
        // before it): with the products of earlier blocks, it gives this
        // block's output up to now.
        std::memcpy (window.get(), history[(size_t) c].from ((blockIndex - 1) * k), sizeof (float) * (size_t) (2 * k));
        level.fft->forward (window.get(), spectrum.get());

        // A block still incomplete transforms a copy of its output spectrum,
        // which later parts of the block add to again; a complete one is
        // done with it, so it is transformed where it lies (and cleared).
        auto* out = level.out[(size_t) c].get();
        auto* blockSlot = out + slot * level.stride;
        auto* sum = blockSlot;

        if (! completes)
        {
            std::memcpy (blockSpectrum.get(), blockSlot, sizeof (float) * (size_t) level.stride);
            sum = blockSpectrum.get();
        }

        SimdKernels::multiplyAdd (sum, spectrum.get(), level.ir.get(), level.stride);
        level.fft->backward (sum, blockOut.get());
        juce::FloatVectorOperations::add (output[c] + outputOffset, blockOut.get() + k + (from - blockIndex * k), (int) (to - from));

        if (completes)
        {
            for (int p = 1; p < level.numParts; ++p)
            {
                const auto later = (int) ((blockIndex + p) % (level.numParts + 1));
                SimdKernels::multiplyAdd (out + later * level.stride, spectrum.get(), level.ir.get() + p * level.stride,
                                          level.stride);
            }

            std::fill_n (out + slot * level.stride, level.stride, 0.0f);
        }
    }
}

void PartitionedConvolver::transformBlock (Level& level, int channel, std::int64_t blockIndex, bool silentFromNow,
                                           float* blockSpectrumOut) noexcept
{
    const auto k = level.size;
    const auto end = (blockIndex + 1) * k;

    // Overlap-save: the transform sees the previous block and this one; the
    // second half of its result is exact.
    std::memcpy (window.get(), history[(size_t) channel].from (end - 2 * k), sizeof (float) * (size_t) (2 * k));

    if (silentFromNow)
    {
        const auto silentFrom = (int) std::clamp (now - (end - 2 * k), (std::int64_t) 0, (std::int64_t) (2 * k));
        std::fill (window.get() + silentFrom, window.get() + 2 * k, 0.0f);
    }

    level.fft->forward (window.get(), blockSpectrumOut);
}

void PartitionedConvolver::addProducts (Level& level, int channel, std::int64_t blockIndex, const float* inputSpectrum,
                                        int firstPart, int endPart) noexcept
{
    auto* out = level.out[(size_t) channel].get();

    for (int p = firstPart; p < endPart; ++p)
    {
        const auto slot = (int) ((blockIndex + p) % (level.numParts + 1));
        SimdKernels::multiplyAdd (out + slot * level.stride, inputSpectrum, level.ir.get() + p * level.stride,
                                  level.stride);
    }
}

void PartitionedConvolver::addBlockProducts (Level& level, int channel, std::int64_t blockIndex, bool silentFromNow) noexcept
{
    transformBlock (level, channel, blockIndex, silentFromNow, spectrum.get());
    addProducts (level, channel, blockIndex, spectrum.get(), 0, level.numParts);
}

void PartitionedConvolver::runPhases (Level& level, std::int64_t until) noexcept
{
    if (level.inFlight < 0)
        return;

    const auto numPhases = level.numPhases();
    const auto channels = level.inFlightChannels;
    const auto groups = level.productGroups();
    const auto block = level.inFlight;

    for (; level.phasesDone < numPhases && level.phaseTime (level.phasesDone) < until; ++level.phasesDone)
    {
        const auto phase = level.phasesDone;

        if (phase < channels)
        {
            transformBlock (level, phase, block, false, level.inputSpectrum[(size_t) phase].get());
        }
        else if (phase < channels * (1 + groups))
        {
            const auto channel = (phase - channels) / groups;
            const auto first = (phase - channels) % groups * productsPerPhase;
            addProducts (level, channel, block, level.inputSpectrum[(size_t) channel].get(),
                         first, std::min (first + productsPerPhase, level.numParts));
        }
        else
        {
            const auto channel = phase - channels * (1 + groups);
            finishBlock (level, channel, block, block * level.size + level.offset);
        }
    }

    if (level.phasesDone >= numPhases)
        level.inFlight = -1;
}

void PartitionedConvolver::finishBlock (Level& level, int channel, std::int64_t blockIndex, std::int64_t from) noexcept
{
    const auto k = level.size;
    const auto slot = (int) (blockIndex % (level.numParts + 1));
    auto* spectrumOfBlock = level.out[(size_t) channel].get() + slot * level.stride;

    // Every partition has added to this output block now.
    level.fft->backward (spectrumOfBlock, blockOut.get());
    std::fill_n (spectrumOfBlock, level.stride, 0.0f);

    // Only what is still to come (a block run at every block has given out
    // its part so far).
    const auto start = blockIndex * k + level.offset;
    const auto skip = (int) std::clamp (from - start, (std::int64_t) 0, (std::int64_t) k);
    pending[(size_t) channel].add (start + skip, blockOut.get() + k + skip, k - skip);
}

void PartitionedConvolver::closeInput (int numChannels, bool finishBlocks) noexcept
{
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

    // Each partition size: a complete block still in flight runs its last
    // phases; then the incomplete block and the one after it (whose window
    // still holds the incomplete one) add their products as if only silence
    // followed. Their output blocks, and the P - 1 after them, then hold all
    // this input gives; finishing them now plays it all out.
    for (auto& level : levels)
    {
        runPhases (level, std::numeric_limits<std::int64_t>::max());
        const auto incomplete = level.immediate ? now / level.size : level.nextEnd / level.size - 1;

        for (int c = 0; c < numChannels; ++c)
        {
            addBlockProducts (level, c, incomplete, true);
            addBlockProducts (level, c, incomplete + 1, true);

            if (finishBlocks)
                for (auto b = incomplete; b <= incomplete + level.numParts; ++b)
                    finishBlock (level, c, b, now);
        }
    }
}

void PartitionedConvolver::takeTail (float* const* dest, int numChannels) noexcept
{
    numChannels = std::clamp (numChannels, 0, maxChannels);

    if (! prepared || now == 0)
        return;

    closeInput (numChannels, true);

    for (int c = 0; c < numChannels; ++c)
        pending[(size_t) c].take (now, dest[c], tailLength);

    // Every output spectrum is finished and every pending sample taken: only
    // the input is left to forget.
    if (numChannels == maxChannels)
        forgetInput();
    else
        reset();
}
