#pragma once

#include <juce_core/juce_core.h>

#include <vector>

#include "WavFileWriter.h"

/** What the render verb will do, made from the request before anything is
    read or written: every input with its output, where the outputs go, in
    which format, and how many inputs are rendered at a time. Making it runs
    every check that can be made before rendering (RenderTool::makePlan), so
    that a mistake in the command line writes nothing. */
struct RenderPlan
{
    /** The inputs, resolved, and the output of each (outputs[i] is
        inputs[i]'s). */
    juce::Array<juce::File> inputs, outputs;

    /** The length of each input in seconds, as its header gives it (for the
        progress line; 0 where the header gives none). */
    std::vector<double> inputSeconds;

    /** The outputs go into this folder (several inputs, or an output named
        as a folder). */
    bool toFolder = false;
    juce::File folder;

    /** The folder is named with a separator at its end and missing: it is
        made before the first render and goes again when nothing was
        rendered into it. */
    bool makeFolder = false;

    WavFileWriter::FileFormat format = WavFileWriter::FileFormat::wav;
    int bits = 24;

    /** Inputs rendered at a time, each on a thread of its own. */
    int jobs = 1;

    /** Threads when none are asked for: one per core but one, so that the
        machine stays usable, and at least one. */
    static int defaultJobs() noexcept
    {
        return juce::jmax (1, juce::SystemStats::getNumCpus() - 1);
    }
};
