#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace irgen
{

/** The microphone models of the library, in the order the catalogue lists them. */
enum class MicModel { sm57, md421, at4050, md21, i5, sm7, sm58 };

/** The two speakers of the 4x12 cabinet. */
enum class Speaker { v30, g12t75 };

/** The two power-amp flavours; they change how the amp damps the speaker. */
enum class PowerAmp { tube, transistor };

/** One row of the catalogue: a model on a speaker with its run of position numbers. */
struct CatalogueRow
{
    MicModel model;
    Speaker speaker;
    int firstNumber;    // the position number of position 0
    int numPositions;   // 1 for a row without a position choice
};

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

/** The 13 catalogue rows: 34 position numbers from 1 to 34. */
const std::vector<CatalogueRow>& catalogueRows();

/** Every file of one rate folder (68 entries): each position number once
    with the tube tag and once with the transistor tag, in number order. */
std::vector<IrEntry> allEntries();

/** The rate folders' sample rates in Hz (folder names "44100", "48000", "96000"). */
const std::vector<int>& libraryRates();

/** The name of the library's top folder, which sits beside the executables. */
inline const char* libraryFolderName()  { return "IRs_QuillamoreCabs"; }

/** The model's part of a file name without its dash, e.g. "SM57". */
juce::String modelName (MicModel);

/** The speaker's name as it appears in file names, e.g. "G12T75". */
juce::String speakerName (Speaker);

} // namespace irgen
