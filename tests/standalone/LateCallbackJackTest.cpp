// A processor that now and then overruns its period, played on a real JACK
// server (dummy backend) through the framework's JACK device: the outputs must
// never carry the unprocessed input. Linux only (CMakeLists.txt).

#include <gtest/gtest.h>

#include "standalone/SafeAudioCallback.h"
#include "InvertingTestProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace juce;

namespace
{
    constexpr int sampleRate = 48000;
    constexpr int period = 32;                  // 0.67 ms
    constexpr int stallEveryNthBlock = 16;
    constexpr int stallMs = 3;                  // four to five periods
    constexpr int recordedFrames = sampleRate;  // one second

    /** The signal played into the application: strictly positive, so that
        the processor's output (-0.5 times it) is strictly negative and any
        positive sample that comes out is the unprocessed input. */
    float inputSample (size_t n)
    {
        return 0.25f + 0.125f * std::sin (2.0f * MathConstants<float>::pi * (float) (n % 97) / 97.0f);
    }

    /** Sets an environment variable for the scope's lifetime. */
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* nameToSet, const String& value) : name (nameToSet)
        {
            if (const char* old = std::getenv (name))
                previous = old;
            hadPrevious = std::getenv (name) != nullptr;
            setenv (name, value.toRawUTF8(), 1);
        }

        ~ScopedEnvironment()
        {
            if (hadPrevious)
                setenv (name, previous.toRawUTF8(), 1);
            else
                unsetenv (name);
        }

    private:
        const char* name;
        String previous;
        bool hadPrevious = false;
    };

    /** A private jackd on the dummy backend; its output goes to a log file. */
    class JackServer
    {
    public:
        explicit JackServer (const String& serverName)
            : log (File::createTempFile (".jackd.log"))
        {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);

            const String rate (sampleRate), frames (period);
            const char* argv[] = { "jackd", "-n", serverName.toRawUTF8(), "-d", "dummy",
                                   "-r", rate.toRawUTF8(), "-p", frames.toRawUTF8(), nullptr };

            if (posix_spawnp (&pid, "jackd", &actions, nullptr, const_cast<char**> (argv), environ) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
        }

        ~JackServer()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGTERM);

                int status = 0;
                for (int i = 0; i < 100 && waitpid (pid, &status, WNOHANG) == 0; ++i)
                    Thread::sleep (50);

                if (waitpid (pid, &status, WNOHANG) == 0)
                {
                    ::kill (pid, SIGKILL);
                    waitpid (pid, &status, 0);
                }
            }

            log.deleteFile();
        }

        bool wasSpawned() const      { return pid > 0; }
        String getLog() const        { return log.loadFileAsString(); }

    private:
        File log;
        pid_t pid = -1;
    };

    /** Our own JACK client: plays inputSample() into the application's two
        inputs and records its two outputs. */
    class Probe
    {
    public:
        Probe() : recorded (numPorts, std::vector<float> ((size_t) recordedFrames, 0.0f)) {}

        ~Probe()
        {
            if (client != nullptr)
                jack_client_close (client);
        }

        /** Opens the client (the server named by JACK_DEFAULT_SERVER), tries for
            a few seconds while the server comes up. */
        bool open()
        {
            // Quiet while the server comes up; its complaints after that are
            // worth seeing.
            jack_set_error_function ([] (const char*) {});

            for (int attempt = 0; attempt < 150 && client == nullptr; ++attempt)
            {
                client = jack_client_open ("cabsim_late_probe", JackNoStartServer, nullptr);
                if (client == nullptr)
                    Thread::sleep (100);
            }

            jack_set_error_function ([] (const char* message) { std::cerr << message << '\n'; });

            if (client == nullptr)
                return false;

            for (int c = 0; c < numPorts; ++c)
            {
                outs[c] = jack_port_register (client, ("out_" + String (c + 1)).toRawUTF8(),
                                              JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
                ins[c] = jack_port_register (client, ("in_" + String (c + 1)).toRawUTF8(),
                                             JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            }

            jack_set_process_callback (client, process, this);
            return jack_activate (client) == 0;
        }

        /** Connects to the application's client both ways. */
        bool connectTo (const String& appClient)
        {
            for (int c = 0; c < numPorts; ++c)
            {
                const auto n = String (c + 1);

                if (jack_connect (client, jack_port_name (outs[c]), (appClient + ":in_" + n).toRawUTF8()) != 0
                    || jack_connect (client, (appClient + ":out_" + n).toRawUTF8(), jack_port_name (ins[c])) != 0)
                    return false;
            }

            return true;
        }

        /** Plays and records recordedFrames; false when the server stops
            processing on the way. */
        bool record()
        {
            position = 0;
            recording = true;

            for (int waitedMs = 0; position.load() < (size_t) recordedFrames; waitedMs += 20)
            {
                if (waitedMs > 20000)
                    return false;

                MessageManager::getInstance()->runDispatchLoopUntil (20);
            }

            recording = false;
            return true;
        }

        /** Recorded samples above zero: the processor never makes one. */
        int countPositiveSamples() const    { return count ([] (float y) { return y > 0.0f; }); }

        /** Recorded samples below zero: the processor's output. */
        int countNegativeSamples() const    { return count ([] (float y) { return y < 0.0f; }); }

    private:
        static constexpr int numPorts = 2;

        template <typename Predicate>
        int count (Predicate predicate) const
        {
            int n = 0;
            for (const auto& channel : recorded)
                for (const auto y : channel)
                    n += predicate (y) ? 1 : 0;
            return n;
        }

        static int process (jack_nframes_t numFrames, void* arg)
        {
            auto& self = *static_cast<Probe*> (arg);
            const auto start = self.position.load();
            const bool on = self.recording.load();

            for (int c = 0; c < numPorts; ++c)
            {
                auto* out = static_cast<float*> (jack_port_get_buffer (self.outs[c], numFrames));
                const auto* in = static_cast<const float*> (jack_port_get_buffer (self.ins[c], numFrames));

                for (jack_nframes_t i = 0; i < numFrames; ++i)
                {
                    const auto n = start + i;
                    out[i] = inputSample (n);

                    if (on && n < (size_t) recordedFrames)
                        self.recorded[(size_t) c][n] = in[i];
                }
            }

            if (on)
                self.position = start + numFrames;

            return 0;
        }

        jack_client_t* client = nullptr;
        jack_port_t* outs[numPorts] {};
        jack_port_t* ins[numPorts] {};
        std::vector<std::vector<float>> recorded;
        std::atomic<size_t> position { 0 };
        std::atomic<bool> recording { false };
    };

    /** What came out of one run of the stalling processor. */
    struct Outcome
    {
        int positiveSamples = 0;
        int negativeSamples = 0;
        int xruns = 0;
        int stalls = 0;
    };
}

TEST (LateCallbackOnJack, OutputNeverCarriesTheUnprocessedInput)
{
    const auto serverName = "cabsim_late_" + String ((int) getpid());
    ScopedEnvironment server ("JACK_DEFAULT_SERVER", serverName);
    ScopedEnvironment noReservation ("JACK_NO_AUDIO_RESERVATION", "1");
    ScopedEnvironment noAutoStart ("JACK_NO_START_SERVER", "1");

    JackServer jackd (serverName);
    ASSERT_TRUE (jackd.wasSpawned()) << "jackd could not be started (scripts/install-deps.sh installs jackd2)";

    Probe probe;
    ASSERT_TRUE (probe.open()) << "no JACK server came up; its log:\n" << jackd.getLog();

    std::unique_ptr<AudioIODeviceType> jackType (AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE (jackType, nullptr);

    // Plays the stalling processor through the framework's JACK device, with
    // or without our callback in between.
    const auto run = [&] (bool withSafeCallback, Outcome& outcome)
    {
        InvertingTestProcessor processor;
        std::atomic<int> blocks { 0 }, stalls { 0 };
        processor.beforeProcessing = [&] (int)
        {
            if (++blocks % stallEveryNthBlock == 0)
            {
                ++stalls;
                Thread::sleep (stallMs);
            }
        };

        AudioProcessorPlayer player;
        player.setProcessor (&processor);
        SafeAudioCallback safeCallback (player);

        // Declared last, so that a failed assertion below stops the device
        // before the callbacks go.
        jackType->scanForDevices();
        std::unique_ptr<AudioIODevice> device (jackType->createDevice ("system", "system"));
        ASSERT_NE (device, nullptr);

        BigInteger stereo;
        stereo.setRange (0, 2, true);
        ASSERT_EQ (device->open (stereo, stereo, sampleRate, period), String());
        ASSERT_EQ (device->getCurrentBufferSizeSamples(), period);

        device->start (withSafeCallback ? static_cast<AudioIODeviceCallback*> (&safeCallback) : &player);
        // The framework's device registers its client under the
        // application's name, never its own default "JUCEJack".
        ASSERT_TRUE (probe.connectTo ("Speaker_QuillamoreCabs")) << "no JACK client named after the application";
        ASSERT_TRUE (probe.record()) << "the JACK server stopped processing; its log:\n" << jackd.getLog();

        outcome.positiveSamples = probe.countPositiveSamples();
        outcome.negativeSamples = probe.countNegativeSamples();
        outcome.xruns = device->getXRunCount();
        outcome.stalls = stalls.load();

        device->stop();
        device->close();
        player.setProcessor (nullptr);
    };

    Outcome safe;
    run (true, safe);

    EXPECT_EQ (safe.positiveSamples, 0) << "unprocessed input came out";
    EXPECT_GT (safe.negativeSamples, recordedFrames) << "too little processed output: the run proves nothing";
    EXPECT_GT (safe.stalls, 20);
    EXPECT_GT (safe.xruns, 0) << "no cycle was late: the run proves nothing";

    // The same run straight through the framework's player shows that the
    // setup does expose the fault: its late cycles play the unprocessed input.
    Outcome bare;
    run (false, bare);

    EXPECT_GT (bare.positiveSamples, 0) << "late cycles did not expose the device's buffers";

    std::cout << "late cycles reported by JACK: " << safe.xruns << " with SafeAudioCallback, "
              << bare.xruns << " without; of " << 2 * recordedFrames << " samples out, unprocessed: "
              << safe.positiveSamples << " with, " << bare.positiveSamples << " without; processed: "
              << safe.negativeSamples << " with, " << bare.negativeSamples << " without\n";
}
