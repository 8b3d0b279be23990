#include "engine/IRSumBuilder.h"

#include <cmath>
#include <cstdint>

namespace
{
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

    juce::AudioBuffer<float> mixMicIRs (const juce::AudioBuffer<float>* const* micIRs, const IRSumBuilder::Mix& mix,
                                        const IRSumTone::Settings& tone)
    {
        // A microphone counts only when its flag is exactly 1: then its IR is both
        // taken and added, never one without the other.
        const bool active[2] = { mix.mic1Active == 1.0f, mix.mic2Active == 1.0f };
        juce::AudioBuffer<float> working[2];
        int length = 0;

        for (int m = 0; m < 2; ++m)
        {
            if (active[m])
            {
                working[m] = *micIRs[m];

                // The microphones are aligned against each other before the
                // mix: a delay lengthens its IR, and so the IR sum.
                if (m == 1 && working[m].getNumChannels() > 0)
                {
                    working[m].setSize (1, working[m].getNumSamples(), true, true, true);

                    if (IRSumTone::mic2Inverted (tone))
                        working[m].applyGain (-1.0f);

                    IRSumTone::delay (working[m], IRSumTone::mic2DelaySamples (tone));
                }
                else if (m == 0 && working[m].getNumChannels() > 0 && IRSumTone::mic1DelaySamples (tone) > 0.0)
                {
                    working[m].setSize (1, working[m].getNumSamples(), true, true, true);
                    IRSumTone::delay (working[m], IRSumTone::mic1DelaySamples (tone));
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

        const auto taken = IRSumBuilder::micsTaken (mix);

        for (int m = 0; m < 2; ++m)
            if (! taken[(size_t) m])
                working[m].clear();

        // A NaN or infinite balance would make the whole IR sum non-finite and
        // silence every block; it is read as the centre or the nearest end.
        auto balance = mix.balance;

        if (std::isnan (balance))
            balance = 0.0f;
        else if (std::isinf (balance))
            balance = balance > 0.0f ? 1.0f : -1.0f;

        working[0].applyGain (std::abs ((balance - 1.0f) * 0.5f));
        working[1].applyGain (std::abs ((balance + 1.0f) * 0.5f));

        juce::AudioBuffer<float> irSum (1, length);
        irSum.clear();

        for (int m = 0; m < 2; ++m)
            if (active[m] && length > 0 && ! working[m].hasBeenCleared())
                irSum.addFrom (0, 0, working[m], 0, 0, length);

        return irSum;
    }

    void fitIRSumLength (juce::AudioBuffer<float>& irSum, int blockSize, bool eco, float levelGain)
    {
        const auto irLength = irSum.getNumSamples();
        const auto b = (std::int64_t) juce::jlimit (1, IRSumBuilder::maxBlockSize, blockSize);
        const auto linearLength = b + irLength - 1;
        const auto fullSize = nextPowerOfTwoAtLeast (linearLength);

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

        const auto n = (int) juce::jlimit ((std::int64_t) minimumTransformSize, (std::int64_t) IRSumBuilder::maxIRSumLength, size);

        irSum.setSize (1, n, true, true, true);

        if (eco)
        {
            const auto fadeStart = (int) ((float) n * ecoFadeStart);
            irSum.applyGainRamp (0, fadeStart, n - fadeStart, 1.0f, 0.0f);
        }

        // The output level rides on the make-up gain: one rounding, and at 0 dB
        // the IR sum is what it always was.
        irSum.applyGain (levelGain == 1.0f ? makeUpGain : (float) ((double) makeUpGain * (double) levelGain));
    }
}

std::array<bool, 2> IRSumBuilder::micsTaken (const Mix& mix) noexcept
{
    const bool active[2] = { mix.mic1Active == 1.0f, mix.mic2Active == 1.0f };
    const bool solo1 = active[0] && mix.solo1 != 0.0f;
    const bool solo2 = ! solo1 && active[1] && mix.solo2 != 0.0f;
    return { active[0] && ! solo2, active[1] && ! solo1 };
}

juce::AudioBuffer<float> IRSumBuilder::build (const juce::AudioBuffer<float>& micIR1, const juce::AudioBuffer<float>& micIR2,
                                              const Mix& mix, int blockSize, float ecoMode,
                                              const IRSumTone::Settings& tone)
{
    const juce::AudioBuffer<float>* micIRs[2] = { &micIR1, &micIR2 };
    auto irSum = mixMicIRs (micIRs, mix, tone);
    IRSumTone::applyCuts (irSum, tone);
    fitIRSumLength (irSum, blockSize, isEco (ecoMode), (float) IRSumTone::levelToGain (tone.outputLevelDb));
    return irSum;
}
