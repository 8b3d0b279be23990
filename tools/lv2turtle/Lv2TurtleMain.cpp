// Gives the LV2 bundle's Turtle, as the framework's writer made it, what that
// writer cannot say about our parameters, in forms the LV2 schemas accept for
// an lv2:Parameter:
// - a switch's range is atom:Bool, a position's atom:Int (hosts then show a
//   toggle and whole-number steps); "balance" stays atom:Float;
// - the tone controls carry their units (units:unit: dB, Hz, ms), which the
//   writer knows nothing of; the LV2 schemas allow a unit on a parameter
//   (scale points, which could name a cut's "off" end, only on a port);
// - the clip flag is readable but not writable: hosts show it as an output.
//   (An lv2:Parameter has no way to say "not automatable"; the requests and
//   the eco-mode marker stay writable, so that hosts keep seeing them.)
// - the plug-in's class is lv2:SimulatorPlugin (it simulates a miked
//   cabinet), in the manifest and in the plug-in's own data.
// - the programs (the factory sounds) as presets in files of their own
//   (Lv2Presets.h).
//
// usage: cabsim_lv2_turtle BUNDLE_FOLDER   (rewrites manifest.ttl and dsp.ttl)

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "processor/ParameterKinds.h"
#include "Lv2Presets.h"

namespace
{
    bool read (const std::string& path, std::string& text)
    {
        std::ifstream in (path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
        return static_cast<bool> (in);
    }

    bool write (const std::string& path, const std::string& text)
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool> (out);
    }

    bool replaceOnce (std::string& text, const std::string& from, const std::string& to, size_t start = 0)
    {
        const auto at = text.find (from, start);

        if (at == std::string::npos)
            return false;

        text.replace (at, from.size(), to);
        return true;
    }

    const char* rangeFor (ParameterKinds::ValueType type)
    {
        switch (type)
        {
            case ParameterKinds::ValueType::boolean: return "atom:Bool";
            case ParameterKinds::ValueType::integer: return "atom:Int";
            case ParameterKinds::ValueType::real:    break;
        }

        return "atom:Float";
    }

    /** The LV2 unit for a unit the ranges name; empty for none. */
    std::string lv2Unit (const std::string& unit)
    {
        if (unit == "dB") return "units:db";
        if (unit == "Hz") return "units:hz";
        if (unit == "ms") return "units:ms";
        return {};
    }

    bool isWritable (int index)
    {
        return ParameterKinds::shownAs (index) != ParameterKinds::Shown::output;
    }

    /** The list after "\tpatch:writable" without the rows hosts must not write. */
    bool filterWritable (std::string& dsp)
    {
        const std::string head = "\tpatch:writable";
        const auto start = dsp.find (head);
        const auto end = start == std::string::npos ? start : dsp.find (" ;\n", start);

        if (end == std::string::npos)
            return false;

        std::string kept;

        for (int i = 0; i < ParameterTable::numParameters; ++i)
        {
            const auto entry = std::string ("\n\t\tplug:") + ParameterTable::rows[(size_t) i].identifier;
            const auto list = dsp.substr (start, end - start);
            const auto found = (list + " ,").find (entry + " ,") != std::string::npos;

            if (found && isWritable (i))
                kept += (kept.empty() ? "" : " ,") + entry;
        }

        dsp.replace (start, end - start, head + kept);
        return true;
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: cabsim_lv2_turtle BUNDLE_FOLDER\n";
        return 2;
    }

    const std::string bundle = argv[1];
    std::string manifest, dsp;

    if (! read (bundle + "/manifest.ttl", manifest) || ! read (bundle + "/dsp.ttl", dsp))
    {
        std::cerr << "cabsim_lv2_turtle: cannot read the Turtle in " << bundle << "\n";
        return 1;
    }

    bool ok = true;

    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        const auto subject = std::string ("\nplug:") + ParameterTable::rows[(size_t) i].identifier + "\n\ta lv2:Parameter ;";
        const auto at = dsp.find (subject);
        const auto unit = lv2Unit (ParameterRanges::of (i).unit);
        ok = ok && at != std::string::npos
                && replaceOnce (dsp, "rdfs:range atom:Float ;",
                                std::string ("rdfs:range ") + rangeFor (ParameterKinds::valueTypeOf (i)) + " ;"
                                    + (unit.empty() ? "" : "\n\tunits:unit " + unit + " ;"),
                                at);
    }

    const std::string pluginClass = "\ta lv2:Plugin ;", simulator = "\ta lv2:SimulatorPlugin , lv2:Plugin ;";
    ok = ok && filterWritable (dsp)
            && replaceOnce (dsp, pluginClass, simulator)
            && replaceOnce (manifest, pluginClass, simulator);

    if (! ok)
    {
        std::cerr << "cabsim_lv2_turtle: the Turtle in " << bundle << " is not what the framework writes\n";
        return 1;
    }

    if (std::string error; ! movePresetsToOwnFiles (bundle, manifest, error))
    {
        std::cerr << "cabsim_lv2_turtle: " << error << "\n";
        return 1;
    }

    return write (bundle + "/manifest.ttl", manifest) && write (bundle + "/dsp.ttl", dsp) ? 0 : 1;
}
