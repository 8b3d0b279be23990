// The LV2 plug-in driven through its C entry points, as a minimal host does:
// ports the host never connects, or connects to NULL, must not be read or
// written. An unconnected input plays as silence.
//
// The bundle comes from CABSIM_LV2_BUNDLES (the folder holding
// Speaker_QuillamoreCabs.lv2), as for the host tests.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "plugin/Lv2ControlPorts.h"
#include "common/ParameterTable.h"

namespace
{
    constexpr int maxBlock = 256;
    constexpr double rate = 48000.0;
    // The framework's port order: audio in 1, 2, audio out 1, 2, atom in,
    // atom out, latency, free-wheeling, enable.
    constexpr uint32_t audioIn[] { 0, 1 }, audioOut[] { 2, 3 };
    constexpr uint32_t atomIn = 4, atomOut = 5;

    struct UridMap
    {
        std::vector<std::string> uris;

        static LV2_URID map (LV2_URID_Map_Handle h, const char* uri)
        {
            auto& self = *static_cast<UridMap*> (h);

            for (size_t i = 0; i < self.uris.size(); ++i)
                if (self.uris[i] == uri)
                    return (LV2_URID) i + 1;

            self.uris.emplace_back (uri);
            return (LV2_URID) self.uris.size();
        }
    };

    /** One instance of the plug-in with the features the framework needs and
        no port connected. */
    class RawInstance
    {
    public:
        RawInstance()
        {
            const auto* folder = std::getenv ("CABSIM_LV2_BUNDLES");
            const auto bundle = juce::File (folder != nullptr ? folder : "").getChildFile ("Speaker_QuillamoreCabs.lv2");

            if (! library.open (bundle.getChildFile ("Speaker_QuillamoreCabs.so").getFullPathName()))
                return;

            auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (library.getFunction ("lv2_descriptor"));

            if (entry == nullptr || (descriptor = entry (0)) == nullptr)
                return;

            mapFeature = { &uridMap, UridMap::map };
            const auto intType = UridMap::map (&uridMap, LV2_ATOM__Int);
            options[0] = { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__maxBlockLength),
                           sizeof (int32_t), intType, &blockLength };
            options[1] = { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__minBlockLength),
                           sizeof (int32_t), intType, &minBlockLength };
            options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

            const LV2_Feature map { LV2_URID__map, &mapFeature },
                              opts { LV2_OPTIONS__options, options },
                              bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
            const LV2_Feature* features[] { &map, &opts, &bounded, nullptr };

            handle = descriptor->instantiate (descriptor, rate, (bundle.getFullPathName() + "/").toRawUTF8(), features);
        }

        ~RawInstance()
        {
            if (handle != nullptr)
                descriptor->cleanup (handle);
        }

        bool isValid() const { return handle != nullptr; }
        LV2_URID map (const char* uri) { return UridMap::map (&uridMap, uri); }
        const char* unmap (LV2_URID urid) const { return urid >= 1 && urid <= uridMap.uris.size() ? uridMap.uris[urid - 1].c_str() : ""; }
        void connect (uint32_t port, void* data) { descriptor->connect_port (handle, port, data); }
        void activate() { if (descriptor->activate != nullptr) descriptor->activate (handle); }
        void run (uint32_t n) { descriptor->run (handle, n); }
        LV2_URID_Map& getMap() { return mapFeature; }

    private:
        juce::DynamicLibrary library;
        const LV2_Descriptor* descriptor = nullptr;
        UridMap uridMap;
        LV2_URID_Map mapFeature {};
        int32_t blockLength = maxBlock, minBlockLength = 1;
        LV2_Options_Option options[3] {};
        LV2_Handle handle = nullptr;
    };

    struct Channels
    {
        std::vector<float> in[2], out[2];

        Channels (int n)
        {
            for (auto& c : in)  c.assign ((size_t) n, 0.0f);
            for (auto& c : out) c.assign ((size_t) n, 12345.0f);   // not what the plug-in writes
        }
    };

    /** An empty input sequence and a host-sized output sequence. */
    struct AtomPorts
    {
        alignas (8) unsigned char inBytes[256] {};
        alignas (8) unsigned char outBytes[1 << 16] {};

        LV2_Atom_Sequence* input()  { return reinterpret_cast<LV2_Atom_Sequence*> (inBytes); }
        LV2_Atom_Sequence* output() { return reinterpret_cast<LV2_Atom_Sequence*> (outBytes); }

        void reset()
        {
            input()->atom.size = sizeof (LV2_Atom_Sequence_Body);
            output()->atom.size = sizeof (outBytes) - sizeof (LV2_Atom);
        }
    };

    bool allFinite (const std::vector<float>& v)
    {
        for (auto x : v)
            if (! std::isfinite (x))
                return false;
        return true;
    }

    float peak (const std::vector<float>& v)
    {
        float m = 0.0f;
        for (auto x : v)
            m = std::max (m, std::abs (x));
        return m;
    }
}

// Which ports a host connects, for a table of cases. Each case runs blocks of
// the announced length and one of twice that length (which a host must not
// send, but which must not crash either).
struct PortCase
{
    const char* name;
    bool inputs, outputs, atoms, disconnectAfterFirstBlock;
};

class Lv2UnconnectedPorts : public ::testing::TestWithParam<PortCase> {};

TEST_P (Lv2UnconnectedPorts, NeverReadsOrWritesAPortTheHostLeftOff)
{
    const auto c = GetParam();
    RawInstance plugin;

    if (std::getenv ("CABSIM_LV2_BUNDLES") == nullptr)
        GTEST_SKIP() << "CABSIM_LV2_BUNDLES is not set";

    ASSERT_TRUE (plugin.isValid());

    Channels channels (2 * maxBlock);
    AtomPorts atoms;

    // An impulse in each input: a connected input must be heard.
    channels.in[0][10] = channels.in[1][20] = 0.5f;

    const auto connectAll = [&] (bool inputs, bool outputs, bool atomPorts)
    {
        for (int i = 0; i < 2; ++i)
        {
            plugin.connect (audioIn[i], inputs ? channels.in[i].data() : nullptr);
            plugin.connect (audioOut[i], outputs ? channels.out[i].data() : nullptr);
        }

        plugin.connect (atomIn, atomPorts ? atoms.input() : nullptr);
        plugin.connect (atomOut, atomPorts ? atoms.output() : nullptr);
    };

    if (c.disconnectAfterFirstBlock)
        connectAll (true, true, true);
    else if (c.inputs || c.outputs || c.atoms)
        connectAll (c.inputs, c.outputs, c.atoms);

    plugin.activate();

    for (auto n : { maxBlock, maxBlock, 2 * maxBlock, maxBlock })
    {
        atoms.reset();
        plugin.run ((uint32_t) n);

        if (c.disconnectAfterFirstBlock)
            connectAll (c.inputs, c.outputs, c.atoms);
    }

    // The plug-in runs in real time (this host never says it free-wheels):
    // its IR sum comes once the change worker has built it, so a host that
    // plays on with a millisecond between its blocks hears the cabinet.
    if (c.inputs && c.outputs && ! c.disconnectAfterFirstBlock)
    {
        for (int n = 0; n < 2000 && peak (channels.out[0]) + peak (channels.out[1]) == 0.0f; ++n)
        {
            juce::Thread::sleep (1);
            atoms.reset();
            plugin.run ((uint32_t) maxBlock);
        }
    }

    if (c.outputs)
    {
        for (auto& out : channels.out)
            EXPECT_TRUE (allFinite (out));

        // Silence in gives silence out; an impulse gives the cabinet. (An
        // impulse heard before the inputs were taken away still rings on.)
        if (c.disconnectAfterFirstBlock)
            ;
        else if (c.inputs)
            EXPECT_GT (peak (channels.out[0]) + peak (channels.out[1]), 0.0f);
        else
            EXPECT_EQ (peak (channels.out[0]) + peak (channels.out[1]), 0.0f);
    }
    else if (! c.disconnectAfterFirstBlock)
    {
        for (auto& out : channels.out)
            EXPECT_EQ (out[0], 12345.0f) << "an unconnected output was written";
    }
}

INSTANTIATE_TEST_SUITE_P (Ports, Lv2UnconnectedPorts, ::testing::Values (
    PortCase { "nothing_connected",         false, false, false, false },
    PortCase { "only_outputs",              false, true,  true,  false },
    PortCase { "only_inputs",               true,  false, true,  false },
    PortCase { "no_atom_ports",             true,  true,  false, false },
    PortCase { "all_set_to_null_later",     false, false, false, true },
    PortCase { "inputs_set_to_null_later",  false, true,  true,  true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

namespace
{
    /** The atom type each parameter's Turtle declares (its rdfs:range), by
        identifier, read from the bundle's dsp.ttl. */
    std::map<std::string, std::string> declaredRanges()
    {
        const auto* folder = std::getenv ("CABSIM_LV2_BUNDLES");
        const auto ttl = juce::File (folder).getChildFile ("Speaker_QuillamoreCabs.lv2/dsp.ttl").loadFileAsString();
        std::map<std::string, std::string> ranges;

        for (int i = 0; i < ParameterTable::numParameters; ++i)
        {
            const juce::String id = ParameterTable::rows[(size_t) i].identifier;
            const auto subject = ttl.fromFirstOccurrenceOf ("\nplug:" + id + "\n\ta lv2:Parameter ;", false, false);
            ranges[id.toStdString()] = subject.upToFirstOccurrenceOf (" .\n", false, false)
                                              .fromFirstOccurrenceOf ("rdfs:range ", false, false)
                                              .upToFirstOccurrenceOf (" ;", false, false).toStdString();
        }

        return ranges;
    }

    /** An instance driven as a minimal host drives it, reading the values
        the plug-in tells on its atom output. */
    struct ValueListener
    {
        RawInstance plugin;
        Channels channels { maxBlock };
        AtomPorts atoms;
        LV2_URID patchSet = 0, patchGet = 0, property = 0, value = 0, objectType = 0;
        LV2_URID floatType = 0, intType = 0, boolType = 0;

        struct Told { std::string type; float value; };

        ValueListener()
        {
            if (! plugin.isValid())
                return;

            for (int i = 0; i < 2; ++i)
            {
                plugin.connect (audioIn[i], channels.in[i].data());
                plugin.connect (audioOut[i], channels.out[i].data());
            }

            plugin.connect (atomIn, atoms.input());
            plugin.connect (atomOut, atoms.output());
            plugin.activate();

            patchSet = plugin.map (LV2_PATCH__Set);
            patchGet = plugin.map (LV2_PATCH__Get);
            property = plugin.map (LV2_PATCH__property);
            value = plugin.map (LV2_PATCH__value);
            objectType = plugin.map (LV2_ATOM__Object);
            floatType = plugin.map (LV2_ATOM__Float);
            intType = plugin.map (LV2_ATOM__Int);
            boolType = plugin.map (LV2_ATOM__Bool);
        }

        /** Runs up to `blocks` blocks (the first with a patch:Get when
            asked), until every value was told; returns what was. */
        std::map<std::string, Told> listen (int blocks, bool askFirst = false)
        {
            std::map<std::string, Told> told;

            for (int block = 0; block < blocks && told.size() < (size_t) ParameterTable::numParameters; ++block)
            {
                atoms.reset();

                if (askFirst && block == 0)
                    writePatchGet();

                plugin.run ((uint32_t) maxBlock);

                LV2_ATOM_SEQUENCE_FOREACH (atoms.output(), event)
                {
                    if (event->body.type != objectType)
                        continue;

                    const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                    const LV2_Atom* key = nullptr;
                    const LV2_Atom* number = nullptr;
                    lv2_atom_object_get (object, property, &key, value, &number, 0);

                    if (object->body.otype != patchSet || key == nullptr || number == nullptr)
                        continue;

                    const std::string uri = plugin.unmap (reinterpret_cast<const LV2_Atom_URID*> (key)->body);
                    const auto id = uri.substr (uri.rfind (':') + 1);

                    if (number->type == floatType)
                        told[id] = { "atom:Float", reinterpret_cast<const LV2_Atom_Float*> (number)->body };
                    else if (number->type == intType)
                        told[id] = { "atom:Int", (float) reinterpret_cast<const LV2_Atom_Int*> (number)->body };
                    else if (number->type == boolType)
                        told[id] = { "atom:Bool", (float) reinterpret_cast<const LV2_Atom_Bool*> (number)->body };
                    else
                        told[id] = { std::string ("type ") + plugin.unmap (number->type), 0.0f };
                }

                juce::Thread::sleep (5);
            }

            return told;
        }

        /** A patch:Get of all properties, as a host asks after it lost track. */
        void writePatchGet()
        {
            LV2_Atom_Forge forge;
            lv2_atom_forge_init (&forge, &plugin.getMap());
            lv2_atom_forge_set_buffer (&forge, atoms.inBytes, sizeof (atoms.inBytes));
            LV2_Atom_Forge_Frame sequence, object;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, patchGet);
            lv2_atom_forge_pop (&forge, &object);
            lv2_atom_forge_pop (&forge, &sequence);
        }
    };
}

// An LV2 host learns a parameter's value only from the plug-in: a fresh
// instance sends every value (a patch:Set on its atom output) within its
// first blocks, once its message thread has had its turn, each in the atom
// type its Turtle declares (a host that reads the type strictly would drop
// a switch sent as a float). A host's patch:Get has them all sent again.
TEST (Lv2Values, EveryValueIsToldInItsDeclaredTypeAtTheStartAndWhenAsked)
{
    if (std::getenv ("CABSIM_LV2_BUNDLES") == nullptr)
        GTEST_SKIP() << "CABSIM_LV2_BUNDLES is not set";

    ValueListener host;
    ASSERT_TRUE (host.plugin.isValid());
    const auto declared = declaredRanges();
    auto told = host.listen (200);
    ASSERT_EQ (told.size(), (size_t) ParameterTable::numParameters);

    // The values as raw values, as the Turtle's ranges say: the defaults,
    // but for the three requests, which the first block served.
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        const auto& row = ParameterTable::rows[(size_t) i];
        SCOPED_TRACE (row.identifier);
        const auto served = i == ParameterTable::mic1_load_new_IR || i == ParameterTable::mic2_load_new_IR
                         || i == ParameterTable::create_new_IRsum;
        EXPECT_FLOAT_EQ (told[row.identifier].value, served ? 0.0f : row.defaultValue);
        EXPECT_EQ (told[row.identifier].type, declared.at (row.identifier));
    }

    EXPECT_EQ (declared.at ("balance"), "atom:Float");
    EXPECT_EQ (declared.at ("spkr1_SM7_V30_position"), "atom:Int");
    EXPECT_EQ (declared.at ("mic1_is_activated"), "atom:Bool");

    // Quiet once told; then a patch:Get, and every value comes again.
    EXPECT_TRUE (host.listen (20).empty());
    told = host.listen (200, true);
    EXPECT_EQ (told.size(), (size_t) ParameterTable::numParameters);
    EXPECT_EQ (told["spkr1_SM7_V30_position"].type, "atom:Int");
    EXPECT_EQ (told["spkr1_SM7_V30_position"].value, 2.0f);
}

namespace
{
    /** The LV2 index of a row's control port. */
    uint32_t controlPortOf (int row)
    {
        for (int k = 0; k < Lv2ControlPorts::numPorts; ++k)
            if (Lv2ControlPorts::rows.row[k] == row)
                return Lv2ControlPorts::firstIndex + (uint32_t) k;

        ADD_FAILURE() << "row " << row << " has no control port";
        return 0;
    }

    /** An atom sequence a test host builds in a buffer of its own. */
    struct HostSequence
    {
        std::vector<uint64_t> buffer;
        LV2_Atom_Forge forge;
        LV2_Atom_Forge_Frame frame;

        HostSequence (LV2_URID_Map& map, size_t bytes) : buffer (bytes / sizeof (uint64_t), 0)
        {
            lv2_atom_forge_init (&forge, &map);
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), buffer.size() * sizeof (uint64_t));
            lv2_atom_forge_sequence_head (&forge, &frame, 0);
        }

        void patchSet (LV2_URID set, LV2_URID property, LV2_URID value, LV2_URID parameter, float to)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, set);
            lv2_atom_forge_key (&forge, property);
            lv2_atom_forge_urid (&forge, parameter);
            lv2_atom_forge_key (&forge, value);
            lv2_atom_forge_float (&forge, to);
            lv2_atom_forge_pop (&forge, &object);
        }

        /** An event of `bytes` bytes in all (time stamp and atom) whose atom
            no plug-in reads. */
        void filler (LV2_URID type, uint32_t bytes)
        {
            const std::vector<uint8_t> body (bytes - sizeof (int64_t) - sizeof (LV2_Atom), 0);
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_atom (&forge, (uint32_t) body.size(), type);
            lv2_atom_forge_write (&forge, body.data(), (uint32_t) body.size());
        }

        LV2_Atom_Sequence* get()
        {
            lv2_atom_forge_pop (&forge, &frame);
            return reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
        }
    };
}

// A host's control port holds any float. A value that is no number changes
// nothing, one outside the row's range writes the range's end; a port never
// connected, or connected and then set to NULL, keeps the row's value, and a
// port that holds a number again writes it.
TEST (Lv2Values, ControlPortsWriteTheirRowsAndNoValueBreaksThem)
{
    if (std::getenv ("CABSIM_LV2_BUNDLES") == nullptr)
        GTEST_SKIP() << "CABSIM_LV2_BUNDLES is not set";

    struct Case { int row; float port, expected; };
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Case cases[] {
        { ParameterTable::mic1_delay_ms,          1.5f,     1.5f },     // an ordinary write
        { ParameterTable::balance,                nan,     -0.5f },     // the defaults stay
        { ParameterTable::output_level,           inf,      0.0f },
        { ParameterTable::mic2_delay_ms,         -inf,      0.0f },
        { ParameterTable::low_cut,                1.0e30f,  300.0f },   // the range's ends
        { ParameterTable::high_cut,              -1.0e30f,  2000.0f },
        { ParameterTable::spkr1_SM7_V30_position, 99.0f,    3.0f },
        { ParameterTable::mic1_is_activated,     -5.0f,     0.0f },
    };

    ValueListener host;
    ASSERT_TRUE (host.plugin.isValid());
    host.listen (200);   // what a fresh instance tells

    for (auto& c : cases)
        host.plugin.connect (controlPortOf (c.row), &c.port);

    const auto check = [&] (const char* when)
    {
        auto told = host.listen (200, true);
        ASSERT_EQ (told.size(), (size_t) ParameterTable::numParameters) << when;

        for (const auto& c : cases)
            EXPECT_FLOAT_EQ (told[ParameterTable::rows[(size_t) c.row].identifier].value, c.expected)
                << ParameterTable::rows[(size_t) c.row].identifier << ", " << when;

        EXPECT_FLOAT_EQ (told["mic2_is_activated"].value, 1.0f) << "a port never connected, " << when;
        EXPECT_TRUE (allFinite (host.channels.out[0]) && allFinite (host.channels.out[1])) << when;
    };

    check ("after the first writes");

    // The ordinary write's port taken away (what it points at is no longer
    // read); balance's port holds a number again.
    host.plugin.connect (controlPortOf (ParameterTable::mic1_delay_ms), nullptr);
    cases[0].port = 0.25f;
    cases[1].port = 0.25f;
    cases[1].expected = 0.25f;
    check ("after a port went NULL and one held a number again");
}

// In a block where ports changed the wrapper reads the guard's own sequence:
// the ports' writes, then the host's events as far as they fit. An event that
// does not fit is dropped whole: a time stamp copied without its event would
// have the wrapper read on past the copy, into what an earlier block left
// there (here a patch:Set that put "balance" back where the port moved it
// from) or past the buffer's end.
TEST (Lv2Values, AHostSequenceLongerThanTheGuardsCopyLosesWholeEventsOnly)
{
    if (std::getenv ("CABSIM_LV2_BUNDLES") == nullptr)
        GTEST_SKIP() << "CABSIM_LV2_BUNDLES is not set";

    ValueListener host;
    ASSERT_TRUE (host.plugin.isValid());
    host.listen (200);

    const auto set = host.patchSet, property = host.property, value = host.value;
    const auto balance = host.plugin.map ("https://vuro-audio-plugins.invalid/plugins/Speaker_QuillamoreCabs:balance");
    const auto fillerType = host.plugin.map ("urn:cabsim:test#filler");

    // The guard's sequence: its head, one port's patch:Set, then the host's
    // events. A filler size whose last copy leaves room for a time stamp but
    // not the next filler, with the space after that stamp where block 1
    // put one of its patch:Sets.
    constexpr uint32_t head = sizeof (LV2_Atom_Sequence), set72 = Lv2ControlPorts::patchSetBytes;
    constexpr uint32_t room = Lv2ControlPorts::sequenceBytes - head - set72;
    uint32_t fillerBytes = 0;

    for (uint32_t e = 2 * set72; e < 4096 && fillerBytes == 0; e += 8)
        if ((room / e) * e % set72 == 0 && room % e >= set72)
            fillerBytes = e;

    ASSERT_NE (fillerBytes, 0u);

    float outputLevelPort = -6.0f, balancePort = -0.5f;
    host.plugin.connect (controlPortOf (ParameterTable::output_level), &outputLevelPort);
    host.plugin.connect (controlPortOf (ParameterTable::balance), &balancePort);

    // Block 1: output level's port changed; the host sets balance to 0.25
    // more often than fits.
    HostSequence first (host.plugin.getMap(), 2 * Lv2ControlPorts::sequenceBytes);

    for (uint32_t i = 0; i <= room / set72; ++i)
        first.patchSet (set, property, value, balance, 0.25f);

    host.atoms.reset();
    host.plugin.connect (atomIn, first.get());
    host.plugin.run ((uint32_t) maxBlock);

    // Block 2: balance's port moves it to 0.75; the host's events are
    // fillers, more than fit.
    HostSequence second (host.plugin.getMap(), 2 * Lv2ControlPorts::sequenceBytes);

    for (uint32_t i = 0; i <= room / fillerBytes; ++i)
        second.filler (fillerType, fillerBytes);

    balancePort = 0.75f;
    host.atoms.reset();
    host.plugin.connect (atomIn, second.get());
    host.plugin.run ((uint32_t) maxBlock);

    host.plugin.connect (atomIn, host.atoms.input());
    auto told = host.listen (200, true);
    EXPECT_FLOAT_EQ (told["balance"].value, 0.75f);
    EXPECT_FLOAT_EQ (told["output_level"].value, -6.0f);
}
