#include "irlibrary/IRSelection.h"

#include <cmath>

namespace IRSelection
{
    namespace
    {
        using P = ParameterTable::Index;

        constexpr const char* v30Part = "V30-4x12.wav";
        constexpr const char* g12t75Part = "G12T75-4x12.wav";

        constexpr SpeakerRow row (P speakerFlag, P positionValue, int firstNumber, int numPositions, const char* part) noexcept
        {
            return { choiceIndex (speakerFlag), choiceIndex (positionValue), firstNumber, numPositions, part };
        }

        constexpr SpeakerRow singleRow (P speakerFlag, int number, const char* part) noexcept
        {
            return { choiceIndex (speakerFlag), noChoice, number, 1, part };
        }
    }

    const std::array<ModelRow, 7> models {{
        { choiceIndex (P::mic1_SM57_is_selected), "SM57-",
          row (P::spkr1_SM57_V30_is_selected, P::spkr1_SM57_V30_position, 1, 8, v30Part),
          row (P::spkr1_SM57_G12T75_is_selected, P::spkr1_SM57_G12T75_position, 9, 4, g12t75Part) },

        { choiceIndex (P::mic1_MD421_is_selected), "MD421-",
          row (P::spkr1_MD421_V30_is_selected, P::spkr1_MD421_V30_position, 13, 3, v30Part),
          row (P::spkr1_MD421_G12T75_is_selected, P::spkr1_MD421_G12T75_position, 16, 2, g12t75Part) },

        { choiceIndex (P::mic1_AT4050_is_selected), "AT4050-",
          row (P::spkr1_AT4050_V30_is_selected, P::spkr1_AT4050_V30_position, 18, 3, v30Part),
          singleRow (P::spkr1_AT4050_G12T75_is_selected, 21, g12t75Part) },

        { choiceIndex (P::mic1_MD21_is_selected), "MD21-",
          row (P::spkr1_MD21_V30_is_selected, P::spkr1_MD21_V30_position, 22, 2, v30Part),
          singleRow (P::spkr1_MD21_G12T75_is_selected, 24, g12t75Part) },

        { choiceIndex (P::mic1_i5_is_selected), "i5-",
          singleRow (P::spkr1_i5_V30_is_selected, 27, v30Part),
          row (P::spkr1_i5_G12T75_is_selected, P::spkr1_i5_G12T75_position, 25, 2, g12t75Part) },

        { choiceIndex (P::mic1_SM7_is_selected), "SM7-",
          row (P::spkr1_SM7_V30_is_selected, P::spkr1_SM7_V30_position, 28, 4, v30Part),
          row (P::spkr1_SM7_G12T75_is_selected, P::spkr1_SM7_G12T75_position, 32, 2, g12t75Part) },

        // The SM58 was recorded on the V30 only, and takes it whatever its
        // speaker flag holds.
        { choiceIndex (P::mic1_SM58_is_selected), "SM58-",
          { noChoice, noChoice, 34, 1, v30Part },
          { noChoice, noChoice, 0, 0, g12t75Part } },
    }};

    bool isSet (float flagValue) noexcept
    {
        return flagValue != 0.0f;
    }

    int positionIndex (float positionValue, int numPositions) noexcept
    {
        if (! std::isfinite (positionValue))
            return -1;

        // Compared as a float first, so that no out-of-range value reaches the
        // int conversion; -0.5 truncates to -0, which is position 0.
        const auto truncated = std::trunc (positionValue);

        if (truncated < 0.0f || truncated >= (float) numPositions)
            return -1;

        return (int) truncated;
    }

    static const SpeakerRow* chooseSpeaker (const ModelRow& model, const ConvolutionEngine::MicChoices& choices) noexcept
    {
        for (auto* speaker : { &model.v30, &model.g12t75 })
        {
            if (speaker->numPositions == 0)
                continue;

            if (speaker->speakerFlag == noChoice || isSet (choices[(size_t) speaker->speakerFlag]))
                return speaker;
        }

        return nullptr;
    }

    juce::String composeIRFileName (const ConvolutionEngine::MicChoices& choices)
    {
        const ModelRow* model = nullptr;

        for (auto& candidate : models)
        {
            if (isSet (choices[(size_t) candidate.modelFlag]))
            {
                model = &candidate;
                break;
            }
        }

        if (model == nullptr)
            return {};

        juce::String name;
        auto* speaker = chooseSpeaker (*model, choices);

        if (speaker != nullptr)
        {
            const auto index = speaker->positionValue == noChoice
                                 ? 0
                                 : positionIndex (choices[(size_t) speaker->positionValue], speaker->numPositions);

            if (index >= 0)
                name << juce::String (speaker->firstNumber + index).paddedLeft ('0', 3);
        }

        if (isSet (choices[(size_t) tubeFlag]))
            name << tubeTag;
        else if (isSet (choices[(size_t) transistorFlag]))
            name << transistorTag;

        name << model->modelPart;

        if (speaker != nullptr)
            name << speaker->speakerPart;

        return name;
    }

    std::vector<juce::String> libraryFileNames()
    {
        std::vector<juce::String> names;

        for (auto& model : models)
            for (auto* speaker : { &model.v30, &model.g12t75 })
                for (int index = 0; index < speaker->numPositions; ++index)
                    for (auto* tag : { tubeTag, transistorTag })
                        names.push_back (juce::String (speaker->firstNumber + index).paddedLeft ('0', 3)
                                         + tag + model.modelPart + speaker->speakerPart);

        return names;
    }

    const char* rateFolderName (double sampleRate) noexcept
    {
        // Compared as doubles: the same as truncating to an integer for every
        // rate that has one, and NaN, infinities and huge rates never reach a
        // conversion; they fall through to the default folder.
        const auto truncated = std::trunc (sampleRate);

        if (truncated == 48000.0)  return "48000/";
        if (truncated == 96000.0)  return "96000/";

        return "44100/";
    }

    double rateFolderSampleRate (double sampleRate) noexcept
    {
        const auto truncated = std::trunc (sampleRate);

        if (truncated == 48000.0)  return 48000.0;
        if (truncated == 96000.0)  return 96000.0;

        return 44100.0;
    }

    IRFileLoader::RateConversion rateConversionFor (double sampleRate) noexcept
    {
        const auto folderRate = rateFolderSampleRate (sampleRate);

        if (std::trunc (sampleRate) == folderRate)
            return {};

        return { folderRate, sampleRate };
    }
}
