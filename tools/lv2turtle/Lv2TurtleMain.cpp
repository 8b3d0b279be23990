// Gives the LV2 bundle's Turtle, as the framework's writer made it, what that
// writer cannot say about our parameters:
// - every row a host may automate is a control input port as well
//   (source/plugin/Lv2ControlPorts.h), after the framework's own ports: hosts
//   show, automate and save a port's value themselves. Its range, default and
//   unit (units:unit: dB, Hz, ms) are the row's; a switch is lv2:toggled, a
//   position lv2:integer, and a cut's end where it cuts nothing a scale point
//   "off". No row is a writable property any more (a host that shows both
//   would show it twice); the rows the system writes itself (the requests,
//   the eco-mode marker) and the clip flag are no port and stay readable.
// - every row stays a readable lv2:Parameter, the values the plug-in sends:
//   a switch's range is atom:Bool, a position's atom:Int; "balance" and the
//   tone controls stay atom:Float and carry their units;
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

#include "common/ToneControls.h"
#include "plugin/Lv2ControlPorts.h"
#include "processor/HostParameters.h"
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

    /** Without the "\tpatch:writable" statement: every row a host may write
        is a port. */
    bool dropWritable (std::string& dsp)
    {
        const auto start = dsp.find ("\tpatch:writable");
        const auto end = start == std::string::npos ? start : dsp.find (" ;\n", start);

        if (end == std::string::npos)
            return false;

        dsp.erase (start, end + 3 - start);
        return true;
    }

    /** A number as Turtle reads a decimal. */
    std::string decimal (float value)
    {
        std::ostringstream s;
        s << value;
        auto text = s.str();
        return text.find_first_of (".e") == std::string::npos ? text + ".0" : text;
    }

    /** The control port of the k-th row a host may automate. */
    std::string controlPort (int k)
    {
        const auto row = Lv2ControlPorts::rows.row[k];
        const std::string identifier = ParameterTable::rows[(size_t) row].identifier;
        const auto range = ParameterRanges::of (row);
        const auto unit = lv2Unit (range.unit);

        std::string port = "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                           "\t\tlv2:index " + std::to_string (Lv2ControlPorts::firstIndex + (uint32_t) k) + " ;\n"
                           "\t\tlv2:symbol \"" + identifier + "\" ;\n"
                           "\t\tlv2:name \"" + identifier + "\" ;\n"
                           "\t\tlv2:default " + decimal (ParameterTable::rows[(size_t) row].defaultValue) + " ;\n"
                           "\t\tlv2:minimum " + decimal (range.minimum) + " ;\n"
                           "\t\tlv2:maximum " + decimal (range.maximum) + " ;\n";

        switch (ParameterKinds::shownAs (row))
        {
            case ParameterKinds::Shown::switchValue: port += "\t\tlv2:portProperty lv2:toggled ;\n"; break;
            case ParameterKinds::Shown::position:    port += "\t\tlv2:portProperty lv2:integer ;\n"; break;
            case ParameterKinds::Shown::continuous:
            case ParameterKinds::Shown::internal:
            case ParameterKinds::Shown::output:      break;
        }

        if (! unit.empty())
            port += "\t\tunits:unit " + unit + " ;\n";

        if (ParameterTable::isToneRow (row) && ToneControls::hasOffEnd (row))
            port += "\t\tlv2:scalePoint [ rdfs:label \"" + std::string (ToneControls::offText) + "\" ; rdf:value "
                    + decimal (ToneControls::offValue (row)) + " ] ;\n";

        return port;
    }

    /** The control ports after the framework's last port, the enabled port. */
    bool addControlPorts (std::string& dsp)
    {
        const auto last = dsp.find ("\t\tlv2:index " + std::to_string (Lv2ControlPorts::firstIndex - 1) + " ;\n");
        const std::string close = "\t] ;\n";
        const auto end = last == std::string::npos ? last : dsp.find (close, last);

        if (end == std::string::npos)
            return false;

        std::string ports;

        for (int k = 0; k < Lv2ControlPorts::numPorts; ++k)
            ports += "\t] , [\n" + controlPort (k);

        dsp.insert (end, ports);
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
    ok = ok && dropWritable (dsp) && addControlPorts (dsp)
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
