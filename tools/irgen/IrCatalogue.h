#pragma once

#include <juce_core/juce_core.h>

#include "irlibrary/IRCatalogue.h"

#include <vector>

namespace irgen
{

using IRCatalogue::Speaker;

/** One row of the library's catalogue: a model on a speaker with its run of
    position numbers. */
using CatalogueRow = IRCatalogue::Row;

/** The two power-amp flavours; they change how the amp damps the speaker. */
using IRCatalogue::PowerAmp;

/** One file of a rate folder. */
struct IrEntry
{
    CatalogueRow row;
    int position;       // 0 .. row.numPositions - 1
    PowerAmp amp;

    /** The position number, e.g. 1 for "001". */
    int number() const noexcept     { return row.firstNumber + position; }

    /** The file name inside a rate folder, e.g. "001a-SM57-V30-4x12.wav". */
    juce::String fileName() const;
};

/** The catalogue's rows, in position-number order. */
inline const auto& catalogueRows()  { return IRCatalogue::rows; }

/** Every file of one rate folder: each position number once with the tube
    tag and once with the transistor tag, in number order. */
std::vector<IrEntry> allEntries();

/** The rate folders' sample rates in Hz, in the catalogue's order. */
std::vector<int> libraryRates();

} // namespace irgen
