#include "IrCatalogue.h"

namespace irgen
{

juce::String IrEntry::fileName() const
{
    return juce::String (number()).paddedLeft ('0', 3)
         + (amp == PowerAmp::tube ? IRCatalogue::tubeTag : IRCatalogue::transistorTag)
         + row.model + "-"
         + IRCatalogue::speakerName (row.speaker) + "-4x12.wav";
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

std::vector<int> libraryRates()
{
    std::vector<int> rates;

    for (const auto& folder : IRCatalogue::rateFolders)
        rates.push_back (folder.sampleRate);

    return rates;
}

} // namespace irgen
