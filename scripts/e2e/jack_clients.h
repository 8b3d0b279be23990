/* What the two JACK clients of the scripts share (scripts/e2e/jack_probe.c,
   scripts/soak-monitor.c): the white noise they play, two output and two
   input ports, and the connections to the application's in_1/in_2 and
   out_1/out_2. */

#pragma once

#include <jack/jack.h>

#include <stdint.h>
#include <stdio.h>

#define NUM_CHANNELS 2

static jack_port_t* outPorts[NUM_CHANNELS];
static jack_port_t* inPorts[NUM_CHANNELS];

/* Seeded white noise, uniform in [-1, 1): the same sequence on every run. */
static float nextNoiseSample (uint32_t* state)
{
    *state = *state * 1664525u + 1013904223u;
    return ((float) (*state >> 8) / (float) (1u << 24)) * 2.0f - 1.0f;
}

/* Registers outPrefix_1/_2 (outputs) and inPrefix_1/_2 (inputs); -1 when one
   cannot be made. */
static int registerPorts (jack_client_t* client, const char* outPrefix, const char* inPrefix)
{
    char name[64];

    for (int c = 0; c < NUM_CHANNELS; ++c)
    {
        snprintf (name, sizeof name, "%s_%d", outPrefix, c + 1);
        outPorts[c] = jack_port_register (client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        snprintf (name, sizeof name, "%s_%d", inPrefix, c + 1);
        inPorts[c] = jack_port_register (client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

        if (outPorts[c] == NULL || inPorts[c] == NULL)
            return -1;
    }

    return 0;
}

/* This cycle's buffers of the ports, for the process callback. */
static void portBuffers (jack_nframes_t nframes, float* outs[NUM_CHANNELS], const float* ins[NUM_CHANNELS])
{
    for (int c = 0; c < NUM_CHANNELS; ++c)
    {
        outs[c] = (float*) jack_port_get_buffer (outPorts[c], nframes);
        ins[c] = (const float*) jack_port_get_buffer (inPorts[c], nframes);
    }
}

/* Connects the outputs to APP:IN_N and APP:OUT_N to the inputs (IN and OUT
   the prefixes of the other client's port names); says on stderr (after
   "who: ") which connection failed. -1 when any did. */
static int connectToClient (jack_client_t* client, const char* app, const char* inPrefix, const char* outPrefix,
                            const char* who)
{
    char name[512];
    int result = 0;

    for (int c = 0; c < NUM_CHANNELS; ++c)
    {
        snprintf (name, sizeof name, "%s:%s_%d", app, inPrefix, c + 1);
        if (jack_connect (client, jack_port_name (outPorts[c]), name) != 0)
        {
            fprintf (stderr, "%s: cannot connect to %s\n", who, name);
            result = -1;
        }

        snprintf (name, sizeof name, "%s:%s_%d", app, outPrefix, c + 1);
        if (jack_connect (client, name, jack_port_name (inPorts[c])) != 0)
        {
            fprintf (stderr, "%s: cannot connect from %s\n", who, name);
            result = -1;
        }
    }

    return result;
}

/* The same for the application's ports, in_N and out_N. */
static int connectToApp (jack_client_t* client, const char* app, const char* who)
{
    return connectToClient (client, app, "in", "out", who);
}
