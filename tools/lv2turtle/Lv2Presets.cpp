/*
 * Moves the preset blocks of a bundle's manifest into Turtle files of their own and leaves short
 * entries behind that point to them. takePresets cuts the blocks out of a working copy, then a
 * file and an entry are written for each, and the state key is defined last. The caller's manifest
 * changes only after all of that has succeeded, but the presets folder is emptied and refilled
 * along the way.
 */
#include "Lv2Presets.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace
{
    const std::string presetClass = "\n\ta pset:Preset ;\n";
    const std::string labelHead = "\trdfs:label \"";

    struct Preset
    {
        std::string subject;   // "<...#presetN>"
        std::string label;
        std::string block;     // the framework's whole block, up to its " .\n"
    };

    // Runs of other characters become one underscore, with none at either end: "Clean (Bright) 2"
    // gives clean_bright_2.ttl. A label without letters or digits gives just .ttl, which the
    // caller refuses.
    std::string fileNameFor (const std::string& label)
    {
        std::string name;

        for (const auto c : label)
        {
            if (std::isalnum ((unsigned char) c))
                name += (char) std::tolower ((unsigned char) c);
            else if (! name.empty() && name.back() != '_')
                name += '_';
        }

        while (! name.empty() && name.back() == '_')
            name.pop_back();

        return name + ".ttl";
    }

    /** The framework's preset blocks, each cut out of the manifest. */
    bool takePresets (std::string& manifest, std::vector<Preset>& presets, std::string& error)
    {
        // The search restarts from the beginning because the block just found has been erased and
        // the positions after it have shifted.
        for (auto at = manifest.find (presetClass); at != std::string::npos; at = manifest.find (presetClass))
        {
            const auto start = manifest.rfind ("\n<", at);
            const auto end = manifest.find (" .\n", at);
            const auto label = manifest.find (labelHead, at);
            const auto labelEnd = label == std::string::npos ? label : manifest.find ("\" ;\n", label);

            // (A short entry this tool wrote has no state: the manifest was
            // rewritten already, and is not taken for the framework's.)
            const auto state = manifest.find ("\tstate:state [", at);

            // A hit beyond end belongs to a later block, so it counts as missing here.
            if (start == std::string::npos || end == std::string::npos || labelEnd == std::string::npos || labelEnd > end
                 || state == std::string::npos || state > end)
            {
                error = "a preset in manifest.ttl is not what the framework writes";
                return false;
            }

            Preset preset;
            preset.subject = manifest.substr (start + 1, at - start - 1);
            preset.label = manifest.substr (label + labelHead.size(), labelEnd - label - labelHead.size());
            preset.block = manifest.substr (start + 1, end + 3 - start - 1);
            presets.push_back (preset);

            // The block and the empty line after it.
            const auto next = manifest.compare (end + 3, 1, "\n") == 0 ? end + 4 : end + 3;
            // The line end before the subject stays, since the search for the next block's start
            // needs it in front of the <.
            manifest.erase (start + 1, next - start - 1);
        }

        return true;
    }

    const char* presetPrefixes =
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
        "\n";

    // npos carries through both searches, so a missing line gives an empty string, which the
    // caller treats as an error.
    std::string appliesToLine (const std::string& block)
    {
        const auto at = block.find ("\tlv2:appliesTo ");
        const auto end = at == std::string::npos ? at : block.find ('\n', at);
        return end == std::string::npos ? std::string() : block.substr (at, end + 1 - at);
    }
}

bool movePresetsToOwnFiles (const std::string& bundle, std::string& manifest, std::string& error)
{
    auto rest = manifest;
    std::vector<Preset> presets;

    if (! takePresets (rest, presets, error))
        return false;

    if (presets.empty())
        return true;

    namespace fs = std::filesystem;
    const auto folder = fs::path (bundle) / "presets";
    std::error_code failure;
    // Clearing the folder drops files of presets that no longer exist. It is also needed because
    // create_directories returns false for a folder that is already there, which would be taken
    // for a failure below.
    fs::remove_all (folder, failure);

    if (! fs::create_directories (folder, failure))
    {
        error = "cannot create " + folder.string();
        return false;
    }

    std::set<std::string> names;

    // What is left ends with one line end; each entry follows an empty line.
    while (! rest.empty() && (rest.back() == '\n' || rest.back() == '\t' || rest.back() == ' '))
        rest.pop_back();

    rest += '\n';

    for (const auto& preset : presets)
    {
        const auto name = fileNameFor (preset.label);
        const auto appliesTo = appliesToLine (preset.block);

        // Labels such as "Lead 1" and "lead-1" both give lead_1.ttl; the second is refused, as it
        // would overwrite the first file.
        if (name == ".ttl" || ! names.insert (name).second || appliesTo.empty())
        {
            error = "the preset \"" + preset.label + "\" has no file name of its own";
            return false;
        }

        std::ofstream out (folder / name, std::ios::binary | std::ios::trunc);
        out << presetPrefixes << preset.block << "\n";

        if (! out)
        {
            error = "cannot write " + (folder / name).string();
            return false;
        }

        rest += "\n" + preset.subject + presetClass + appliesTo
              + labelHead + preset.label + "\" ;\n"
              + "\trdfs:seeAlso <presets/" + name + "> .\n";
    }

    // The key of the presets' state, the framework's own: defined, so that
    // the schemas know it (a host needs no more than the key itself).
    const auto& first = presets.front().block;
    // The first preset's key stands for all of them. The searched text is 14 characters long
    // without its <, so the cut starts at < and ends with >.
    const auto keyStart = first.find ("state:state [ <");
    const auto keyEnd = keyStart == std::string::npos ? keyStart : first.find ('>', keyStart);

    if (keyEnd == std::string::npos)
    {
        error = "the preset \"" + presets.front().label + "\" has no state key";
        return false;
    }

    // These lines use the rdfs: and xsd: prefixes, which the manifest must already declare.
    rest += "\n" + first.substr (keyStart + 14, keyEnd + 1 - keyStart - 14) + "\n"
            "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
            "\trdfs:label \"program\" ;\n"
            "\trdfs:comment \"The index of the plug-in's program that a preset loads.\" ;\n"
            "\trdfs:range xsd:int .\n";

    manifest = rest;
    return true;
}
