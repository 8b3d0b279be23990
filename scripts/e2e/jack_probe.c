/* A small JACK client for the end-to-end test: plays seeded white noise into
   the application's two inputs, records its two outputs, and reports whether
   the outputs carry a processed version of the signal.

   Usage: cabsim_jack_probe APP_CLIENT SECONDS

   It connects its outputs to APP_CLIENT:in_1 and :in_2 and the application's
   out_1 and out_2 to its inputs, plays for SECONDS, then prints one line per
   output channel:
       out_N rms=... input_rms=... residual=...
   where residual is the part of the output energy that no delayed, scaled
   copy of the input explains (0 for a pass-through, near 1 for a long
   filter). Exit status 0 when both outputs are non-silent and processed
   (rms > 1e-4 and residual > 0.05), 1 otherwise, 2 on a JACK error.
   The server is the default one, or JACK_DEFAULT_SERVER. */

#include "jack_clients.h"

#include <math.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define MAX_LAG 4096

static float* played;      /* the signal, one channel (both inputs get it) */
static float* recorded[NUM_CHANNELS];
static atomic_size_t position;   /* written by the process thread only */
static atomic_int started;
static size_t totalFrames;

static uint32_t noiseState = 12345u;

static int process (jack_nframes_t nframes, void* arg)
{
    (void) arg;
    size_t start = atomic_load (&position);
    int playing = atomic_load (&started);
    float* outs[NUM_CHANNELS];
    const float* ins[NUM_CHANNELS];
    portBuffers (nframes, outs, ins);

    for (jack_nframes_t i = 0; i < nframes; ++i)
    {
        size_t n = start + i;
        float x = playing && n < totalFrames ? played[n] : 0.0f;

        for (int c = 0; c < NUM_CHANNELS; ++c)
        {
            outs[c][i] = x;

            if (playing && n < totalFrames)
                recorded[c][n] = ins[c][i];
        }
    }

    if (playing)
        atomic_store (&position, start + nframes);
    return 0;
}

static double rms (const float* x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? sqrt (sum / (double) n) : 0.0;
}

/* Smallest share of y's energy left after removing the best-fitting g * x
   delayed by 0..MAX_LAG samples, over the second half of the recording
   (the first half covers device start and IR loading). */
static double residual (const float* x, const float* y, size_t n)
{
    size_t from = n / 2;
    double yy = 0.0;
    for (size_t i = from; i < n; ++i)
        yy += (double) y[i] * y[i];

    if (yy <= 0.0)
        return 0.0;

    double best = 1.0;

    for (size_t lag = 0; lag <= MAX_LAG && lag < from; ++lag)
    {
        double xy = 0.0, xx = 0.0;
        for (size_t i = from; i < n; ++i)
        {
            double xv = x[i - lag];
            xy += xv * y[i];
            xx += xv * xv;
        }

        if (xx > 0.0)
        {
            double left = 1.0 - (xy * xy) / (xx * yy);
            if (left < best)
                best = left;
        }
    }

    return best;
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: %s APP_CLIENT SECONDS\n", argv[0]);
        return 2;
    }

    const char* appClient = argv[1];
    double seconds = atof (argv[2]);

    jack_status_t status;
    jack_client_t* client = jack_client_open ("cabsim_probe", JackNoStartServer, &status);

    if (client == NULL)
    {
        fprintf (stderr, "probe: no JACK server (status 0x%x)\n", (unsigned) status);
        return 2;
    }

    double rate = (double) jack_get_sample_rate (client);
    totalFrames = (size_t) (seconds * rate);

    if (totalFrames < 2 * MAX_LAG + 1024)
    {
        fprintf (stderr, "probe: SECONDS too short\n");
        return 2;
    }

    played = calloc (totalFrames, sizeof (float));
    for (int c = 0; c < NUM_CHANNELS; ++c)
        recorded[c] = calloc (totalFrames, sizeof (float));

    /* Quiet noise: the IR sum carries make-up gain, and a block above full
       scale would be silenced by the clip guard. */
    for (size_t i = 0; i < totalFrames; ++i)
        played[i] = 0.05f * nextNoiseSample (&noiseState);

    if (registerPorts (client, "out", "in") != 0)
    {
        fprintf (stderr, "probe: cannot register ports\n");
        jack_client_close (client);
        return 2;
    }

    jack_set_process_callback (client, process, NULL);

    if (jack_activate (client) != 0 || connectToApp (client, appClient, "probe") != 0)
    {
        jack_client_close (client);
        return 2;
    }

    atomic_store (&started, 1);

    /* A stalled server must not hang the test. */
    long waitedMs = 0;
    long limitMs = (long) (seconds * 3000.0) + 5000;

    while (atomic_load (&position) < totalFrames)
    {
        struct timespec pause = { 0, 20 * 1000 * 1000 };
        nanosleep (&pause, NULL);

        if ((waitedMs += 20) > limitMs)
        {
            fprintf (stderr, "probe: JACK stopped processing\n");
            jack_client_close (client);
            return 2;
        }
    }

    jack_deactivate (client);
    jack_client_close (client);

    int ok = 1;
    double inputRms = rms (played, totalFrames);

    for (int c = 0; c < NUM_CHANNELS; ++c)
    {
        double outRms = rms (recorded[c] + totalFrames / 2, totalFrames - totalFrames / 2);
        double left = residual (played, recorded[c], totalFrames);
        printf ("out_%d rms=%.6g input_rms=%.6g residual=%.4f\n", c + 1, outRms, inputRms, left);

        if (! (outRms > 1e-4 && left > 0.05))
            ok = 0;
    }

    return ok ? 0 : 1;
}
