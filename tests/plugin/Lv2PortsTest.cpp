// The LV2 plug-in driven through its C entry points, as a minimal host does:
// ports the host never connects, or connects to NULL, must not be read or
// written. An unconnected input plays as silence.
//
// The bundle comes from CABSIM_LV2_BUNDLES (the folder holding
// Speaker_QuillamoreCabs.lv2), as for the host tests.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "processor/ParameterTable.h"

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
        alignas (8) unsigned char inBytes[sizeof (LV2_Atom_Sequence)] {};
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

// An LV2 host learns a parameter's value only from the plug-in: a fresh
// instance sends every value (a patch:Set on its atom output) within its
// first blocks, once its message thread has had its turn.
TEST (Lv2Values, AFreshInstanceTellsTheHostEveryValue)
{
    if (std::getenv ("CABSIM_LV2_BUNDLES") == nullptr)
        GTEST_SKIP() << "CABSIM_LV2_BUNDLES is not set";

    RawInstance plugin;
    ASSERT_TRUE (plugin.isValid());

    Channels channels (maxBlock);
    AtomPorts atoms;

    for (int i = 0; i < 2; ++i)
    {
        plugin.connect (audioIn[i], channels.in[i].data());
        plugin.connect (audioOut[i], channels.out[i].data());
    }

    plugin.connect (atomIn, atoms.input());
    plugin.connect (atomOut, atoms.output());
    plugin.activate();

    const auto patchSet = plugin.map (LV2_PATCH__Set), property = plugin.map (LV2_PATCH__property),
               value = plugin.map (LV2_PATCH__value), floatType = plugin.map (LV2_ATOM__Float),
               objectType = plugin.map (LV2_ATOM__Object);
    std::map<std::string, float> told;

    for (int block = 0; block < 200 && told.size() < (size_t) ParameterTable::numParameters; ++block)
    {
        atoms.reset();
        plugin.run ((uint32_t) maxBlock);

        LV2_ATOM_SEQUENCE_FOREACH (atoms.output(), event)
        {
            if (event->body.type != objectType)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            const LV2_Atom* key = nullptr;
            const LV2_Atom* number = nullptr;
            lv2_atom_object_get (object, property, &key, value, &number, 0);

            if (object->body.otype == patchSet && key != nullptr && number != nullptr && number->type == floatType)
            {
                const std::string uri = plugin.unmap (reinterpret_cast<const LV2_Atom_URID*> (key)->body);
                told[uri.substr (uri.rfind (':') + 1)] = reinterpret_cast<const LV2_Atom_Float*> (number)->body;
            }
        }

        juce::Thread::sleep (5);
    }

    ASSERT_EQ (told.size(), (size_t) ParameterTable::numParameters);

    // The values as raw values, as the Turtle's ranges say: the defaults,
    // but for the three requests, which the first block served.
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        const auto& row = ParameterTable::rows[(size_t) i];
        const auto served = i == ParameterTable::mic1_load_new_IR || i == ParameterTable::mic2_load_new_IR
                         || i == ParameterTable::create_new_IRsum;
        EXPECT_FLOAT_EQ (told[row.identifier], served ? 0.0f : row.defaultValue) << row.identifier;
    }
}
