/*
 * Expands the catalogue's rows into one entry per position and power amp, and passes on its file
 * names and sample rates.
 */
#include "IrCatalogue.h"

namespace irgen
{

juce::String IrEntry::fileName() const
{
    return IRCatalogue::fileName (number(), amp, row.model, row.speaker).c_str();
}

std::vector<IrEntry> allEntries()
{
    std::vector<IrEntry> entries;

    // A row with 3 positions yields 6 entries, tube before transistor at each.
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
