/* The JACK client of scripts/soak.sh: plays white noise (peak 0.25) into the
   application's two inputs for as long as it runs, and watches its two
   outputs.

   Usage: soak-monitor [-p IN OUT] APP_CLIENT LOG [ZERO_LOG]

   It connects its outputs to APP_CLIENT:in_1 and :in_2 and the
   application's out_1 and out_2 to its inputs (with -p, to APP_CLIENT's
   ports IN_1, IN_2 and from OUT_1, OUT_2: another client watched the same
   way, such as a pass-through one), then appends one line to LOG
   for every 100 ms of audio:
       SECONDS PEAK NONFINITE XRUNS
   (seconds since the monitor started, on CLOCK_MONOTONIC; the largest
   absolute output sample of the window over both channels; the number of
   output samples in it that are NaN or infinite; the server's xruns so far).
   With ZERO_LOG it also appends a line there for every run of output
   frames that are exactly zero on both channels, at least 1 ms long, once
   the output has held a sound:
       START FRAMES ALIGNED
   (the run's first frame on CLOCK_REALTIME, in seconds since the epoch, to
   within a period; its length in frames; 1 when it starts and ends on a
   period's boundary, as the silence of whole blocks does (a change to a
   silent mix can too, its fade ending on one), 0 otherwise: a tail that
   decays to nothing stops between boundaries), so that a silence
   can be put beside the clicks and the application's log lines.
   It ends on SIGTERM or SIGINT and then prints a summary line:
       windows=N nonfinite=N xruns=N
   Exit status 0, or 2 on a JACK error. The server is the default one, or
   JACK_DEFAULT_SERVER. */

#include "e2e/jack_clients.h"

#include <math.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define RING 1024

struct Window
{
    double seconds;
    float peak;
    long nonFinite;
};

static struct Window ring[RING];
static atomic_uint written;      /* windows finished by the process thread */
static atomic_int xruns;
static volatile sig_atomic_t stopRequested;
static jack_nframes_t windowFrames;
static struct timespec startTime;

struct ZeroRun
{
    double start;
    long frames;
    int aligned;
};

static struct ZeroRun zeroRing[RING];
static atomic_uint zeroRunsWritten;
static long zeroRunFrames;       /* frames of the run now going on */
static jack_nframes_t zeroRunStart;   /* where in its period the run began */
static int soundSeen;            /* runs count once the output has held a sound */
static jack_nframes_t minZeroRun;
static jack_nframes_t sampleRate;

static uint32_t noiseState = 12345u;
static jack_nframes_t framesInWindow;
static float windowPeak;
static long windowNonFinite;

static double secondsSinceStart (void)
{
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) (now.tv_sec - startTime.tv_sec) + 1e-9 * (double) (now.tv_nsec - startTime.tv_nsec);
}

static int process (jack_nframes_t nframes, void* arg)
{
    (void) arg;
    float* outs[NUM_CHANNELS];
    const float* ins[NUM_CHANNELS];
    portBuffers (nframes, outs, ins);

    struct timespec now;
    clock_gettime (CLOCK_REALTIME, &now);
    const double cycleStart = (double) now.tv_sec + 1e-9 * (double) now.tv_nsec;

    for (jack_nframes_t i = 0; i < nframes; ++i)
    {
        const float x = nextNoiseSample (&noiseState) * 0.25f;

        for (int c = 0; c < NUM_CHANNELS; ++c)
        {
            outs[c][i] = x;
            const float y = ins[c][i];

            if (! isfinite (y))
                ++windowNonFinite;
            else if (fabsf (y) > windowPeak)
                windowPeak = fabsf (y);
        }

        int allZero = 1;

        for (int c = 0; c < NUM_CHANNELS; ++c)
            allZero &= ins[c][i] == 0.0f;

        if (allZero)
        {
            if (zeroRunFrames++ == 0)
                zeroRunStart = i;
        }
        else
        {
            if (soundSeen && zeroRunFrames >= (long) minZeroRun)
            {
                const unsigned n = atomic_load (&zeroRunsWritten);
                const double start = cycleStart + (double) ((long) i - zeroRunFrames) / (double) sampleRate;
                const int aligned = zeroRunStart == 0 && i == 0;
                zeroRing[n % RING] = (struct ZeroRun) { start, zeroRunFrames, aligned };
                atomic_store (&zeroRunsWritten, n + 1);
            }

            soundSeen = 1;
            zeroRunFrames = 0;
        }

        if (++framesInWindow == windowFrames)
        {
            const unsigned n = atomic_load (&written);
            ring[n % RING] = (struct Window) { secondsSinceStart(), windowPeak, windowNonFinite };
            atomic_store (&written, n + 1);
            framesInWindow = 0;
            windowPeak = 0.0f;
            windowNonFinite = 0;
        }
    }

    return 0;
}

static int onXrun (void* arg)
{
    (void) arg;
    atomic_fetch_add (&xruns, 1);
    return 0;
}

static void onSignal (int sig)
{
    (void) sig;
    stopRequested = 1;
}

int main (int argc, char** argv)
{
    const char* inPrefix = "in";
    const char* outPrefix = "out";

    if (argc > 3 && strcmp (argv[1], "-p") == 0)
    {
        inPrefix = argv[2];
        outPrefix = argv[3];
        argv += 3;
        argc -= 3;
    }

    if (argc != 3 && argc != 4)
    {
        fprintf (stderr, "usage: soak-monitor [-p IN OUT] APP_CLIENT LOG [ZERO_LOG]\n");
        return 2;
    }

    const char* app = argv[1];
    FILE* log = fopen (argv[2], "a");
    FILE* zeroLog = argc == 4 ? fopen (argv[3], "a") : NULL;

    if (log == NULL || (argc == 4 && zeroLog == NULL))
    {
        perror (log == NULL ? argv[2] : argv[3]);
        return 2;
    }

    clock_gettime (CLOCK_MONOTONIC, &startTime);
    signal (SIGTERM, onSignal);
    signal (SIGINT, onSignal);

    jack_status_t status;
    jack_client_t* client = jack_client_open ("cabsim_soak", JackNoStartServer, &status);

    if (client == NULL)
    {
        fprintf (stderr, "soak-monitor: cannot open a JACK client (status 0x%x)\n", (unsigned) status);
        return 2;
    }

    sampleRate = jack_get_sample_rate (client);
    windowFrames = sampleRate / 10;
    minZeroRun = sampleRate / 1000;

    if (registerPorts (client, "noise", "watch") != 0)
    {
        fprintf (stderr, "soak-monitor: cannot register ports\n");
        return 2;
    }

    jack_set_process_callback (client, process, NULL);
    jack_set_xrun_callback (client, onXrun, NULL);

    if (jack_activate (client) != 0)
    {
        fprintf (stderr, "soak-monitor: cannot activate\n");
        return 2;
    }

    connectToClient (client, app, inPrefix, outPrefix, "soak-monitor");   /* a failed connection shows as silence */

    unsigned done = 0, zeroRunsDone = 0;
    long windows = 0, nonFinite = 0;

    while (! stopRequested)
    {
        usleep (50000);
        const unsigned n = atomic_load (&written);

        if (n - done > RING)
            done = n - RING;   /* cannot happen at 100 ms a window; keeps the ring's order */

        for (; done != n; ++done)
        {
            const struct Window w = ring[done % RING];
            fprintf (log, "%.3f %.6g %ld %d\n", w.seconds, (double) w.peak, w.nonFinite, atomic_load (&xruns));
            ++windows;
            nonFinite += w.nonFinite;
        }

        fflush (log);

        const unsigned z = atomic_load (&zeroRunsWritten);

        if (z - zeroRunsDone > RING)
            zeroRunsDone = z - RING;

        for (; zeroRunsDone != z; ++zeroRunsDone)
            if (zeroLog != NULL)
            {
                const struct ZeroRun r = zeroRing[zeroRunsDone % RING];
                fprintf (zeroLog, "%.4f %ld %d\n", r.start, r.frames, r.aligned);
            }

        if (zeroLog != NULL)
            fflush (zeroLog);
    }

    jack_client_close (client);
    fclose (log);

    if (zeroLog != NULL)
        fclose (zeroLog);

    printf ("windows=%ld nonfinite=%ld xruns=%d\n", windows, nonFinite, atomic_load (&xruns));
    return 0;
}
