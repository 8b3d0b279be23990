// The command-line programs (the renderer and the benchmarks) must never
// open a display: a render under tmux or nohup would otherwise die with the
// desktop session it happened to start in, or hang on an X server that stops
// answering. Each is run with DISPLAY naming a server of the test's own that
// accepts and never answers, and with DISPLAY unset (the framework then
// tries :0) under strace.

#include "RenderTestSupport.h"

#if JUCE_LINUX

#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace RenderTestSupport;

namespace
{
    /** An X server that stopped answering: it listens where a client of
        display :N connects (the socket file /tmp/.X11-unix/XN and the
        abstract socket of the same name, which the X library tries first),
        takes every connection and never writes a byte. A client that
        connects waits for the server's greeting for ever. */
    class SilentXServer
    {
    public:
        SilentXServer()
        {
            ::mkdir ("/tmp/.X11-unix", 01777);

            // Numbers far above the ones xvfb-run and Xvfb -displayfd pick;
            // a number whose sockets another program holds is passed over.
            for (int n = 420; n < 520 && display < 0; ++n)
            {
                const auto path = "/tmp/.X11-unix/X" + std::to_string (n);
                const auto abstractSocket = listenAt (path, true);

                if (abstractSocket < 0)
                    continue;

                const auto fileSocket = listenAt (path, false);

                if (fileSocket < 0)
                {
                    ::close (abstractSocket);
                    continue;
                }

                display = n;
                socketPath = path;
                listening = { abstractSocket, fileSocket };
            }

            if (display >= 0 && ::pipe (stopPipe) == 0)
                acceptor = std::thread ([this] { acceptUntilStopped(); });
        }

        ~SilentXServer()
        {
            if (acceptor.joinable())
            {
                const char stop = 0;
                [[maybe_unused]] const auto written = ::write (stopPipe[1], &stop, 1);
                acceptor.join();
                ::close (stopPipe[0]);
                ::close (stopPipe[1]);
            }

            for (auto fd : listening)
                ::close (fd);

            for (auto fd : accepted)
                ::close (fd);

            if (! socketPath.empty())
                ::unlink (socketPath.c_str());
        }

        bool isListening() const noexcept      { return acceptor.joinable(); }
        juce::String displayName() const       { return ":" + juce::String (display); }
        int connectionsTaken() const noexcept  { return connections.load(); }

    private:
        static int listenAt (const std::string& path, bool abstract)
        {
            const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

            if (fd < 0)
                return -1;

            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const auto offset = abstract ? (size_t) 1 : (size_t) 0;   // abstract names start with a zero byte
            std::copy (path.begin(), path.end(), address.sun_path + offset);
            const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));

            if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), length) != 0 || ::listen (fd, 16) != 0)
            {
                ::close (fd);
                return -1;
            }

            return fd;
        }

        void acceptUntilStopped()
        {
            for (;;)
            {
                pollfd fds[] { { listening[0], POLLIN, 0 }, { listening[1], POLLIN, 0 }, { stopPipe[0], POLLIN, 0 } };

                if (::poll (fds, 3, -1) < 0 || (fds[2].revents & POLLIN) != 0)
                    return;

                for (int i = 0; i < 2; ++i)
                {
                    if ((fds[i].revents & POLLIN) == 0)
                        continue;

                    const auto client = ::accept (listening[(size_t) i], nullptr, nullptr);

                    if (client >= 0)
                    {
                        accepted.push_back (client);   // held open, never answered
                        ++connections;
                    }
                }
            }
        }

        int display = -1;
        std::string socketPath;
        std::array<int, 2> listening { -1, -1 };
        std::vector<int> accepted;
        int stopPipe[2] { -1, -1 };
        std::atomic<int> connections { 0 };
        std::thread acceptor;
    };

    /** A command-line program and its arguments, as a user runs it. */
    struct Program
    {
        const char* what;
        juce::StringArray command;
    };

    std::vector<Program> programs (const TempFolder& folder)
    {
        std::vector<Program> result {
            { "render", { CABSIM_RENDER_PATH, "render", "--force", folder.path ("impulse.wav"), folder.path ("rendered.wav") } },
            { "ir", { CABSIM_RENDER_PATH, "ir", "--force", "--rate", "88200", folder.path ("ir.wav") } },
        };

       #ifdef CABSIM_PROCESSOR_BENCH_PATH
        result.push_back ({ "processor_bench --startup", { CABSIM_PROCESSOR_BENCH_PATH, "--startup" } });
        result.push_back ({ "click_bench", { CABSIM_CLICK_BENCH_PATH } });
        result.push_back ({ "fft_bench", { CABSIM_FFT_BENCH_PATH, "--benchmark_filter=^fftPlanForwardBackward/256$" } });
       #endif

        return result;
    }

    /** Runs the command, its output discarded, for at most `timeoutMs`;
        killed after that. Its exit code, or -1 when it did not finish. */
    int runWithin (const juce::StringArray& command, int timeoutMs)
    {
        juce::ChildProcess process;

        if (! process.start (command, 0))
            return -2;

        if (process.waitForProcessToFinish (timeoutMs))
            return (int) process.getExitCode();

        process.kill();
        return -1;
    }
}

TEST (NoDisplay, CommandLineProgramsConnectToNoXServer)
{
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::writeMono (folder["impulse.wav"], { 1.0f, 0.0f, 0.5f }, 96000.0).wasOk());

    for (const auto& program : programs (folder))
    {
        SCOPED_TRACE (program.what);
        SilentXServer server;
        ASSERT_TRUE (server.isListening()) << "no free display number for the test's server";

        juce::StringArray command { "/usr/bin/env", "DISPLAY=" + server.displayName() };
        command.addArray (program.command);

        EXPECT_EQ (runWithin (command, 30000), 0) << "-1: it hung, waiting for the X server's answer";
        EXPECT_EQ (server.connectionsTaken(), 0) << "it connected to " << server.displayName();
    }
}

// Without DISPLAY the framework would connect to :0, which may be a real
// server on this machine: whether anything tries is seen in the system calls.
TEST (NoDisplay, WithoutDisplayNothingTriesAnXServer)
{
    if (runWithin ({ "strace", "-o", "/dev/null", "true" }, 30000) != 0)
        GTEST_SKIP() << "strace is missing or may not trace here";

    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::writeMono (folder["impulse.wav"], { 1.0f, 0.0f, 0.5f }, 96000.0).wasOk());

    for (const auto& program : programs (folder))
    {
        SCOPED_TRACE (program.what);
        const auto trace = folder["connect.trace"];
        trace.deleteFile();

        juce::StringArray command { "strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=connect", "-o", trace.getFullPathName(),
                                    "/usr/bin/env", "-u", "DISPLAY" };
        command.addArray (program.command);

        EXPECT_EQ (runWithin (command, 30000), 0);

        juce::StringArray attempts;

        for (const auto& line : juce::StringArray::fromLines (trace.loadFileAsString()))
            if (line.contains (".X11-unix") || line.contains ("htons(60"))
                attempts.add (line);

        EXPECT_TRUE (attempts.isEmpty()) << attempts.joinIntoString ("\n");
    }
}

#endif
