// The Python module: the cabinet processor on numpy arrays, with the
// renderer's option words for the sound and its messages for mistakes.
//
// No message thread: an interpreter has none to give, and a forked worker
// would inherit one that no longer runs. With none, the processor makes its
// framework objects (the tooltip window, the timers) on the calling thread,
// which the framework does not guard against two threads doing at once:
// processors are made and freed one at a time here (frameworkLock).

// The framework before Python's headers, whose global names its own would
// shadow.
#include "OfflineRenderer.h"
#include "RenderCommandLine.h"
#include "SoundChoices.h"
#include "SoundSetup.h"
#include "engine/DiagnosticLog.h"
#include "common/ParameterTable.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <streambuf>
#include <vector>

namespace py = pybind11;

namespace
{
    std::mutex frameworkLock;

    struct FreeProcessor
    {
        void operator() (Speaker_QuillamoreCabsAudioProcessor* processor) const
        {
            const std::lock_guard<std::mutex> lock (frameworkLock);
            delete processor;
        }
    };

    using OwnedProcessor = std::unique_ptr<Speaker_QuillamoreCabsAudioProcessor, FreeProcessor>;

    OwnedProcessor makeProcessor()
    {
        const std::lock_guard<std::mutex> lock (frameworkLock);
        OwnedProcessor processor (new Speaker_QuillamoreCabsAudioProcessor());

        // Offline: every load and rebuild is served inside the block that
        // asks for it, so that the output depends on nothing but the input.
        processor->setNonRealtime (true);
        return processor;
    }

    /** Without the clip guard the processor is fed the input scaled down by
        2^-20 and its output is scaled back (both exact), so that only a
        block that is not finite, or above 2^20, is silenced; as the
        renderer measures how far a silenced block was above full scale. */
    constexpr float unguardedScale = 1.0f / 1048576.0f;

    /** The diagnostic log goes nowhere: a Python session's standard output
        is its user's. */
    class NullBuffer : public std::streambuf
    {
    protected:
        int overflow (int c) override { return traits_type::not_eof (c); }
        std::streamsize xsputn (const char*, std::streamsize n) override { return n; }
    };

    /** The processor makes a tooltip window, whose first making connects
        to the X server that DISPLAY names, or to ":0.0" when none does: a
        connection that a forked worker would share with its parent. The
        framework's window system is made here once, at import, with DISPLAY
        naming no server, so that it never connects; DISPLAY is put back for
        the rest of the session. */
    void keepOffTheDisplay()
    {
       #if JUCE_LINUX
        const auto* given = std::getenv ("DISPLAY");
        const std::string saved = given != nullptr ? given : "";
        ::setenv ("DISPLAY", ":-1", 1);

        {
            const std::lock_guard<std::mutex> lock (frameworkLock);
            juce::Desktop::getInstance();
        }

        if (given != nullptr)
            ::setenv ("DISPLAY", saved.c_str(), 1);
        else
            ::unsetenv ("DISPLAY");
       #endif
    }

    [[noreturn]] void raise (PyObject* type, const juce::String& message)
    {
        PyErr_SetString (type, message.toRawUTF8());
        throw py::error_already_set();
    }

    /** The options as the renderer's words: a list of strings, or one string
        split at white space (quotes keep a path with spaces whole). */
    juce::StringArray optionWords (const py::handle& options)
    {
        juce::StringArray words;

        if (options.is_none())
            return words;

        if (py::isinstance<py::str> (options))
        {
            words.addTokens (juce::String::fromUTF8 (options.cast<std::string>().c_str()), " \t\r\n", "\"'");
            words.removeEmptyStrings();
            words.trim();

            for (auto& word : words)
                word = word.unquoted();

            return words;
        }

        if (py::isinstance<py::bytes> (options) || ! py::hasattr (options, "__iter__"))
            raise (PyExc_TypeError, "options must be a list of the renderer's option words (\"--mic1\", \"SM57\", ...) or one string of them");

        for (const auto& item : options)
        {
            if (! py::isinstance<py::str> (item))
                raise (PyExc_TypeError, "each option must be a string, not " + juce::String (py::str (py::type::of (item).attr ("__name__")).cast<std::string>()));

            words.add (juce::String::fromUTF8 (item.cast<std::string>().c_str()));
        }

        return words;
    }

    [[noreturn]] void raiseProblem (const SoundSetup::Outcome& outcome)
    {
        switch (outcome.problem)
        {
            case SoundSetup::Problem::unreadableFile: raise (PyExc_OSError, outcome.message);
            case SoundSetup::Problem::badState:
            case SoundSetup::Problem::badChoice:
            case SoundSetup::Problem::none:           break;
        }

        raise (PyExc_ValueError, outcome.message);
    }

    /** The sound: the setup every fresh processor is given, from the options
        and a state (bytes, or a state file's path), the options overriding
        what the state holds. */
    OfflineRenderer::SoundSetup makeSound (const py::handle& options, const py::handle& state)
    {
        RenderRequest request;
        juce::String error;

        if (! RenderRequest::parseSoundOptions (optionWords (options), request, error))
            raise (PyExc_ValueError, error);

        juce::MemoryBlock stateBytes;
        juce::String stateName;

        if (! state.is_none())
        {
            if (request.stateFile.isNotEmpty())
                raise (PyExc_ValueError, "a state is given twice: as --state in the options and as state");

            // As --state given first: every option overrides it.
            std::swap (request.beforeState, request.afterState);

            if (py::isinstance<py::str> (state) || py::hasattr (state, "__fspath__"))
            {
                request.stateFile = juce::String::fromUTF8 (py::str (py::module_::import ("os").attr ("fsdecode") (state)).cast<std::string>().c_str());
            }
            else
            {
                if (! PyObject_CheckBuffer (state.ptr()))
                    raise (PyExc_TypeError, "state must be bytes (Processor.state) or a state file's path");

                const auto info = py::reinterpret_borrow<py::buffer> (state).request();

                stateBytes.append (info.ptr, (size_t) (info.size * info.itemsize));
                stateName = "the state bytes";

                if (stateBytes.isEmpty())
                    raise (PyExc_ValueError, "the state bytes are empty: not a saved state");
            }
        }

        OfflineRenderer::SoundSetup setup;
        SoundSetup::Outcome outcome;

        {
            py::gil_scoped_release released;
            outcome = request.stateFile.isNotEmpty() ? SoundSetup::readStateFile (request, stateBytes)
                                                     : SoundSetup::checkState (stateBytes, stateName);

            if (outcome.ok())
            {
                const std::lock_guard<std::mutex> lock (frameworkLock);
                outcome = SoundSetup::make (request, stateBytes, setup);
            }
        }

        if (! outcome.ok())
            raiseProblem (outcome);

        return setup;
    }

    /** One stream of audio through a processor of its own: its channel count
        and how far it has played. */
    struct Stream
    {
        OwnedProcessor processor;
        int channels = 0;
        juce::int64 played = 0;
        juce::AudioBuffer<float> block;
    };

    /** A cabinet sound at a rate, played in blocks of blockSize; one stream
        per item of a batch. */
    class Processor
    {
    public:
        Processor (const py::object& options, double rate, int block, bool guard, const py::object& state)
            : sampleRate (rate), blockSize (block), clipGuard (guard)
        {
            if (! (rate >= 1.0 && rate <= 1.0e6))
                raise (PyExc_ValueError, "sample_rate needs a sample rate in Hz from 1 to 1000000, not " + juce::String (rate));

            if (block < 1 || block > RenderRequest::maxBlockSize)
                raise (PyExc_ValueError, "block_size needs a whole number of samples from 1 to "
                                           + juce::String (RenderRequest::maxBlockSize) + ", not " + juce::String (block));

            setup = makeSound (options, state);

            // The first stream now, stereo: the library's and the own IR
            // files' problems at this rate show here, not at the first call.
            Stream first;
            prepare (first, 2);

            {
                py::gil_scoped_release released;
                first.processor->getStateInformation (stateBlock);
                description = SoundChoices::describe (*first.processor);
            }

            streams.push_back (std::move (first));
        }

        py::bytes state() const     { return py::bytes (static_cast<const char*> (stateBlock.getData()), stateBlock.getSize()); }
        std::string sound() const   { return description.toStdString(); }

        void reset()
        {
            const std::unique_lock<std::mutex> lock (busy, std::try_to_lock);
            refuseIfBusy (lock);
            py::gil_scoped_release released;
            streams.clear();
            silenced = 0;
        }

        py::array process (const py::array& input)
        {
            return run (input, false, false);
        }

        py::array render (const py::array& input, bool tail)
        {
            return run (input, true, tail);
        }

        double getSampleRate() const noexcept   { return sampleRate; }
        int getBlockSize() const noexcept       { return blockSize; }
        bool getClipGuard() const noexcept      { return clipGuard; }
        juce::int64 getSilenced() const noexcept { return silenced; }

        /** What pickling carries: the settings, not the streams. */
        py::tuple getPickleState() const
        {
            return py::make_tuple (state(), sampleRate, blockSize, clipGuard);
        }

    private:
        struct Shape
        {
            juce::int64 items = 1, frames = 0;
            int channels = 1;
        };

        static void refuseIfBusy (const std::unique_lock<std::mutex>& lock)
        {
            if (! lock.owns_lock())
                raise (PyExc_RuntimeError, "this Processor is in use on another thread: a Processor is one stream of audio, "
                                           "so give each thread its own (copy.deepcopy or pickle makes one with the same sound)");
        }

        void prepare (Stream& stream, int channels)
        {
            juce::Result prepared = juce::Result::ok();

            {
                py::gil_scoped_release released;
                stream = {};
                stream.processor = makeProcessor();
                stream.channels = channels;

                OfflineRenderer::Settings settings;
                settings.blockSize = blockSize;
                settings.exactBlocks = true;
                int played = blockSize;
                prepared = OfflineRenderer::prepare (*stream.processor, setup, sampleRate, channels, settings, played);
                stream.block.setSize (channels, blockSize);
            }

            if (prepared.failed())
            {
                const auto message = prepared.getErrorMessage();
                raise (message.startsWith ("no IR library folder") ? PyExc_FileNotFoundError : PyExc_RuntimeError, message);
            }
        }

        static Shape shapeOf (const py::array& input)
        {
            Shape shape;
            const auto dims = input.ndim();

            if (dims < 1 || dims > 3)
                raise (PyExc_ValueError, "the samples must have shape (frames,), (channels, frames) or (items, channels, frames), not "
                                           + juce::String ((int) dims) + " dimensions");

            shape.frames = (juce::int64) input.shape (dims - 1);

            if (dims >= 2)
            {
                const auto channels = input.shape (dims - 2);

                if (channels < 1 || channels > 2)
                    raise (PyExc_ValueError, "only mono and stereo can be processed, not " + juce::String ((juce::int64) channels)
                                               + " channels: the shape is (channels, frames), so transpose a (frames, channels) array");

                shape.channels = (int) channels;
            }

            if (dims == 3)
                shape.items = (juce::int64) input.shape (0);

            return shape;
        }

        py::array run (const py::array& input, bool whole, bool tail)
        {
            const auto dtype = input.dtype();

            if (dtype.is (py::dtype::of<float>()))
                return runAs<float> (input, whole, tail);

            if (dtype.is (py::dtype::of<double>()))
                return runAs<double> (input, whole, tail);

            raise (PyExc_TypeError, "the samples must be float32 or float64, not " + juce::String (dtype.attr ("name").cast<std::string>()));
        }

        template <typename Sample>
        py::array runAs (const py::array& given, bool whole, bool tail)
        {
            const auto shape = shapeOf (given);
            const auto input = py::array_t<Sample, py::array::c_style | py::array::forcecast>::ensure (given);

            if (! input)
                throw py::error_already_set();

            // Streams are one thread's at a time; a whole render touches
            // none of them, so any number of threads may share the instance.
            std::unique_lock<std::mutex> lock;

            if (! whole)
            {
                lock = std::unique_lock<std::mutex> (busy, std::try_to_lock);
                refuseIfBusy (lock);
            }

            // A whole array plays through fresh streams, as the renderer
            // plays a file: blocks from its first sample, silence past its
            // end, and the IR sum's tail when asked for.
            std::vector<Stream> fresh;
            auto& used = whole ? fresh : streams;

            for (juce::int64 item = 0; item < shape.items; ++item)
            {
                if ((size_t) item >= used.size())
                    used.emplace_back();

                auto& stream = used[(size_t) item];

                if (stream.processor == nullptr || (stream.channels != shape.channels && stream.played == 0))
                    prepare (stream, shape.channels);
                else if (stream.channels != shape.channels)
                    raise (PyExc_ValueError, "stream " + juce::String (item) + " plays " + juce::String (stream.channels)
                                               + " channel" + (stream.channels == 1 ? "" : "s") + ", not " + juce::String (shape.channels)
                                               + ": reset() starts the streams over");
            }

            std::vector<py::ssize_t> outShape (given.shape(), given.shape() + given.ndim());
            const auto* in = input.data();
            juce::int64 silencedNow = 0;

            if (! whole)
            {
                py::array_t<Sample> output (outShape);
                auto* out = output.mutable_data();

                {
                    py::gil_scoped_release released;

                    for (juce::int64 item = 0; item < shape.items; ++item)
                    {
                        const auto offset = item * shape.channels * shape.frames;
                        silencedNow += play (used[(size_t) item], in + offset, shape.frames, out + offset, shape.frames, false);
                    }
                }

                silenced += silencedNow;
                return std::move (output);
            }

            // A whole render's length is known once its first block has
            // built the IR sum; the samples wait here until then.
            std::vector<std::vector<float>> rendered ((size_t) shape.items);
            juce::int64 length = shape.frames;

            {
                py::gil_scoped_release released;

                for (juce::int64 item = 0; item < shape.items; ++item)
                    silencedNow += playWhole (used[(size_t) item], in + item * shape.channels * shape.frames, shape.frames,
                                              tail, rendered[(size_t) item], length);
            }

            outShape.back() = (py::ssize_t) length;
            py::array_t<Sample> output (outShape);
            auto* out = output.mutable_data();

            for (juce::int64 item = 0; item < shape.items; ++item)
                std::copy (rendered[(size_t) item].begin(), rendered[(size_t) item].end(), out + item * shape.channels * length);

            return std::move (output);
        }

        /** Plays `frames` samples per channel (planar, channel after channel)
            from `in`, then silence up to `length`, into `out`. A whole
            render plays whole blocks only, silence past the input's end, as
            the renderer does. Returns the blocks the clip guard silenced. */
        template <typename In, typename Out>
        juce::int64 play (Stream& stream, const In* in, juce::int64 frames, Out* out, juce::int64 length,
                          bool whole, juce::int64 from = 0) noexcept
        {
            auto& processor = *stream.processor;
            auto& block = stream.block;
            const auto channels = stream.channels;
            const auto scale = clipGuard ? 1.0f : unguardedScale;
            juce::MidiBuffer midi;
            juce::int64 silencedBlocks = 0;

            for (auto position = from; position < length; position += blockSize)
            {
                const auto count = (int) juce::jmin ((juce::int64) blockSize, length - position);
                const auto played = whole ? blockSize : count;
                block.setSize (channels, played, false, false, true);

                for (int c = 0; c < channels; ++c)
                {
                    auto* samples = block.getWritePointer (c);
                    const auto available = juce::jlimit ((juce::int64) 0, (juce::int64) played, frames - position);

                    for (int i = 0; i < (int) available; ++i)
                        samples[i] = (float) in[c * frames + position + i] * scale;

                    std::fill (samples + available, samples + played, 0.0f);
                }

                processor.processBlock (block, midi);

                if (processor.getParameter (ParameterTable::has_clipped) == 1.0f)
                    ++silencedBlocks;

                for (int c = 0; c < channels; ++c)
                {
                    const auto* samples = block.getReadPointer (c);

                    for (int i = 0; i < count; ++i)
                        out[c * length + position + i] = (Out) (clipGuard ? samples[i] : samples[i] / unguardedScale);
                }
            }

            stream.played += length - from;
            return silencedBlocks;
        }

        /** A whole render of one item into `result` (planar), `length` long:
            the input's length, and the IR sum's tail after it when `tail`
            is set (every item of a batch has the same sound, so the same). */
        template <typename Sample>
        juce::int64 playWhole (Stream& stream, const Sample* in, juce::int64 frames, bool tail,
                               std::vector<float>& result, juce::int64& length) noexcept
        {
            const auto channels = stream.channels;
            std::vector<float> first ((size_t) (channels * blockSize));
            auto silencedBlocks = play (stream, in, frames, first.data(), (juce::int64) blockSize, true);

            if (tail)
                length = frames + juce::jmax (0, OfflineRenderer::lengthWithoutTrailingZeros (stream.processor->getEngine().getIRSum()) - 1);

            result.assign ((size_t) (channels * length), 0.0f);

            for (int c = 0; c < channels; ++c)
                std::copy (first.begin() + c * blockSize, first.begin() + c * blockSize + juce::jmin ((juce::int64) blockSize, length),
                           result.begin() + c * length);

            // The rest, from the second block on.
            silencedBlocks += play (stream, in, frames, result.data(), length, true, (juce::int64) blockSize);
            return silencedBlocks;
        }

        OfflineRenderer::SoundSetup setup;
        double sampleRate;
        int blockSize;
        bool clipGuard;
        juce::MemoryBlock stateBlock;
        juce::String description;
        std::vector<Stream> streams;
        juce::int64 silenced = 0;
        std::mutex busy;
    };
}

PYBIND11_MODULE (_cabsim, module)
{
    static NullBuffer nowhere;
    DiagnosticLog::redirect (&nowhere);
    keepOffTheDisplay();

    module.doc() = "The cabinet processor on numpy arrays (see the cabsim package).";

    py::class_<Processor> (module, "Processor")
        .def (py::init<const py::object&, double, int, bool, const py::object&>(),
              py::arg ("options") = py::none(), py::kw_only(), py::arg ("sample_rate") = 48000.0,
              py::arg ("block_size") = 64, py::arg ("clip_guard") = true, py::arg ("state") = py::none())
        .def ("process", &Processor::process, py::arg ("samples"))
        .def ("render", &Processor::render, py::arg ("samples"), py::kw_only(), py::arg ("tail") = true)
        .def ("reset", &Processor::reset)
        .def_property_readonly ("state", &Processor::state)
        .def_property_readonly ("sound", &Processor::sound)
        .def_property_readonly ("sample_rate", &Processor::getSampleRate)
        .def_property_readonly ("block_size", &Processor::getBlockSize)
        .def_property_readonly ("clip_guard", &Processor::getClipGuard)
        .def_property_readonly ("silenced_blocks", &Processor::getSilenced)
        .def_property_readonly ("latency", [] (const Processor&) { return 0; })
        .def ("__repr__", [] (const Processor& p)
              {
                  return "<cabsim.Processor " + p.sound() + ", " + juce::String (p.getSampleRate()).toStdString() + " Hz, block "
                         + std::to_string (p.getBlockSize()) + (p.getClipGuard() ? "" : ", no clip guard") + ">";
              })
        .def (py::pickle ([] (const Processor& p) { return p.getPickleState(); },
                          [] (const py::tuple& t)
                          {
                              if (t.size() != 4)
                                  raise (PyExc_ValueError, "not a pickled cabsim.Processor");

                              return std::make_unique<Processor> (py::none(), t[1].cast<double>(), t[2].cast<int>(),
                                                                  t[3].cast<bool>(), py::reinterpret_borrow<py::object> (t[0]));
                          }));

    module.def ("ir_sum", [] (const py::object& options, double rate, int block, const py::object& state)
                {
                    if (! (rate >= 1.0 && rate <= 1.0e6))
                        raise (PyExc_ValueError, "sample_rate needs a sample rate in Hz from 1 to 1000000, not " + juce::String (rate));

                    if (block < 1 || block > RenderRequest::maxBlockSize)
                        raise (PyExc_ValueError, "block_size needs a whole number of samples from 1 to "
                                                   + juce::String (RenderRequest::maxBlockSize) + ", not " + juce::String (block));

                    const auto setup = makeSound (options, state);
                    juce::AudioBuffer<float> sum;
                    juce::String folder;
                    juce::Result built = juce::Result::ok();

                    {
                        py::gil_scoped_release released;
                        const std::lock_guard<std::mutex> lock (frameworkLock);
                        built = OfflineRenderer::irSum (setup, rate, block, sum, folder);
                    }

                    if (built.failed())
                        raise (built.getErrorMessage().startsWith ("no IR library folder") ? PyExc_FileNotFoundError : PyExc_RuntimeError,
                               built.getErrorMessage());

                    py::array_t<float> result ((py::ssize_t) sum.getNumSamples());
                    std::copy (sum.getReadPointer (0), sum.getReadPointer (0) + sum.getNumSamples(), result.mutable_data());
                    return result;
                },
                py::arg ("options") = py::none(), py::kw_only(), py::arg ("sample_rate") = 48000.0,
                py::arg ("block_size") = 64, py::arg ("state") = py::none());

    module.def ("choices", [] { return SoundChoices::listText().toStdString(); });
    module.def ("models", []
                {
                    py::list names;
                    for (const auto& name : SoundChoices::modelNames())
                        names.append (name.toStdString());
                    return names;
                });
    module.def ("speakers", []
                {
                    py::list names;
                    for (const auto& name : SoundChoices::speakerNames())
                        names.append (name.toStdString());
                    return names;
                });
}
