#include "engine/FadingConvolver.h"

#include <cstring>

FadingConvolver::FadingConvolver()
{
    constexpr auto step = (size_t) PartitionedConvolver::maxStep;

    for (auto& array : fadingOut)
        array.reset (RealFft::allocateAligned (step));

    for (auto& array : primedInput)
        array.reset (RealFft::allocateAligned (step));

    // Room for the input a new IR is primed with (20 ms at up to 768 kHz).
    for (auto& ring : history)
        ring.allocate (16384, SampleRing::Layout::doubled);
}

void FadingConvolver::process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    if (fade.isPriming())
        primeLive (input, output, numChannels, numSamples);
    else
        current().process (input, output, numChannels, numSamples);

    if (! fade.isRunning())
        return;

    float* old[2] = { fadingOut[0].get(), fadingOut[1].get() };
    fadingOutOne().process (input, old, numChannels, numSamples);

    for (int j = 0; j < numChannels; ++j)
        fade.mix (output[j], old[j], numSamples);

    if (fade.advance (numSamples))
        fadingOutOne().reset();
}

void FadingConvolver::reset() noexcept
{
    for (auto& convolver : sets)
        convolver.reset();

    fade.stop();
}

void FadingConvolver::prepareSpare (const float* ir, int irLength, int blockSizeHint)
{
    fadingOutOne().prepare (ir, irLength, blockSizeHint);
    fadingOutOne().reset();
}

void FadingConvolver::record (std::int64_t time, const float* const* input, int numChannels, int numSamples) noexcept
{
    for (int j = 0; j < numChannels; ++j)
        history[j].write (time, input[j], numSamples);
}

void FadingConvolver::clearHistory() noexcept
{
    for (auto& ring : history)
        ring.clear();
}

bool FadingConvolver::fadeTo (const float* ir, int irLength, int blockSizeHint, int numChannels, std::int64_t now)
{
    if (! fadingOutOne().prepare (ir, irLength, blockSizeHint))
        return false;

    active = 1 - active;
    primeFromHistory (now, numChannels);
    fade.start (0);
    return true;
}

void FadingConvolver::fadeTo (PartitionedConvolver& prepared) noexcept
{
    active = 1 - active;
    current().swap (prepared);
    fade.start (juce::jmax (1, fade.getCurveLength()));
}

void FadingConvolver::cancelFade() noexcept
{
    active = 1 - active;
    fade.stop();
}

void FadingConvolver::stopFade() noexcept
{
    if (! fade.isRunning())
        return;

    fadingOutOne().reset();
    fade.stop();
}

void FadingConvolver::primeFromHistory (std::int64_t now, int numChannels) noexcept
{
    // The last input, faded in over its first half, played through the new
    // convolver; its output is not heard.
    const auto length = (int) juce::jmin ((std::int64_t) fade.getCurveLength(), now, (std::int64_t) history[0].getCapacity());
    const auto rise = juce::jmax (1, length / 2);
    const auto start = now - length;

    for (int done = 0; done < length; done += PartitionedConvolver::maxStep)
    {
        const auto step = juce::jmin (PartitionedConvolver::maxStep, length - done);
        float* in[2] = { primedInput[0].get(), primedInput[1].get() };
        float* out[2] = { fadingOut[0].get(), fadingOut[1].get() };

        for (int j = 0; j < numChannels; ++j)
        {
            std::memcpy (in[j], history[j].from (start + done), sizeof (float) * (size_t) step);

            for (int n = 0; n < step && done + n < rise; ++n)
                in[j][n] *= Crossfade::riseGain (done + n, rise);
        }

        current().process (in, out, numChannels, step);
    }
}

void FadingConvolver::primeLive (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    // primeFromHistory's gain, by the sample's place in the priming; a step
    // that runs on past the priming's end is given as it is from the rise's
    // end on, so that the old convolver's steps are never cut where it ends.
    const auto done = fade.getPrimedSoFar();
    const auto rise = juce::jmax (1, fade.getPrimeLength() / 2);
    float* primed[2] = { primedInput[0].get(), primedInput[1].get() };

    for (int j = 0; j < numChannels; ++j)
    {
        std::memcpy (primed[j], input[j], sizeof (float) * (size_t) numSamples);

        for (int n = 0; n < numSamples && done + n < rise; ++n)
            primed[j][n] *= Crossfade::riseGain (done + n, rise);
    }

    // Not heard: process plays the old convolver's output meanwhile.
    current().process (primed, output, numChannels, numSamples);
}
