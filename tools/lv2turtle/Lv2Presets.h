#pragma once

#include <string>

/** The plug-in's programs as LV2 presets of their own: the framework's
    writer puts one block per program into manifest.ttl (its label, and a
    state that names the program by index, which the plug-in's restore turns
    into setCurrentProgram). Each block moves into a file of its own,
    "presets/<label in lower case, words joined by _>.ttl", with the
    prefixes it uses; the manifest keeps a short entry per preset (its class,
    the plug-in it applies to, its label) that points to the file with
    rdfs:seeAlso, as LV2 hosts expect of a bundle's presets.

    Returns false, with the reason in `error`, when the manifest holds a
    preset block of another shape or a file cannot be written; the manifest
    is then left as it was. A manifest without presets is left alone. */
bool movePresetsToOwnFiles (const std::string& bundle, std::string& manifest, std::string& error);
