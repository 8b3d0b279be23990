/* The JACK client of scripts/soak.sh: plays white noise (peak 0.25) into the
   application's two inputs for as long as it runs, and watches its two
   outputs.

   Usage: soak-monitor APP_CLIENT LOG

   It connects its outputs to APP_CLIENT:in_1 and :in_2 and the
   application's out_1 and out_2 to its inputs, then appends one line to LOG
   for every 100 ms of audio:
       SECONDS PEAK NONFINITE XRUNS
   (seconds since the monitor started, on CLOCK_MONOTONIC; the largest
   absolute output sample of the window over both channels; the number of
   output samples in it that are NaN or infinite; the server's xruns so far).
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
    if (argc != 3)
    {
        fprintf (stderr, "usage: %s APP_CLIENT LOG\n", argv[0]);
        return 2;
    }

    const char* app = argv[1];
    FILE* log = fopen (argv[2], "a");

    if (log == NULL)
    {
        perror (argv[2]);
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

    windowFrames = jack_get_sample_rate (client) / 10;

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

    connectToApp (client, app, "soak-monitor");   /* a failed connection shows as silence */

    unsigned done = 0;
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
    }

    jack_client_close (client);
    fclose (log);
    printf ("windows=%ld nonfinite=%ld xruns=%d\n", windows, nonFinite, atomic_load (&xruns));
    return 0;
}
