// The LV2 plug-in's entry point: the framework's LV2 descriptor behind a guard
// that never lets the framework's wrapper see a port the host left unconnected.
//
// The framework's wrapper reads every input channel and writes the atom
// output port without looking whether the host connected them. A host may
// connect a port to NULL (or not at all) when the Turtle calls it optional,
// and a careless host may do so anyway. The guard stands between the host and
// the wrapper: every audio port and the atom output port is connected to a
// buffer of its own at instantiation, and a host's NULL leaves (or puts back)
// that buffer. An unconnected input therefore plays as silence, an
// unconnected output is written to a buffer nobody reads.
//
// It also says what the wrapper leaves unsaid of the values: the wrapper
// sends every value as an atom:Float, where the Turtle declares switches
// atom:Bool and positions atom:Int (tools/lv2turtle), so the guard gives each
// value it sends the atom of its declared type; and the wrapper ignores a
// host's patch:Get, which the guard answers with every value (the processor
// sends them from the next blocks, as after a restore).
//
// And it serves the control ports the wrapper knows nothing of: one per row
// a host may automate (Lv2ControlPorts.h), which hosts show, automate and keep
// in their sessions. At each run a port whose value differs from the one the
// guard last saw there becomes a patch:Set of its row at the block's start,
// ahead of the host's own events in the sequence the wrapper reads: the same
// write a host's patch:Set makes. Only a change writes: the guard starts
// having seen each port's default (what a new instance holds), so a port that
// still holds what it held before a state restore leaves the restored value
// alone (a restored state wins over stale ports), and a host that sets its
// ports to the restored values writes what the state holds anyway.
//
// LV2 gives a plug-in no way to set its own input ports, so a value the
// plug-in changes itself (an edit in its editor, a radio group switching its
// other flags off) stays unknown to a host that shows ports. While the editor
// is open the UI closes that gap as a host's own UI would: each row whose
// value differs from what its port last held is written to the port through
// the UI's write_function (the guard, seeing the port change, then writes the
// value the row holds already). With no editor open the ports keep what the
// host last wrote.
//
// The framework's own descriptor is compiled under another name (the LV2
// format's build defines lv2_descriptor as cabsim_framework_lv2_descriptor),
// so this file exports the one lv2_descriptor hosts look up.

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "plugin/Lv2ControlPorts.h"
#include "processor/HostParameters.h"
#include "processor/PluginProcessor.h"

#if ! defined (lv2_descriptor) || ! defined (lv2ui_descriptor)
 #error "the LV2 format's build must rename the framework's lv2_descriptor and lv2ui_descriptor"
#endif
#undef lv2_descriptor
#undef lv2ui_descriptor

namespace
{
    // The framework numbers the ports: the audio inputs, the audio outputs
    // (one stereo bus each), then atom in, atom out, latency, free-wheeling
    // and enable.
    constexpr uint32_t numAudioPorts = 4;
    constexpr uint32_t atomInputPort = numAudioPorts;
    constexpr uint32_t atomOutputPort = numAudioPorts + 1;
    constexpr uint32_t numAudioInputs = 2;

    // Room for one patch message per parameter and more: what the wrapper
    // asks hosts for (lv2:minimumSize) is well below this.
    constexpr size_t atomOutputBytes = 1 << 16;

    // The block length a host announces; a host that cannot say gets no
    // instance from the framework anyway, so this only sizes the buffers.
    constexpr uint32_t fallbackBlockLength = 8192;

    const LV2_Descriptor& framework() noexcept
    {
        return *cabsim_framework_lv2_descriptor (0);
    }

    const void* featureData (const LV2_Feature* const* features, const char* uri) noexcept
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return (*f)->data;

        return nullptr;
    }

    uint32_t announcedBlockLength (const LV2_Feature* const* features) noexcept
    {
        const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
        const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));

        if (map == nullptr || options == nullptr)
            return fallbackBlockLength;

        const auto key = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
        const auto intType = map->map (map->handle, LV2_ATOM__Int);
        const auto longType = map->map (map->handle, LV2_ATOM__Long);

        for (auto* o = options; o->key != 0; ++o)
        {
            if (o->key != key || o->value == nullptr)
                continue;

            if (o->type == intType && o->size == sizeof (int32_t))
                return (uint32_t) std::max<int32_t> (1, *static_cast<const int32_t*> (o->value));

            if (o->type == longType && o->size == sizeof (int64_t))
                return (uint32_t) std::clamp<int64_t> (*static_cast<const int64_t*> (o->value), 1, 1 << 20);
        }

        return fallbackBlockLength;
    }

    /** The values' atoms: each parameter's URID with the atom type its
        Turtle declares, and the patch messages a host and the wrapper
        exchange. Mapped once, when the instance is made. */
    class ValueAtoms
    {
    public:
        explicit ValueAtoms (const LV2_URID_Map& m)
        {
            const auto map = [&m] (const char* uri) { return m.map (m.handle, uri); };
            object = map (LV2_ATOM__Object);
            urid = map (LV2_ATOM__URID);
            floatType = map (LV2_ATOM__Float);
            patchSet = map (LV2_PATCH__Set);
            patchGet = map (LV2_PATCH__Get);
            property = map (LV2_PATCH__property);
            value = map (LV2_PATCH__value);
            const LV2_URID intType = map (LV2_ATOM__Int);
            boolType = map (LV2_ATOM__Bool);

            for (int i = 0; i < ParameterTable::numParameters; ++i)
            {
                const auto type = ParameterKinds::valueTypeOf (i);

                if (type != ParameterKinds::ValueType::real)
                {
                    const auto uri = std::string (JucePlugin_LV2URI ":") + ParameterTable::rows[(size_t) i].identifier;
                    retyped.push_back ({ map (uri.c_str()), type == ParameterKinds::ValueType::integer ? intType : boolType });
                }
            }

            std::sort (retyped.begin(), retyped.end());

            for (int k = 0; k < Lv2ControlPorts::numPorts; ++k)
            {
                const auto uri = std::string (JucePlugin_LV2URI ":") + ParameterTable::rows[(size_t) Lv2ControlPorts::rows.row[k]].identifier;
                portProperty[k] = map (uri.c_str());
            }

            lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&m));   // the forge only calls map
        }

        /** A sequence in `buffer`: a patch:Set at frame 0 for each port
            marked in `changed` with its value, then the host's events (those
            that fit). No allocation. */
        void writeSequence (std::vector<uint64_t>& buffer, const bool* changed, const float* values,
                            const LV2_Atom_Sequence* hostEvents) noexcept
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), buffer.size() * sizeof (uint64_t));
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);

            for (int k = 0; k < Lv2ControlPorts::numPorts; ++k)
            {
                if (! changed[k])
                    continue;

                LV2_Atom_Forge_Frame message;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &message, 0, patchSet);
                lv2_atom_forge_key (&forge, property);
                lv2_atom_forge_urid (&forge, portProperty[k]);
                lv2_atom_forge_key (&forge, value);
                lv2_atom_forge_float (&forge, values[k]);
                lv2_atom_forge_pop (&forge, &message);
            }

            if (hostEvents != nullptr)
            {
                LV2_ATOM_SEQUENCE_FOREACH (hostEvents, event)
                {
                    // When the buffer is full the rest of the host's events
                    // are dropped, whole: a time stamp written without its
                    // event would have the wrapper read whatever follows.
                    const uint64_t bytes = sizeof (event->time)
                                         + ((sizeof (LV2_Atom) + (uint64_t) event->body.size + 7) & ~uint64_t (7));

                    if (bytes > forge.size - forge.offset)
                        break;

                    lv2_atom_forge_frame_time (&forge, event->time.frames);
                    lv2_atom_forge_primitive (&forge, &event->body);
                }
            }

            lv2_atom_forge_pop (&forge, &sequence);
        }

        /** Every patch:Set in the sequence whose parameter the Turtle
            declares atom:Int or atom:Bool carries its value as that atom
            (the same 4 bytes, in place): a whole number, or 1 for any
            value but 0. */
        void retype (LV2_Atom_Sequence& sequence) const noexcept
        {
            LV2_ATOM_SEQUENCE_FOREACH (&sequence, event)
            {
                LV2_Atom* valueAtom = nullptr;
                const auto target = declaredType (event->body, valueAtom);

                if (target == 0 || valueAtom == nullptr || valueAtom->type != floatType || valueAtom->size != sizeof (float))
                    continue;

                float f;
                std::memcpy (&f, valueAtom + 1, sizeof f);
                const int32_t whole = target == boolType ? (f != 0.0f ? 1 : 0)
                                    : std::isfinite (f) ? (int32_t) std::lround (std::clamp (f, -1.0e9f, 1.0e9f)) : 0;
                std::memcpy (valueAtom + 1, &whole, sizeof whole);
                valueAtom->type = target;
            }
        }

        /** Whether the host asks for the plug-in's values (a patch:Get, for
            one property or all: every value is sent either way). */
        bool asksForValues (const LV2_Atom_Sequence& sequence) const noexcept
        {
            LV2_ATOM_SEQUENCE_FOREACH (&sequence, event)
                if (event->body.type == object && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == patchGet)
                    return true;

            return false;
        }

    private:
        /** The type the parameter of a patch:Set is declared with, when it
            is not a float (0 otherwise), and its value atom. */
        LV2_URID declaredType (LV2_Atom& body, LV2_Atom*& valueAtom) const noexcept
        {
            if (body.type != object)
                return 0;

            auto* message = reinterpret_cast<LV2_Atom_Object*> (&body);

            if (message->body.otype != patchSet)
                return 0;

            const LV2_Atom* propertyAtom = nullptr;
            const LV2_Atom* found = nullptr;
            lv2_atom_object_get (message, property, &propertyAtom, value, &found, 0);

            if (propertyAtom == nullptr || propertyAtom->type != urid || propertyAtom->size != sizeof (LV2_URID))
                return 0;

            const auto key = reinterpret_cast<const LV2_Atom_URID*> (propertyAtom)->body;
            const auto at = std::lower_bound (retyped.begin(), retyped.end(), std::make_pair (key, LV2_URID { 0 }));

            if (at == retyped.end() || at->first != key)
                return 0;

            valueAtom = const_cast<LV2_Atom*> (found);
            return at->second;
        }

        LV2_URID object = 0, urid = 0, floatType = 0, boolType = 0, patchSet = 0, patchGet = 0, property = 0, value = 0;
        std::vector<std::pair<LV2_URID, LV2_URID>> retyped;   // sorted by the parameter's URID
        LV2_URID portProperty[Lv2ControlPorts::numPorts] {};  // each control port's row
        LV2_Atom_Forge forge {};
    };

    struct GuardedInstance
    {
        LV2_Handle inner = nullptr;
        std::vector<std::vector<float>> audio;          // one buffer per audio port
        std::vector<uint64_t> atomOutput;               // 8-byte aligned, as atoms must be
        bool hostConnected[numAudioPorts + 2] {};
        const LV2_Atom_Sequence* hostAtomInput = nullptr;
        LV2_Atom_Sequence* hostAtomOutput = nullptr;
        std::unique_ptr<ValueAtoms> atoms;              // none without the host's URID map
        Speaker_QuillamoreCabsAudioProcessor* processor = nullptr;   // the framework's instance's

        const float* controlPorts[Lv2ControlPorts::numPorts] {};     // the host's, or none
        float lastSeen[Lv2ControlPorts::numPorts] {};
        std::atomic<float> portValues[Lv2ControlPorts::numPorts];      // lastSeen, for the UI's thread
        bool changed[Lv2ControlPorts::numPorts] {};
        std::vector<uint64_t> atomInput;                // the sequence the wrapper reads when ports changed

        GuardedInstance()
        {
            for (int k = 0; k < Lv2ControlPorts::numPorts; ++k)
            {
                lastSeen[k] = ParameterTable::rows[(size_t) Lv2ControlPorts::rows.row[k]].defaultValue;
                portValues[k].store (lastSeen[k], std::memory_order_relaxed);
            }
        }

        /** Whether a port holds another value than it did at the last run
            (a value that is no number is no change); marks each that does. */
        bool portsChanged() noexcept
        {
            bool any = false;

            for (int k = 0; k < Lv2ControlPorts::numPorts; ++k)
            {
                const auto now = controlPorts[k] != nullptr ? *controlPorts[k] : lastSeen[k];
                changed[k] = std::isfinite (now) && now != lastSeen[k];

                if (changed[k])
                {
                    lastSeen[k] = now;
                    portValues[k].store (now, std::memory_order_relaxed);
                    any = true;
                }
            }

            return any;
        }

        /** The wrapper reads the ports' changes ahead of the host's events in
            this block, or the host's sequence as it is. */
        void connectAtomInput() noexcept
        {
            if (atoms != nullptr && portsChanged())
            {
                atoms->writeSequence (atomInput, changed, lastSeen, hostAtomInput);
                framework().connect_port (inner, atomInputPort, atomInput.data());
            }
            else
            {
                framework().connect_port (inner, atomInputPort, const_cast<LV2_Atom_Sequence*> (hostAtomInput));
            }
        }

        void connectOwn (uint32_t port)
        {
            if (port < numAudioPorts)
                framework().connect_port (inner, port, audio[port].data());
            else
                framework().connect_port (inner, port, atomOutput.data());
        }

        LV2_Atom_Sequence& ownAtomOutput() noexcept
        {
            return *reinterpret_cast<LV2_Atom_Sequence*> (atomOutput.data());
        }

        /** Before each run: silence in the inputs the host left unconnected,
            an empty sequence of full capacity in our atom output. A host
            that plays a block longer than it announced gets longer buffers
            (the only allocation here, and only for such a host). */
        void prepareRun (uint32_t numSamples)
        {
            for (uint32_t port = 0; port < numAudioPorts; ++port)
            {
                if (hostConnected[port])
                    continue;

                if (audio[port].size() < numSamples)
                {
                    audio[port].resize (numSamples);
                    connectOwn (port);
                }

                if (port < numAudioInputs)
                    std::fill (audio[port].begin(), audio[port].begin() + numSamples, 0.0f);
            }

            if (! hostConnected[atomOutputPort])
            {
                ownAtomOutput().atom.type = 0;
                ownAtomOutput().atom.size = (uint32_t) (atomOutput.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            }
        }
    };

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
    {
        auto inner = framework().instantiate (&framework(), rate, bundle, features);

        if (inner == nullptr)
            return nullptr;

        auto guarded = std::make_unique<GuardedInstance>();
        guarded->inner = inner;
        guarded->audio.assign (numAudioPorts, std::vector<float> (announcedBlockLength (features), 0.0f));
        guarded->atomOutput.assign (atomOutputBytes / sizeof (uint64_t), 0);
        guarded->atomInput.assign (Lv2ControlPorts::sequenceBytes / sizeof (uint64_t), 0);

        for (uint32_t port = 0; port < numAudioPorts; ++port)
            guarded->connectOwn (port);

        guarded->connectOwn (atomOutputPort);
        guarded->processor = Speaker_QuillamoreCabsAudioProcessor::takeMadeOnThisThread();

        if (const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map)))
            guarded->atoms = std::make_unique<ValueAtoms> (*map);

        return guarded.release();
    }

    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        auto& g = *static_cast<GuardedInstance*> (handle);
        const auto guardedPort = port < numAudioPorts || port == atomOutputPort;

        // The control ports are the guard's alone.
        if (port >= Lv2ControlPorts::firstIndex)
        {
            if (port - Lv2ControlPorts::firstIndex < (uint32_t) Lv2ControlPorts::numPorts)
                g.controlPorts[port - Lv2ControlPorts::firstIndex] = static_cast<const float*> (data);

            return;
        }

        if (port == atomInputPort)
            g.hostAtomInput = static_cast<const LV2_Atom_Sequence*> (data);
        else if (port == atomOutputPort)
            g.hostAtomOutput = static_cast<LV2_Atom_Sequence*> (data);

        if (guardedPort)
        {
            g.hostConnected[port] = data != nullptr;

            if (data == nullptr)
            {
                g.connectOwn (port);
                return;
            }
        }

        framework().connect_port (g.inner, port, data);
    }

    void activate (LV2_Handle handle)
    {
        if (framework().activate != nullptr)
            framework().activate (static_cast<GuardedInstance*> (handle)->inner);
    }

    void run (LV2_Handle handle, uint32_t numSamples)
    {
        auto& g = *static_cast<GuardedInstance*> (handle);
        g.prepareRun (numSamples);

        if (g.atoms != nullptr && g.processor != nullptr && g.hostAtomInput != nullptr
            && g.atoms->asksForValues (*g.hostAtomInput))
            g.processor->tellLv2HostEverything();

        g.connectAtomInput();
        framework().run (g.inner, numSamples);

        if (g.atoms != nullptr)
            g.atoms->retype (g.hostConnected[atomOutputPort] ? *g.hostAtomOutput : g.ownAtomOutput());
    }

    void deactivate (LV2_Handle handle)
    {
        if (framework().deactivate != nullptr)
            framework().deactivate (static_cast<GuardedInstance*> (handle)->inner);
    }

    void cleanup (LV2_Handle handle)
    {
        std::unique_ptr<GuardedInstance> g (static_cast<GuardedInstance*> (handle));
        framework().cleanup (g->inner);
    }

    LV2_Handle innerOf (LV2_Handle handle) noexcept
    {
        return static_cast<GuardedInstance*> (handle)->inner;
    }

    // The state interface takes the instance handle: the framework's one is
    // called with the framework's own handle.
    LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                                uint32_t flags, const LV2_Feature* const* features)
    {
        auto* inner = static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
        return inner->save (innerOf (handle), store, state, flags, features);
    }

    LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                                   uint32_t flags, const LV2_Feature* const* features)
    {
        auto* inner = static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
        return inner->restore (innerOf (handle), retrieve, state, flags, features);
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { saveState, restoreState };

        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return framework().extension_data (uri) != nullptr ? &state : nullptr;

        // Everything else the framework offers takes no instance handle.
        return framework().extension_data (uri);
    }

    //==============================================================================
    // The editor reaches the processor through the host's instance access,
    // which hands over the handle the host holds: the guard's. The editor is
    // given the framework's handle instead.
    const LV2UI_Descriptor& frameworkUi() noexcept
    {
        return *cabsim_framework_lv2ui_descriptor (0);
    }

    /** Writes to the host's control ports, while the editor is open, the
        rows whose values the plug-in changed itself. The framework runs its
        timers on the host's UI thread while a UI of it exists (on Linux its
        event loop is then driven by the host's idle calls), which is where
        write_function may be called. */
    class PortEcho : private juce::Timer
    {
    public:
        PortEcho (GuardedInstance& g, LV2UI_Write_Function w, LV2UI_Controller c)
            : instance (g), write (w), controller (c)
        {
            std::fill (std::begin (written), std::end (written), std::numeric_limits<float>::quiet_NaN());
            startTimer (50);
        }

        ~PortEcho() override { stopTimer(); }

    private:
        void timerCallback() override
        {
            for (int k = 0; k < Lv2ControlPorts::numPorts; ++k)
            {
                const auto held = instance.processor->getParameter (Lv2ControlPorts::rows.row[k]);

                // In step with the port (or nothing a port could hold): the
                // next difference is written, whatever it is. The host's 0 to 1
                // and back may move a continuous row by a rounding step,
                // which is no difference to write.
                const auto port = instance.portValues[k].load (std::memory_order_relaxed);

                if (std::abs (held - port) <= 1.0e-6f * std::max (1.0f, std::abs (port)) || ! std::isfinite (held))
                {
                    written[k] = std::numeric_limits<float>::quiet_NaN();
                    continue;
                }

                // Once until the port follows (the host's next blocks), or
                // again after a second: a host that set the port back to its
                // old value before the write reached it leaves the port where
                // the guard sees no change, and the two would disagree.
                if (held != written[k] || ++ticksSinceWrite[k] >= rewriteTicks)
                {
                    write (controller, Lv2ControlPorts::firstIndex + (uint32_t) k, sizeof (float), 0, &held);
                    written[k] = held;
                    ticksSinceWrite[k] = 0;
                }
            }
        }

        static constexpr int rewriteTicks = 20;
        GuardedInstance& instance;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        float written[Lv2ControlPorts::numPorts];
        int ticksSinceWrite[Lv2ControlPorts::numPorts] {};
    };

    /** Each open UI's echo, by the framework's UI handle (the one hosts hold:
        the framework's UI extensions take it, so it is not wrapped). */
    struct PortEchoes
    {
        std::mutex lock;
        std::map<LV2UI_Handle, std::unique_ptr<PortEcho>> byUi;
    };

    PortEchoes& portEchoes()
    {
        static PortEchoes echoes;
        return echoes;
    }

    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                                LV2UI_Write_Function write, LV2UI_Controller controller,
                                LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        std::vector<LV2_Feature> copies;
        std::vector<const LV2_Feature*> pointers;
        GuardedInstance* instance = nullptr;

        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        {
            auto copy = **f;

            if (std::strcmp (copy.URI, LV2_INSTANCE_ACCESS_URI) == 0 && copy.data != nullptr)
            {
                instance = static_cast<GuardedInstance*> (copy.data);
                copy.data = innerOf (copy.data);
            }

            copies.push_back (copy);
        }

        for (auto& c : copies)
            pointers.push_back (&c);

        pointers.push_back (nullptr);
        auto ui = frameworkUi().instantiate (&frameworkUi(), pluginUri, bundle, write, controller, widget, pointers.data());

        if (ui != nullptr && instance != nullptr && instance->processor != nullptr && write != nullptr)
        {
            auto echo = std::make_unique<PortEcho> (*instance, write, controller);
            const std::scoped_lock hold (portEchoes().lock);
            portEchoes().byUi[ui] = std::move (echo);
        }

        return ui;
    }

    void cleanupUi (LV2UI_Handle ui)
    {
        std::unique_ptr<PortEcho> echo;

        {
            const std::scoped_lock hold (portEchoes().lock);

            if (const auto found = portEchoes().byUi.find (ui); found != portEchoes().byUi.end())
            {
                echo = std::move (found->second);
                portEchoes().byUi.erase (found);
            }
        }

        echo.reset();
        frameworkUi().cleanup (ui);
    }
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0 || cabsim_framework_lv2ui_descriptor (0) == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor { frameworkUi().URI, instantiateUi, cleanupUi,
                                               frameworkUi().port_event, frameworkUi().extension_data };
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || cabsim_framework_lv2_descriptor (0) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor { framework().URI, instantiate, connectPort, activate,
                                             run, deactivate, cleanup, extensionData };
    return &descriptor;
}
