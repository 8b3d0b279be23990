// The plug-in bundles in a host built on the framework's hosting classes
// (AudioPluginFormatManager with VST3 and LV2): each bundle is scanned and
// instantiated as a host does it, and judged by the processor linked directly
// into this program.
//
// The bundles to load come from the environment (set by ctest):
//   CABSIM_VST3_BUNDLE   path of Speaker_QuillamoreCabs.vst3
//   CABSIM_LV2_BUNDLES   folder holding Speaker_QuillamoreCabs.lv2
//   CABSIM_SNAPSHOT_DIR  where the editor snapshots go (PNG)
// A format whose variable is unset is not tested (each ctest entry names one).

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <vector>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

#include "processor/FactorySounds.h"
#include "processor/HostParameters.h"
#include "processor/ParameterRanges.h"
#include "common/ParameterTable.h"
#include "processor/PluginProcessor.h"
#include "render/RenderTestSupport.h"
#include "support/ClickFigure.h"
#include "support/HeapCounter.h"

namespace
{
    constexpr auto lv2Uri = "https://vuro-audio-plugins.invalid/plugins/Speaker_QuillamoreCabs";
    constexpr int numChannels = 2;

    /** How the hosted instances and the linked processor run. Offline (a
        host's bounce), each change is heard from the block that asks for it,
        so that outputs compare sample for sample; in real time a change
        comes once the plug-in's change worker has prepared it. */
    enum class Mode { offline, realtime };

    juce::String environment (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? juce::String (value) : juce::String();
    }

    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** One format's bundle, scanned once per process. */
    struct HostedFormat
    {
        const char* name;      // "VST3" or "LV2"
        const char* variable;  // the environment variable naming its bundle

        bool isAvailable() const { return environment (variable).isNotEmpty(); }
    };

    void PrintTo (const HostedFormat& format, std::ostream* os) { *os << format.name; }

    /** The host: a format manager with the default formats (VST3 and LV2 are
        compiled in), and the description of our plug-in in one bundle. */
    class Host
    {
    public:
        explicit Host (const HostedFormat& f)
        {
            manager.addDefaultFormats();

            for (auto* candidate : manager.getFormats())
                if (candidate->getName() == f.name)
                    format = candidate;

            if (format == nullptr)
                return;

            const auto location = environment (f.variable);
            juce::OwnedArray<juce::PluginDescription> found;

            if (juce::String (f.name) == "LV2")
            {
                // The LV2 host reads no LV2_PATH: it is handed the bundles' folder.
                format->searchPathsForPlugins (juce::FileSearchPath (location), false, false);
                format->findAllTypesForFile (found, lv2Uri);
            }
            else
            {
                format->findAllTypesForFile (found, location);
            }

            if (found.size() == 1)
                description = *found[0];
            numFound = found.size();
        }

        std::unique_ptr<juce::AudioPluginInstance> instantiate (double rate, int blockSize, Mode mode = Mode::offline)
        {
            juce::String error;
            auto instance = manager.createPluginInstance (description, rate, blockSize, error);
            EXPECT_NE (instance, nullptr) << error;

            // Both formats carry it to the plug-in with each block (the VST3
            // process mode, LV2's free-wheeling port).
            if (instance != nullptr)
                instance->setNonRealtime (mode == Mode::offline);

            // The plug-in's own layout, as a host that asks for none gets it:
            // stereo in and out, active from the start.
            if (instance != nullptr)
            {
                EXPECT_EQ (instance->getTotalNumInputChannels(), numChannels);
                EXPECT_EQ (instance->getTotalNumOutputChannels(), numChannels);
            }

            return instance;
        }

        /** An instance prepared to play, as a host starts one. */
        std::unique_ptr<juce::AudioPluginInstance> prepared (double rate, int blockSize, Mode mode = Mode::offline)
        {
            auto instance = instantiate (rate, blockSize, mode);

            if (instance != nullptr)
                instance->prepareToPlay (rate, blockSize);

            return instance;
        }

        juce::AudioPluginFormatManager manager;
        juce::AudioPluginFormat* format = nullptr;
        juce::PluginDescription description;
        int numFound = 0;
    };

    /** The processor linked into this program, stereo in and out, prepared as
        a host would. */
    std::unique_ptr<juce::AudioProcessor> makeDirect (double rate, int blockSize, Mode mode = Mode::offline)
    {
        std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
        p->setNonRealtime (mode == Mode::offline);
        p->setPlayConfigDetails (numChannels, numChannels, rate, blockSize);
        p->prepareToPlay (rate, blockSize);
        return p;
    }

    /** An impulse on both channels at sample 0, then from a tenth of a second
        noise that differs between the channels (well inside full scale). */
    juce::AudioBuffer<float> impulseThenNoise (double rate, int length, unsigned seed = 1)
    {
        juce::AudioBuffer<float> signal (numChannels, length);
        signal.clear();
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);

        for (int c = 0; c < numChannels; ++c)
        {
            signal.setSample (c, 0, 0.5f);

            for (int i = (int) (rate / 10.0); i < length; ++i)
                signal.setSample (c, i, noise (rng));
        }

        return signal;
    }

    juce::AudioBuffer<float> silenceOf (int length)
    {
        juce::AudioBuffer<float> silence (numChannels, length);
        silence.clear();
        return silence;
    }

    /** Plays the signal through the processor in blocks of the given sizes
        (cycled) and returns what comes out. */
    juce::AudioBuffer<float> play (juce::AudioProcessor& p, const juce::AudioBuffer<float>& signal,
                                   const std::vector<int>& blockSizes)
    {
        juce::AudioBuffer<float> out (numChannels, signal.getNumSamples());
        juce::MidiBuffer midi;
        size_t next = 0;

        for (int start = 0; start < signal.getNumSamples();)
        {
            const auto n = std::min (blockSizes[next++ % blockSizes.size()], signal.getNumSamples() - start);
            juce::AudioBuffer<float> block (numChannels, n);

            for (int c = 0; c < numChannels; ++c)
                block.copyFrom (c, 0, signal, c, start, n);

            p.processBlock (block, midi);

            for (int c = 0; c < numChannels; ++c)
                out.copyFrom (c, start, block, c, 0, n);

            start += n;
        }

        return out;
    }

    /** The largest sample difference, or infinity when a sample is not finite. */
    double largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double worst = 0.0;

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                const auto x = a.getSample (c, i), y = b.getSample (c, i);

                if (! std::isfinite (x) || ! std::isfinite (y))
                    return INFINITY;

                worst = std::max (worst, (double) std::abs (x - y));
            }

        return worst;
    }

    bool bitEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < numChannels; ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    double rms (const juce::AudioBuffer<float>& a)
    {
        return std::sqrt (0.5 * (std::pow (a.getRMSLevel (0, 0, a.getNumSamples()), 2.0)
                                 + std::pow (a.getRMSLevel (1, 0, a.getNumSamples()), 2.0)));
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& p, const juce::String& name)
    {
        for (auto* parameter : p.getParameters())
            if (parameter->getName (1024) == name)
                return parameter;

        return nullptr;
    }

    /** Other choices than the defaults, raw: microphone 1 an MD421 on its
        third position through the transistor amp, microphone 2 an i5 on its
        second position, balance -0.75. */
    const std::vector<std::pair<const char*, float>> otherChoices {
        { "mic1_SM7_is_selected", 0.0f },       { "mic1_MD421_is_selected", 1.0f },
        { "spkr1_MD421_V30_position", 2.0f },
        { "poweramp1_tube_is_selected", 0.0f }, { "poweramp1_transistor_is_selected", 1.0f },
        { "mic2_SM57_is_selected", 0.0f },      { "mic2_i5_is_selected", 1.0f },
        { "spkr2_i5_G12T75_position", 1.0f },
        { "balance", -0.75f },
    };

    /** A host's value from 0 to 1 for a raw value, worked out by hand from the
        ranges that hosts are shown: balance -1 to 1, MD421 on V30 three
        positions, i5 on G12T75 two, switches 0 or 1. */
    float hostValue (const juce::String& name, float raw)
    {
        if (name == "balance")
            return (raw + 1.0f) / 2.0f;

        if (name == "spkr1_MD421_V30_position")
            return raw / 2.0f;

        return raw;
    }

    /** Writes the other choices as a host's automation does, then raises the
        requests that a host must send for them to be heard. */
    void writeOtherChoicesAsHost (juce::AudioProcessor& hosted)
    {
        for (auto& [name, value] : otherChoices)
        {
            auto* parameter = findParameter (hosted, name);
            ASSERT_NE (parameter, nullptr) << name;
            parameter->setValueNotifyingHost (hostValue (name, value));
        }

        // The requests as the editor raises them, where the host lists them
        // (LV2 does not: they are no ports, and the choices raise them anyway).
        for (auto* request : { "mic1_load_new_IR", "mic2_load_new_IR", "create_new_IRsum" })
            if (auto* parameter = findParameter (hosted, request))
                parameter->setValueNotifyingHost (1.0f);
    }

    /** The same choices in the processor linked directly. */
    void writeOtherChoicesDirectly (juce::AudioProcessor& direct)
    {
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        for (auto& [name, value] : otherChoices)
            for (int i = 0; i < ParameterTable::numParameters; ++i)
                if (juce::String (ParameterTable::rows[(size_t) i].identifier) == name)
                    direct.setParameter (i, value);

        direct.setParameter (ParameterTable::mic1_load_new_IR, 1.0f);
        direct.setParameter (ParameterTable::mic2_load_new_IR, 1.0f);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }

   #if JUCE_WINDOWS
    /** The screen's pixels in an area, read through GDI: a hosted editor is a
        native window of its own, which the framework's component snapshot
        leaves blank. */
    juce::Image grabScreenArea (juce::Rectangle<int> area)
    {
        const auto w = area.getWidth(), h = area.getHeight();
        juce::Image image (juce::Image::ARGB, w, h, true);
        HDC screen = GetDC (nullptr);
        HDC memory = CreateCompatibleDC (screen);
        HBITMAP bitmap = CreateCompatibleBitmap (screen, w, h);
        auto* previous = SelectObject (memory, bitmap);
        BitBlt (memory, 0, 0, w, h, screen, area.getX(), area.getY(), SRCCOPY);
        SelectObject (memory, previous);

        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;   // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        std::vector<juce::uint32> pixels ((size_t) (w * h));
        GetDIBits (memory, bitmap, 0, (UINT) h, pixels.data(), &info, DIB_RGB_COLORS);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour (0xff000000 | pixels[(size_t) (y * w + x)]));

        DeleteObject (bitmap);
        DeleteDC (memory);
        ReleaseDC (nullptr, screen);
        return image;
    }
   #endif

    /** A host's write of one row, and the same choice raw in the linked processor. */
    struct Write
    {
        const char* name;
        float hostValue;
        std::vector<std::pair<int, float>> rawChoice;
    };

    /** What the linked processor plays with the write's choice from the start. */
    juce::AudioBuffer<float> playWithChoiceFromTheStart (const Write& w, double rate, int blockSize,
                                                        const juce::AudioBuffer<float>& signal)
    {
        auto newChoice = makeDirect (rate, blockSize);
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        for (auto [index, raw] : w.rawChoice)
            newChoice->setParameter (index, raw);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
        return play (*newChoice, signal, { blockSize });
    }

    //==============================================================================
    const HostedFormat formats[] { { "VST3", "CABSIM_VST3_BUNDLE" }, { "LV2", "CABSIM_LV2_BUNDLES" } };

    class PluginHost : public ::testing::TestWithParam<HostedFormat>
    {
    protected:
        void SetUp() override
        {
            if (! GetParam().isAvailable())
                GTEST_SKIP() << GetParam().variable << " is not set: this run tests the other format";

            host = std::make_unique<Host> (GetParam());
            ASSERT_NE (host->format, nullptr) << "the framework offers no " << GetParam().name << " hosting";
            ASSERT_EQ (host->numFound, 1) << "scanning " << environment (GetParam().variable);
        }

        /** A prepared instance with the other choices written as a host
            does, and the processor linked directly with the same choices. */
        std::pair<std::unique_ptr<juce::AudioPluginInstance>, std::unique_ptr<juce::AudioProcessor>>
            bothWithOtherChoices (double rate, int blockSize)
        {
            auto hosted = host->prepared (rate, blockSize);

            if (hosted != nullptr)
                writeOtherChoicesAsHost (*hosted);

            auto direct = makeDirect (rate, blockSize);
            writeOtherChoicesDirectly (*direct);
            return { std::move (hosted), std::move (direct) };
        }

        std::unique_ptr<Host> host;
    };
}

//==============================================================================
TEST_P (PluginHost, ScanShowsTheProcessorWithItsParametersNamesAndDefaults)
{
    const auto& d = host->description;
    EXPECT_EQ (d.name, "Speaker_QuillamoreCabs");
    EXPECT_EQ (d.manufacturerName, "Vuro Audio Plugins");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    auto instance = host->instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    // The 81 rows and the one bypass switch that each format adds for the
    // host (VST3's bypass parameter, LV2's "enabled" port); no program
    // change (VST3 has the one program "Default"). VST3 keeps the table's
    // order; LV2 lists its control ports, one per row a host may automate:
    // the rows the system writes itself and the clip flag are readable
    // properties only, which the framework's LV2 host does not list.
    const auto parameters = instance->getParameters();
    const auto isVst3 = juce::String (GetParam().name) == "VST3";
    const auto lv2Unlisted = (int) ParameterKinds::internalRows.size();
    ASSERT_EQ (parameters.size(), ParameterTable::numParameters + (isVst3 ? 1 : 1 - lv2Unlisted));
    EXPECT_EQ (findParameter (*instance, "Program"), nullptr);

    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        const auto& row = ParameterTable::rows[(size_t) i];
        SCOPED_TRACE (row.identifier);
        auto* parameter = isVst3 ? parameters[i] : findParameter (*instance, row.identifier);

        const auto isInternal = i >= ParameterTable::mic1_load_new_IR && i <= ParameterTable::has_clipped
                             && i != ParameterTable::eco_mode;

        if (! isVst3 && isInternal)
        {
            EXPECT_EQ (parameter, nullptr);
            continue;
        }

        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getName (1024), row.identifier);

        // Switches are toggles, positions whole-number steps over their
        // range, "balance" and the tone controls but the polarity switch
        // continuous; the rows the system writes itself are no controls to
        // automate (VST3; LV2 cannot say so of a parameter).
        const auto range = ParameterRanges::of (i);
        const auto isPosition = juce::String (row.identifier).endsWith ("_position");
        const auto isContinuous = i == ParameterTable::balance
                               || (ParameterTable::isToneRow (i) && i != ParameterTable::mic2_polarity_inverted);
        EXPECT_EQ (parameter->isDiscrete(), ! isContinuous);

        if (isPosition)
        {
            EXPECT_EQ (parameter->getNumSteps(), (int) range.maximum + 1);
        }
        else if (! isContinuous && isVst3)
        {
            EXPECT_EQ (parameter->getNumSteps(), 2);   // VST3 knows steps, not toggles
        }
        else if (! isContinuous)
        {
            EXPECT_TRUE (parameter->isBoolean());
        }

        if (isVst3)
        {
            EXPECT_EQ (parameter->isAutomatable(), ! isInternal);
        }

        // LV2 keys a parameter by its URI, which ends with the identifier.
        if (auto* withID = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter); withID != nullptr && ! isVst3)
        {
            EXPECT_TRUE (withID->getParameterID().endsWith (row.identifier)) << withID->getParameterID();
        }

        // Defaults reach the host as their place in the row's range.
        const auto expected = (row.defaultValue - range.minimum) / (range.maximum - range.minimum);
        EXPECT_FLOAT_EQ (parameter->getDefaultValue(), expected);
        EXPECT_FLOAT_EQ (parameter->getValue(), expected);
    }

    // Spot checks of the ranges, written out: balance -0.5 of -1 to 1, and
    // microphone 1's SM7 on V30 at position 2 of 0 to 3.
    EXPECT_FLOAT_EQ (findParameter (*instance, "balance")->getDefaultValue(), 0.25f);
    EXPECT_FLOAT_EQ (findParameter (*instance, "spkr1_SM7_V30_position")->getDefaultValue(), 2.0f / 3.0f);
}

// What a host shows for a row: its unit beside the value, the value's text,
// and the value a typed text stands for. VST3 takes both from the plug-in;
// the framework's LV2 host shows no units (the bundle's Turtle names them,
// lv2_hosts.sh checks) and makes its own texts from the Turtle's types:
// toggles, whole numbers, and numbers for the rest.
TEST_P (PluginHost, UnitsAndTextsAreWhatAHostShows)
{
    auto instance = host->instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    const auto isVst3 = juce::String (GetParam().name) == "VST3";

    struct Case { const char* name; float raw; const char* unit; const char* text; const char* lv2Text; };
    const Case cases[] {
        { "output_level",            -6.0f,    "dB", "-6.0",  nullptr },
        { "output_level",            12.0f,    "dB", "12.0",  nullptr },
        { "low_cut",                 20.0f,    "Hz", "off",   nullptr },   // the end where it cuts nothing
        { "low_cut",                120.0f,    "Hz", "120",   nullptr },
        { "high_cut",             20000.0f,    "Hz", "off",   nullptr },
        { "high_cut",              5000.0f,    "Hz", "5000",  nullptr },
        { "mic2_delay_ms",            0.5f,    "ms", "0.50",  nullptr },
        { "balance",                 -0.5f,    "",   "-0.50", nullptr },
        { "spkr1_SM57_V30_position",  3.0f,    "",   "3",     "3" },
        { "mic1_SM57_is_selected",    1.0f,    "",   "on",    "On" },
        { "mic2_polarity_inverted",   0.0f,    "",   "off",   "Off" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " " + std::to_string (c.raw));
        auto* parameter = findParameter (*instance, c.name);
        ASSERT_NE (parameter, nullptr);
        const auto range = ParameterRanges::of ([&] {
            for (int i = 0; i < ParameterTable::numParameters; ++i)
                if (juce::String (ParameterTable::rows[(size_t) i].identifier) == c.name)
                    return i;
            return -1;
        }());
        const auto value = (c.raw - range.minimum) / (range.maximum - range.minimum);

        if (isVst3)
        {
            EXPECT_EQ (parameter->getLabel(), c.unit);
            EXPECT_EQ (parameter->getText (value, 128), c.text);
            EXPECT_NEAR (parameter->getValueForText (c.text), value, 1.0e-6);
        }
        else if (c.lv2Text != nullptr)
        {
            EXPECT_EQ (parameter->getText (value, 128), c.lv2Text);
        }
    }

    if (isVst3)
    {
        // A typed unit is read past; "off" is the end of a cut, a switch's 0.
        EXPECT_NEAR (findParameter (*instance, "low_cut")->getValueForText ("160 Hz"), 0.5f, 1.0e-6);
        EXPECT_EQ (findParameter (*instance, "high_cut")->getValueForText ("off"), 1.0f);
        EXPECT_EQ (findParameter (*instance, "mic1_is_activated")->getValueForText ("off"), 0.0f);
    }
}

TEST_P (PluginHost, OutputMatchesTheProcessorLinkedDirectlyAtEveryRateAndBlockSize)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int blockSize : { 32, 256, 1000, 4096 })
        {
            SCOPED_TRACE ("rate " + std::to_string ((int) rate) + ", block " + std::to_string (blockSize));
            auto [hosted, direct] = bothWithOtherChoices (rate, blockSize);
            ASSERT_NE (hosted, nullptr);

            const auto signal = impulseThenNoise (rate, (int) (rate * 0.3));
            const auto fromHost = play (*hosted, signal, { blockSize });
            const auto fromDirect = play (*direct, signal, { blockSize });

            EXPECT_LE (largestDifference (fromHost, fromDirect), 1.0e-6);
            EXPECT_GT (rms (fromHost), 1.0e-3) << "the choices must sound";
            hosted->releaseResources();
        }
    }
}

TEST_P (PluginHost, StateRoundTripsIntoAFreshInstanceAndIsHeardEitherSideOfPrepare)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const auto signal = impulseThenNoise (rate, 24000, 7);

    // A: the host writes other choices and the requests, then plays.
    auto a = host->prepared (rate, blockSize);
    ASSERT_NE (a, nullptr);
    writeOtherChoicesAsHost (*a);
    const auto fromA = play (*a, signal, { blockSize });
    juce::MemoryBlock state;
    a->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // The same choices in the processor linked directly.
    auto direct = makeDirect (rate, blockSize);
    writeOtherChoicesDirectly (*direct);
    const auto fromDirect = play (*direct, signal, { blockSize });
    EXPECT_LE (largestDifference (fromA, fromDirect), 1.0e-6);

    auto defaults = makeDirect (rate, blockSize);
    const auto fromDefaults = play (*defaults, signal, { blockSize });
    ASSERT_GT (largestDifference (fromDirect, fromDefaults), 1.0e-3) << "the other choices must sound otherwise";

    // B: a fresh instance restored before prepareToPlay plays A's sound, bit for bit.
    auto b = host->instantiate (rate, blockSize);
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());
    b->prepareToPlay (rate, blockSize);
    const auto fromB = play (*b, signal, { blockSize });
    EXPECT_TRUE (bitEqual (fromA, fromB)) << "largest difference " << largestDifference (fromA, fromB);

    // The host reads the restored values back: VST3 hosts ask for them, an
    // LV2 host is sent them (patch messages from the next blocks, once the
    // plug-in's message thread has had its turn).
    pump (100);
    play (*b, silenceOf (4 * blockSize), { blockSize });

    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        if (ParameterTable::rows[(size_t) i].saved && i != ParameterTable::create_new_IRsum)
        {
            const auto* identifier = ParameterTable::rows[(size_t) i].identifier;
            EXPECT_FLOAT_EQ (findParameter (*b, identifier)->getValue(), findParameter (*a, identifier)->getValue())
                << identifier;
        }
    }

    // C: restored after prepareToPlay, while it already plays the defaults:
    // once the 20 ms crossfade to them has run, the blocks play the restored
    // choices (as the processor linked directly does after the same restore).
    auto c = host->prepared (rate, blockSize);
    ASSERT_NE (c, nullptr);
    const auto silence = silenceOf (4 * blockSize);
    const auto fade = silenceOf (((int) std::ceil (0.02 * rate / blockSize) + 1) * blockSize);
    play (*c, silence, { blockSize });
    c->setStateInformation (state.getData(), (int) state.getSize());
    play (*c, fade, { blockSize });
    const auto fromC = play (*c, signal, { blockSize });

    auto directState = makeDirect (rate, blockSize);
    writeOtherChoicesDirectly (*directState);
    juce::MemoryBlock rawState;
    directState->getStateInformation (rawState);
    auto directAfter = makeDirect (rate, blockSize);
    play (*directAfter, silence, { blockSize });
    directAfter->setStateInformation (rawState.getData(), (int) rawState.getSize());
    play (*directAfter, fade, { blockSize });
    const auto fromDirectAfter = play (*directAfter, signal, { blockSize });

    EXPECT_LE (largestDifference (fromC, fromDirectAfter), 1.0e-6);
    EXPECT_LE (largestDifference (fromC, fromDirect), 1.0e-4) << "the restored choices are heard";
}

// A host that writes a value and then restores a state reads the restored
// value back at once, before any block (the framework's LV2 host keeps an
// LV2 value only where it is a control port, saved and restored with the
// state); and a fresh instance restored from the state reads every value the
// first one held.
TEST_P (PluginHost, ValuesReadBackAfterARestoreBeforeAnyBlock)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    auto a = host->prepared (rate, blockSize);
    ASSERT_NE (a, nullptr);
    writeOtherChoicesAsHost (*a);
    play (*a, silenceOf (blockSize), { blockSize });
    juce::MemoryBlock state;
    a->getStateInformation (state);

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);

    for (auto* parameter : a->getParameters())
    {
        if (! parameter->isAutomatable() || parameter == a->getBypassParameter())
            continue;

        const auto before = parameter->getValue();
        parameter->setValue (anywhere (rng));
        a->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_NEAR (parameter->getValue(), before, 1.0e-6) << parameter->getName (1024);
    }

    auto b = host->instantiate (rate, blockSize);
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());

    for (auto& [name, raw] : otherChoices)
    {
        auto* parameter = findParameter (*b, name);
        ASSERT_NE (parameter, nullptr) << name;
        EXPECT_NEAR (parameter->getValue(), hostValue (name, raw), 1.0e-6) << name;
    }

    // What the radio groups switched off in A reads off in B.
    EXPECT_EQ (findParameter (*b, "mic1_SM7_is_selected")->getValue(), 0.0f);
    EXPECT_EQ (findParameter (*b, "poweramp1_tube_is_selected")->getValue(), 0.0f);
}

// The tail a host is told covers what the output rings for after an impulse:
// past it only the convolution's round-off (below 1e-12, more than 200 dB
// under the peak), and it is no longer than the shipped IR files (160 ms at
// every rate). The framework's LV2 wrapper has no way to tell a tail (nor
// does its LV2 host ask), so an LV2 host hears of none.
TEST_P (PluginHost, TheTailCoversHowLongAnImpulseRings)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE ("rate " + std::to_string ((int) rate));
        constexpr int blockSize = 512;
        auto hosted = host->prepared (rate, blockSize);
        ASSERT_NE (hosted, nullptr);

        auto impulse = silenceOf ((int) rate);
        impulse.setSample (0, 0, 0.5f);
        impulse.setSample (1, 0, 0.5f);
        const auto out = play (*hosted, impulse, { blockSize });

        if (juce::String (GetParam().name) == "LV2")
        {
            EXPECT_EQ (hosted->getTailLengthSeconds(), 0.0);
            continue;
        }

        const auto tail = (int) std::lround (hosted->getTailLengthSeconds() * rate);
        EXPECT_GT (tail, (int) (0.1 * rate)) << "the default sound rings for more than 100 ms";
        EXPECT_LE (tail, (int) std::lround (0.16 * rate));

        for (int c = 0; c < numChannels; ++c)
            EXPECT_LT (out.getMagnitude (c, tail, out.getNumSamples() - tail), 1.0e-12f);

        EXPECT_GT (out.getMagnitude (0, tail - blockSize, blockSize), 0.0f) << "it rings up to the tail";
    }
}

// A session that restarts its engine at another rate and then closes: each
// instance is played, prepared again at a new rate (without and with a
// release between), played and destroyed, many times over, on this thread
// and with instances made and freed alongside, as a DAW closing a session
// does. Every round must end: a hang here (the plug-in waiting for one of its
// threads at its destruction) is stopped by ctest's time limit.
TEST_P (PluginHost, EngineRestartsAtANewRateAndTheCloseEnd)
{
    constexpr int blockSize = 256;

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> session;

        for (int track = 0; track < 3; ++track)
        {
            session.push_back (host->prepared (48000.0, blockSize));
            ASSERT_NE (session.back(), nullptr);
        }

        const auto noise = impulseThenNoise (48000.0, 8 * blockSize, (unsigned) round + 1);

        for (auto& instance : session)
            play (*instance, noise, { blockSize });

        for (auto& instance : session)
        {
            if (round % 2 == 1)
                instance->releaseResources();

            instance->prepareToPlay (round % 3 == 0 ? 96000.0 : 44100.0, blockSize);
        }

        pump (round % 4 == 0 ? 30 : 0);

        for (auto& instance : session)
            EXPECT_GT (rms (play (*instance, noise, { blockSize })), 1.0e-4);

        // Closed in the order made, or in the reverse order.
        if (round % 2 == 0)
            std::reverse (session.begin(), session.end());

        session.clear();
    }
}

// A block without a pending request touches no heap, in the format's
// wrapper and this host's side of it as much as in the processor (counted
// on the thread that plays, which runs both).
TEST_P (PluginHost, ABlockWithoutARequestAllocatesNothingAnywhere)
{
    for (const int blockSize : { 64, 256, 1000 })
    {
        SCOPED_TRACE ("block " + std::to_string (blockSize));
        auto hosted = host->prepared (48000.0, blockSize, Mode::realtime);
        ASSERT_NE (hosted, nullptr);

        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;
        const auto signal = impulseThenNoise (48000.0, blockSize, 3);

        // The first blocks take the requests of a fresh instance, which its
        // change worker serves meanwhile.
        for (int i = 0; i < 8; ++i)
        {
            block.makeCopyOf (signal, true);
            hosted->processBlock (block, midi);
        }

        // The plug-in's own notices to the host (every value, after a fresh
        // LV2 instance) go out, and are taken in by the next blocks.
        pump (300);

        for (int i = 0; i < 4; ++i)
            hosted->processBlock (block, midi);

        // Where only operator new is counted (Windows), the plug-in's module
        // has an allocator of its own that the count does not see: there the
        // host's side alone is checked.
        const auto seesThePlugInsHeap = HeapCounter::countsMallocCalls();
        const auto expected = std::strcmp (GetParam().name, "VST3") == 0 && seesThePlugInsHeap ? 50u : 0u;
        HeapCounter::ScopedCount count;

        for (int i = 0; i < 50; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
                block.copyFrom (c, 0, signal, c, 0, blockSize);

            hosted->processBlock (block, midi);
        }

        // Except one: the framework's VST3 wrapper (7.0.5) copies each input
        // bus's channel mapping, a std::vector<int>, once per block
        // (ClientBufferMapperData::setUpInputChannels takes `const auto
        // mapping = map[busIndex]`): one allocation of 8 bytes per block for a
        // stereo input, and of 4 for a mono one. Nothing a plug-in with an
        // input bus hands the wrapper avoids it; counted here so that any
        // other allocation still fails.
        EXPECT_EQ (count.count(), expected);
    }
}

// The host's bypass switched on and off again while a note plays (a 220 Hz
// sine), through the format's bypass (VST3's "Bypass", LV2's "Enabled" port,
// both as the host's bypass parameter) or through processBlockBypassed
// (VST3: the framework's LV2 host, 7.0.5, plays processBlockBypassed as
// processBlock where a plug-in has an "Enabled" port, leaving the port to the
// bypass parameter; the processor's own processBlockBypassed has its tests
// in tests/processor): each
// switch fades over 20 ms with no click (a hard switch measured +53 to +85
// dB above 3 kHz over the steady note), and while bypassed, once the fade is
// over, the input comes out bit for bit.
TEST_P (PluginHost, BypassCrossfadesWithoutAClickAndPassesTheInputExactly)
{
    constexpr double rate = 48000.0, pi = 3.14159265358979323846;
    enum class Route { parameter, processBlockBypassed };
    const std::pair<Route, const char*> routes[] { { Route::parameter, "the bypass parameter" },
                                                  { Route::processBlockBypassed, "processBlockBypassed" } };

    for (const int blockSize : { 64, 1024 })
    {
        for (const auto& [route, routeName] : routes)
        {
            if (route == Route::processBlockBypassed && juce::String (GetParam().name) == "LV2")
                continue;

            SCOPED_TRACE (std::string (routeName) + ", block " + std::to_string (blockSize));
            auto hosted = host->prepared (rate, blockSize);
            ASSERT_NE (hosted, nullptr);
            auto* bypass = hosted->getBypassParameter();
            ASSERT_NE (bypass, nullptr) << "the format offers the host no bypass";

            const int onBlock = (int) rate / blockSize, offBlock = (int) (1.5 * rate) / blockSize;
            const int numBlocks = (int) (2.0 * rate) / blockSize;
            juce::AudioBuffer<float> in (numChannels, numBlocks * blockSize), out (numChannels, numBlocks * blockSize);

            for (int i = 0; i < in.getNumSamples(); ++i)
                for (int c = 0; c < numChannels; ++c)
                    in.setSample (c, i, (float) (0.1 * std::sin (2.0 * pi * 220.0 * i / rate)));

            juce::MidiBuffer midi;

            for (int b = 0; b < numBlocks; ++b)
            {
                const auto bypassed = b >= onBlock && b < offBlock;

                if (route == Route::parameter && (b == onBlock || b == offBlock))
                    bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

                juce::AudioBuffer<float> block (numChannels, blockSize);
                for (int c = 0; c < numChannels; ++c)
                    block.copyFrom (c, 0, in, c, b * blockSize, blockSize);

                if (route == Route::processBlockBypassed && bypassed)
                    hosted->processBlockBypassed (block, midi);
                else
                    hosted->processBlock (block, midi);

                for (int c = 0; c < numChannels; ++c)
                    out.copyFrom (c, b * blockSize, block, c, 0, blockSize);
            }

            const std::vector<float> left (out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples());
            const auto highPassed = ClickFigure::highPassedAt3kHz (left, rate);
            const auto window = (size_t) (0.03 * rate);

            for (const auto switchBlock : { onBlock, offBlock })
            {
                const auto at = (size_t) switchBlock * (size_t) blockSize;
                EXPECT_LE (ClickFigure::decibelsOverSteady (highPassed, at, window, at + window), 2.0)
                    << (switchBlock == onBlock ? "bypass on" : "bypass off");
            }

            // The fade lands with the block that switches (20 ms, so at most
            // 20 ms and a block later only the input is heard).
            const auto dryFrom = onBlock * blockSize + (int) (0.02 * rate) + blockSize;
            int notExact = 0;

            for (int c = 0; c < numChannels; ++c)
                notExact += std::memcmp (out.getReadPointer (c, dryFrom), in.getReadPointer (c, dryFrom),
                                         sizeof (float) * (size_t) (offBlock * blockSize - dryFrom)) != 0 ? 1 : 0;

            EXPECT_EQ (notExact, 0) << "the input passes exactly while bypassed";
            EXPECT_GT (largestDifference (out, in), 1.0e-3) << "the processed sound is heard around the bypass";
        }
    }
}

// A host automates one row alone, mid-stream, as a DAW's automation lane
// does: no request written by the host. Offline, from the next block on the new choice
// fades in (20 ms), exactly as in the processor linked directly when the same
// write reaches it through its own parameter object at the same block; and
// the linked processor set to the new choice from the start plays what the
// hosted instance plays once the change and the old choice's tail are over.
TEST_P (PluginHost, AHostsWriteOfOneRowIsHeardFromTheNextBlock)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256, blocksBefore = 30;
    constexpr int split = blocksBefore * blockSize;
    const auto signal = impulseThenNoise (rate, 48000, 11);

    const Write writes[] {
        { "balance", 0.9f, { { ParameterTable::balance, 0.8f } } },
        { "mic1_MD421_is_selected", 1.0f, { { ParameterTable::mic1_SM7_is_selected, 0.0f },
                                            { ParameterTable::mic1_MD421_is_selected, 1.0f } } },
        { "poweramp2_tube_is_selected", 1.0f, { { ParameterTable::poweramp2_tube_is_selected, 1.0f },
                                                { ParameterTable::poweramp2_transistor_is_selected, 0.0f } } },
    };

    juce::AudioBuffer<float> first (numChannels, split), rest (numChannels, signal.getNumSamples() - split);
    for (int c = 0; c < numChannels; ++c)
    {
        first.copyFrom (c, 0, signal, c, 0, split);
        rest.copyFrom (c, 0, signal, c, split, rest.getNumSamples());
    }

    const auto fromOldAlways = play (*makeDirect (rate, blockSize), signal, { blockSize });

    // The fade, then an IR sum's length (under 0.4 s at 48 kHz) for the old
    // input's tail.
    const int settled = split + (int) (0.02 * rate) + blockSize + (int) (0.4 * rate);

    for (const auto& w : writes)
    {
        SCOPED_TRACE (w.name);
        auto hosted = host->prepared (rate, blockSize);
        ASSERT_NE (hosted, nullptr);

        const auto heardFirst = play (*hosted, first, { blockSize });
        auto* parameter = findParameter (*hosted, w.name);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (w.hostValue);
        const auto heardRest = play (*hosted, rest, { blockSize });

        auto direct = makeDirect (rate, blockSize);
        const auto directFirst = play (*direct, first, { blockSize });
        juce::AudioProcessorParameter* own = nullptr;

        for (auto* p : direct->getParameters())
            if (p->getName (1024) == w.name)
                own = p;

        ASSERT_NE (own, nullptr);
        own->setValueNotifyingHost (w.hostValue);
        const auto directRest = play (*direct, rest, { blockSize });

        const auto fromNewAlways = playWithChoiceFromTheStart (w, rate, blockSize, signal);

        double worst = 0.0, change = 0.0, afterwards = 0.0;

        for (int c = 0; c < numChannels; ++c)
        {
            for (int i = 0; i < signal.getNumSamples(); ++i)
            {
                const auto heard = i < split ? heardFirst.getSample (c, i) : heardRest.getSample (c, i - split);
                const auto expected = i < split ? directFirst.getSample (c, i) : directRest.getSample (c, i - split);
                worst = std::max (worst, (double) std::abs (heard - expected));
                change = std::max (change, (double) std::abs (heard - fromOldAlways.getSample (c, i)));

                if (i >= settled)
                    afterwards = std::max (afterwards, (double) std::abs (heard - fromNewAlways.getSample (c, i)));
            }
        }

        EXPECT_GT (change, 1.0e-3) << "the write must be heard";
        EXPECT_LE (worst, 1.0e-5);
        EXPECT_LE (afterwards, 1.0e-5) << "the new choice, once settled";
    }
}

// The same writes in real time: the plug-in plays the old choice on while its
// change worker prepares the new one (a few milliseconds; the host here plays
// its blocks with a millisecond between them), then the new choice fades in
// and, once settled, plays as the linked processor set to it from the start.
TEST_P (PluginHost, InRealTimeAHostsWriteIsHeardOnceTheWorkerHasPreparedIt)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256, warmUpBlocks = 20, blocksBefore = 30, withinBlocks = 40;
    const auto signal = impulseThenNoise (rate, 48000, 11);
    const Write writes[] {
        { "balance", 0.9f, { { ParameterTable::balance, 0.8f } } },
        { "mic1_MD421_is_selected", 1.0f, { { ParameterTable::mic1_SM7_is_selected, 0.0f },
                                            { ParameterTable::mic1_MD421_is_selected, 1.0f } } },
    };

    const auto fromOld = play (*makeDirect (rate, blockSize), signal, { blockSize });

    for (const auto& w : writes)
    {
        SCOPED_TRACE (w.name);
        auto hosted = host->prepared (rate, blockSize, Mode::realtime);
        ASSERT_NE (hosted, nullptr);

        // The start's IR sum comes from the worker too: silence until then.
        for (int b = 0; b < warmUpBlocks; ++b)
        {
            play (*hosted, silenceOf (blockSize), { blockSize });
            juce::Thread::sleep (2);
        }

        const auto fromNew = playWithChoiceFromTheStart (w, rate, blockSize, signal);

        juce::AudioBuffer<float> heard (numChannels, signal.getNumSamples());
        int firstChangedBlock = -1;

        for (int b = 0; b * blockSize < signal.getNumSamples(); ++b)
        {
            if (b == blocksBefore)
                findParameter (*hosted, w.name)->setValueNotifyingHost (w.hostValue);

            const auto start = b * blockSize, n = std::min (blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> block (numChannels, n);
            for (int c = 0; c < numChannels; ++c)
                block.copyFrom (c, 0, signal, c, start, n);

            const auto out = play (*hosted, block, { blockSize });
            double fromOldChoice = 0.0;

            for (int c = 0; c < numChannels; ++c)
            {
                heard.copyFrom (c, start, out, c, 0, n);

                for (int i = 0; i < n; ++i)
                    fromOldChoice = std::max (fromOldChoice, (double) std::abs (out.getSample (c, i) - fromOld.getSample (c, b * blockSize + i)));
            }

            if (b < blocksBefore)
                EXPECT_LE (fromOldChoice, 1.0e-5) << "block " << b << ": the old choice plays";
            else if (firstChangedBlock < 0 && fromOldChoice > 1.0e-4)
                firstChangedBlock = b;

            juce::Thread::sleep (1);
        }

        ASSERT_GE (firstChangedBlock, blocksBefore) << "the write must be heard";
        EXPECT_LE (firstChangedBlock, blocksBefore + withinBlocks);

        // The fade, then an IR sum's length (under 0.4 s) for the old input's tail.
        const int settled = firstChangedBlock * blockSize + (int) (0.02 * rate) + blockSize + (int) (0.4 * rate);
        double afterwards = 0.0;

        for (int c = 0; c < numChannels; ++c)
            for (int i = settled; i < signal.getNumSamples(); ++i)
                afterwards = std::max (afterwards, (double) std::abs (heard.getSample (c, i) - fromNew.getSample (c, i)));

        EXPECT_LE (afterwards, 1.0e-5) << "the new choice, once settled";
    }
}

// The processor stores values raw (balance -1 to 1, positions up to 7; the
// defaults hold balance -0.5 and positions 2), while both plug-in formats
// carry values from 0 to 1, and the VST3 wrapper clamps the values it syncs
// between its controller and the processor into that range: a fresh hosted
// instance must still play the defaults, not balance 0 and position 1.
TEST_P (PluginHost, RawValuesOutsideZeroToOneSurviveTheHost)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    auto hosted = host->prepared (rate, blockSize);
    ASSERT_NE (hosted, nullptr);
    auto direct = makeDirect (rate, blockSize);
    const auto signal = impulseThenNoise (rate, 12000, 9);
    EXPECT_LE (largestDifference (play (*hosted, signal, { blockSize }), play (*direct, signal, { blockSize })), 1.0e-6);
}

TEST_P (PluginHost, BadBlocksFromAHostDoNoHarm)
{
    constexpr double rate = 44100.0;
    constexpr int announced = 256;
    auto [hosted, direct] = bothWithOtherChoices (rate, announced);
    ASSERT_NE (hosted, nullptr);

    // Empty blocks and blocks of changing sizes. Blocks longer than announced
    // only for LV2: a VST3 host must never send them (maxSamplesPerBlock), and
    // the framework's VST3 wrapper overruns its own buffers if one does.
    const auto signal = impulseThenNoise (rate, 30000, 3);
    auto sizes = std::vector<int> { 0, 256, 1, 0, 17, 256, 100, 0, 255 };

    if (juce::String (GetParam().name) == "LV2")
        sizes.insert (sizes.end(), { 1024, 0, 4096, 8192 });

    const auto fromHost = play (*hosted, signal, sizes);
    const auto fromDirect = play (*direct, signal, sizes);

    EXPECT_LE (largestDifference (fromHost, fromDirect), 1.0e-6);
    EXPECT_GT (rms (fromHost), 1.0e-3);
}

TEST_P (PluginHost, BadStateBlocksFromAHostChangeNothing)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    auto [hosted, direct] = bothWithOtherChoices (rate, blockSize);
    ASSERT_NE (hosted, nullptr);

    std::mt19937 rng (11);
    std::vector<char> garbage (4096), huge (16 * 1024 * 1024);

    for (auto& c : garbage)
        c = (char) rng();

    for (auto& c : huge)
        c = (char) rng();

    // A state the host itself wrote, whose inner processor state is garbage.
    // (The host's writes reach the plug-in with a block: an LV2 host's
    // control ports are saved as the plug-in last read them.)
    play (*hosted, silenceOf (blockSize), { blockSize });
    juce::MemoryBlock good;
    hosted->getStateInformation (good);
    auto tampered = good;

    for (size_t i = tampered.getSize() / 2; i < tampered.getSize(); i += 7)
        tampered[i] = (char) rng();

    hosted->setStateInformation (nullptr, 0);
    hosted->setStateInformation (garbage.data(), (int) garbage.size());
    hosted->setStateInformation (huge.data(), (int) huge.size());
    hosted->setStateInformation (tampered.getData(), (int) tampered.getSize());
    hosted->setStateInformation (good.getData(), (int) good.getSize());

    const auto signal = impulseThenNoise (rate, 12000, 5);
    EXPECT_LE (largestDifference (play (*hosted, signal, { blockSize }), play (*direct, signal, { blockSize })), 1.0e-6);
}

// Every factory sound: a program of the host's after "Default" (an LV2
// preset of the bundle; the VST3 build lists "Default" alone, see the
// processor's getNumPrograms), and a state file shipped in the bundle and
// beside the renderer. A program chosen before the host starts the plug-in,
// and the renderer given the shipped file with --state, play the sound as
// its definition makes it in the processor linked directly, to rounding. (A
// host restores only states in its own wrapping, so the bundle's files are
// checked against the renderer's, byte for byte.)
TEST_P (PluginHost, EveryFactorySoundIsAProgramAndAShippedStateThatSoundTheSame)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const auto signal = impulseThenNoise (rate, 24000, 3);

    const auto playDirectly = [&] (const Sound& sound)
    {
        std::unique_ptr<Speaker_QuillamoreCabsAudioProcessor> direct (
            static_cast<Speaker_QuillamoreCabsAudioProcessor*> (createPluginFilter()));
        direct->setNonRealtime (true);
        direct->setPlayConfigDetails (numChannels, numChannels, rate, blockSize);
        direct->restoreSound (sound);
        direct->prepareToPlay (rate, blockSize);
        return play (*direct, signal, { blockSize });
    };

    // Programs by name: an LV2 host lists the bundle's presets in an order
    // of its own, which may differ from one instance to the next.
    const auto programOf = [] (juce::AudioProcessor& p, const juce::String& name)
    {
        for (int k = 0; k < p.getNumPrograms(); ++k)
            if (p.getProgramName (k) == name)
                return k;

        return -1;
    };

    const auto playPrograms = [&] (const juce::StringArray& names)
    {
        auto hosted = host->instantiate (rate, blockSize);

        for (const auto& name : names)
        {
            const auto k = programOf (*hosted, name);
            EXPECT_GE (k, 0) << "no program " << name;
            hosted->setCurrentProgram (k);
            EXPECT_EQ (hosted->getCurrentProgram(), k);
        }

        hosted->prepareToPlay (rate, blockSize);
        return play (*hosted, signal, { blockSize });
    };

    const auto hasPrograms = juce::String (GetParam().name) != "VST3";
    auto listing = host->instantiate (rate, blockSize);
    ASSERT_NE (listing, nullptr);
    ASSERT_EQ (listing->getNumPrograms(), hasPrograms ? 1 + FactorySounds::count() : 0)
        << "(the framework's VST3 host lists no program list of one)";
    EXPECT_EQ (listing->getCurrentProgram(), 0);
    const juce::String defaultName (Speaker_QuillamoreCabsAudioProcessor::defaultProgramName);
    EXPECT_EQ (programOf (*listing, defaultName) >= 0, hasPrograms);

    // The bundle's copy, beside the plug-in's binary (VST3: in Contents/<platform>/;
    // on Windows the variable names the binary itself).
    auto bundle = juce::File (environment (GetParam().variable));

    if (bundle.existsAsFile())
        bundle = bundle.getParentDirectory();

    juce::Array<juce::File> found;
    bundle.findChildFiles (found, juce::File::findDirectories, true, FactorySounds::folderName);
    ASSERT_EQ (found.size(), 1) << "the factory sounds in the bundle";
    const auto besideRenderer = juce::File (CABSIM_RENDER_PATH).getSiblingFile (FactorySounds::folderName);

    const RenderTestSupport::TempFolder temp;
    ASSERT_TRUE (WavFileWriter::write (temp["in.wav"], signal, rate).wasOk());
    const auto defaults = playDirectly (FactorySounds::make (-1));

    for (int i = 0; i < FactorySounds::count(); ++i)
    {
        const juce::String name (FactorySounds::name (i));
        SCOPED_TRACE (name);
        const auto fromDirect = playDirectly (FactorySounds::make (i));
        EXPECT_GT (largestDifference (fromDirect, defaults), 1.0e-3) << "a sound of its own";

        if (hasPrograms)
        {
            ASSERT_GE (programOf (*listing, name), 0);
            EXPECT_LE (largestDifference (playPrograms ({ name }), fromDirect), 1.0e-6) << "as a program";

            // "Default" after a factory sound goes back to a fresh instance's sound.
            EXPECT_LE (largestDifference (playPrograms ({ name, defaultName }), defaults), 1.0e-6) << "Default after it";
        }

        const auto shipped = besideRenderer.getChildFile (FactorySounds::fileName (i));
        juce::MemoryBlock inBundle, beside;
        ASSERT_TRUE (found.getFirst().getChildFile (FactorySounds::fileName (i)).loadFileAsData (inBundle));
        ASSERT_TRUE (shipped.loadFileAsData (beside));
        EXPECT_TRUE (inBundle == beside) << "the bundle's copy";

        const auto out = temp["out-" + juce::String (i) + ".wav"];
        const auto run = RenderTestSupport::runToolWithBothStreams ({ "render", "--state", shipped.getFullPathName(),
                                                                      "--block", juce::String (blockSize), "--no-tail", "--float",
                                                                      temp.path ("in.wav"), out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto rendered = RenderTestSupport::readAudio (out);
        ASSERT_EQ (rendered.samples.getNumSamples(), signal.getNumSamples());
        EXPECT_LE (largestDifference (rendered.samples, fromDirect), 1.0e-6) << "rendered from the shipped file";
    }
}

TEST_P (PluginHost, EditorOpensAt600By820FollowsTheHostAndReopens)
{
    if (environment ("DISPLAY").isEmpty())
        GTEST_SKIP() << "no display (ctest runs this under Xvfb)";

    auto instance = host->instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    const auto snapshotDir = juce::File (environment ("CABSIM_SNAPSHOT_DIR").isNotEmpty()
                                            ? environment ("CABSIM_SNAPSHOT_DIR")
                                            : juce::File::getCurrentWorkingDirectory().getFullPathName());
    snapshotDir.createDirectory();

    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 600);
        EXPECT_EQ (editor->getHeight(), 924);   // the 750 panel, the tone strip, the IR file strip and the session strip

        // The hosted editor is a native window of the plug-in's, embedded in
        // ours: our own snapshot of it would be blank, so the X window is grabbed.
        juce::Component window;
        window.setOpaque (true);
        window.addAndMakeVisible (*editor);
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addToDesktop (0);
        window.setVisible (true);
        pump (300);
        // The LV2 host leaves its embedding window at 1 x 1 until it is resized.
        editor->setSize (600, 925);
        editor->setSize (600, 924);
        pump (1500);

        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        [[maybe_unused]] const auto windowId = juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());

        const auto grab = [&] (const juce::String& name)
        {
            const auto file = snapshotDir.getChildFile (name);
            file.deleteFile();
           #if JUCE_WINDOWS
            // Under Wine on Xvfb the framework's repaints, which a display's
            // vertical blank drives on Windows, never come; the window system
            // is asked to redraw the windows, as uncovering them would, and
            // the screen's pixels are read through GDI.
            RedrawWindow ((HWND) peer->getNativeHandle(), nullptr, nullptr,
                          RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            pump (200);
            auto image = grabScreenArea (window.getScreenBounds());
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
           #else
            juce::ChildProcess import;
            EXPECT_TRUE (import.start (juce::StringArray { "import", "-window", "0x" + windowId, file.getFullPathName() }));
            import.waitForProcessToFinish (20000);
            const auto image = juce::ImageFileFormat::loadFrom (file);
           #endif
            EXPECT_TRUE (image.isValid()) << file.getFullPathName();
            return image;
        };

        const auto first = grab (juce::String ("editor-") + GetParam().name + ".png");
        ASSERT_TRUE (first.isValid());
        EXPECT_EQ (first.getWidth(), 600);
        EXPECT_EQ (first.getHeight(), 924);

        // Not blank: the editor draws many colours.
        std::set<juce::uint32> colours;
        for (int y = 0; y < first.getHeight(); y += 5)
            for (int x = 0; x < first.getWidth(); x += 5)
                colours.insert (first.getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 8u);

        // A host's automation write shows within the editor's 200 ms refresh.
        // LV2 carries a host's writes to the plug-in with the audio blocks:
        // the host plays while the editor is open. (The framework's LV2 host
        // makes a new instance in prepareToPlay, from a state that holds its
        // ports as the plug-in last read them: it prepares and plays first.)
        instance->prepareToPlay (48000.0, 256);
        play (*instance, silenceOf (256), { 256 });
        const float to = opening == 1 ? 1.0f : 0.0f;
        findParameter (*instance, "mic1_SM7_is_selected")->setValueNotifyingHost (1.0f - to);
        findParameter (*instance, "mic1_MD421_is_selected")->setValueNotifyingHost (to);
        juce::AudioBuffer<float> silence (numChannels, 256);
        juce::MidiBuffer midi;

        // Grabbed again until the change shows: on a loaded machine the
        // message thread may run late, so only a change that never comes fails.
        int changed = 0;

        for (int attempt = 0; attempt < 10 && changed <= 20; ++attempt)
        {

            for (int block = 0; block < 10; ++block)
            {
                silence.clear();
                instance->processBlock (silence, midi);
                pump (40);
            }

            // The LV2 host may replace its UI after the first resize and leave
            // the new one's window at 1 x 1 again: resize before each grab.
            editor->setSize (600, 925);
            editor->setSize (600, 924);
            pump (100);
            const auto second = grab (juce::String ("editor-") + GetParam().name + "-after-write.png");
            ASSERT_TRUE (second.isValid());
            changed = 0;

            for (int y = 0; y < second.getHeight(); ++y)
                for (int x = 0; x < second.getWidth(); ++x)
                    changed += first.getPixelAt (x, y) != second.getPixelAt (x, y) ? 1 : 0;
        }

        EXPECT_GT (changed, 20) << "the editor did not follow the host's write";

        window.removeChildComponent (editor.get());
        window.removeFromDesktop();
        editor.reset();
        pump (200);
    }
}

// A value the plug-in changes itself reaches the host while the editor is
// open: here a radio group switching its other flag off after the host wrote
// one, which a VST3 host is told of and an LV2 host's control port gets from
// the plug-in's UI (LV2 lets a plug-in write its ports through its UI only;
// an edit in the editor goes the same way).
TEST_P (PluginHost, WithTheEditorOpenTheHostSeesARadioGroupSwitchItsOtherFlagOff)
{
    if (environment ("DISPLAY").isEmpty())
        GTEST_SKIP() << "no display (ctest runs this under Xvfb)";

    // The framework's LV2 host makes its instance anew in prepareToPlay: the
    // editor comes after.
    auto instance = host->prepared (48000.0, 256, Mode::realtime);
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::Component window;
    window.addAndMakeVisible (*editor);
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addToDesktop (0);
    window.setVisible (true);
    pump (300);

    juce::AudioBuffer<float> silence (numChannels, 256);
    juce::MidiBuffer midi;

    // Plays and runs the message loop until the host reads each value given
    // (at most 100 blocks, 4 s), then for 5 blocks more: a host's write
    // reaches the plug-in with a block, as every host's does, before the
    // next one is made.
    const auto hostReads = [&] (const std::vector<std::pair<const char*, float>>& expected)
    {
        const auto allRead = [&]
        {
            return std::all_of (expected.begin(), expected.end(),
                                [&] (const auto& e) { return findParameter (*instance, e.first)->getValue() == e.second; });
        };

        for (int block = 0, after = 0; block < 100 && after < 5; ++block)
        {
            silence.clear();
            instance->processBlock (silence, midi);
            pump (40);
            after += allRead() ? 1 : 0;
        }

        for (const auto& [name, value] : expected)
            EXPECT_EQ (findParameter (*instance, name)->getValue(), value) << name;
    };

    hostReads ({ { "mic1_SM7_is_selected", 1.0f }, { "mic1_MD421_is_selected", 0.0f } });
    findParameter (*instance, "mic1_MD421_is_selected")->setValueNotifyingHost (1.0f);
    hostReads ({ { "mic1_SM7_is_selected", 0.0f }, { "mic1_MD421_is_selected", 1.0f } });
    findParameter (*instance, "mic1_SM7_is_selected")->setValueNotifyingHost (1.0f);
    hostReads ({ { "mic1_SM7_is_selected", 1.0f }, { "mic1_MD421_is_selected", 0.0f } });
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::ValuesIn (formats),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
