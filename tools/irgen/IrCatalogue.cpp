#include "IrCatalogue.h"

namespace irgen
{

juce::String modelName (MicModel m)
{
    switch (m)
    {
        case MicModel::sm57:    return "SM57";
        case MicModel::md421:   return "MD421";
        case MicModel::at4050:  return "AT4050";
        case MicModel::md21:    return "MD21";
        case MicModel::i5:      return "i5";
        case MicModel::sm7:     return "SM7";
        case MicModel::sm58:    return "SM58";
    }
    jassertfalse;
    return {};
}

juce::String speakerName (Speaker s)
{
    return s == Speaker::v30 ? "V30" : "G12T75";
}

juce::String IrEntry::fileName() const
{
    return juce::String (number()).paddedLeft ('0', 3)
         + (amp == PowerAmp::tube ? "a-" : "d-")
         + modelName (row.model) + "-"
         + speakerName (row.speaker) + "-4x12.wav";
}

const std::vector<CatalogueRow>& catalogueRows()
{
    static const std::vector<CatalogueRow> rows
    {
        { MicModel::sm57,   Speaker::v30,     1, 8 },
        { MicModel::sm57,   Speaker::g12t75,  9, 4 },
        { MicModel::md421,  Speaker::v30,    13, 3 },
        { MicModel::md421,  Speaker::g12t75, 16, 2 },
        { MicModel::at4050, Speaker::v30,    18, 3 },
        { MicModel::at4050, Speaker::g12t75, 21, 1 },
        { MicModel::md21,   Speaker::v30,    22, 2 },
        { MicModel::md21,   Speaker::g12t75, 24, 1 },
        { MicModel::i5,     Speaker::g12t75, 25, 2 },
        { MicModel::i5,     Speaker::v30,    27, 1 },
        { MicModel::sm7,    Speaker::v30,    28, 4 },
        { MicModel::sm7,    Speaker::g12t75, 32, 2 },
        { MicModel::sm58,   Speaker::v30,    34, 1 },
    };
    return rows;
}

std::vector<IrEntry> allEntries()
{
    std::vector<IrEntry> entries;

    for (const auto& row : catalogueRows())
        for (int p = 0; p < row.numPositions; ++p)
            for (auto amp : { PowerAmp::tube, PowerAmp::transistor })
                entries.push_back ({ row, p, amp });

    return entries;
}

const std::vector<int>& libraryRates()
{
    static const std::vector<int> rates { 44100, 48000, 96000 };
    return rates;
}

} // namespace irgen
