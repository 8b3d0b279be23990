#!/usr/bin/env python3
"""CPU time of an offline render against the tools a user would pick instead.

The job: a stereo 48 kHz 16-bit WAV of noise at -20 dBFS (3 minutes unless
--seconds says otherwise) convolved with the default sound's IR sum, written
as 24-bit WAV. The renderer runs it with its own block choice and with
--block 64; ffmpeg's afir and sox's fir run the same IR sum, exported with
the renderer's `ir` verb (afir without its gain normalisation, so that the
outputs agree). Each job runs --runs times; the table gives the median CPU
seconds (user + system, the child's own rusage) and the ratio to ffmpeg.
ffmpeg and sox are optional (`scripts/install-deps.sh --bench`); their rows
stay empty without them.

    tests/render/render_bench.py [--renderer build/bin/Speaker_QuillamoreCabs-render]
                                 [--seconds 180] [--runs 3]
"""

import argparse
import array
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile


def write_noise(path, seconds, rate):
    """Stereo 16-bit noise at -20 dBFS (random values scaled by 0.1), written
    a second at a time so that this process stays small (a child's peak
    memory counts what it had before it started its program)."""
    channels, bits = 2, 16
    frame = channels * bits // 8
    size = seconds * rate * frame
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + size) + b"WAVEfmt "
                + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * frame, frame, bits)
                + b"data" + struct.pack("<I", size))
        for _ in range(seconds):
            second = array.array("h", os.urandom(rate * frame))
            f.write(array.array("h", ((x * 3277) >> 15 for x in second)).tobytes())


def read_float_wav(path):
    """The samples of a 32-bit float WAV file (the renderer's IR sum)."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"data":
            return array.array("f", data[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)


def cpu_seconds(command):
    """Runs the command; the child's user and system CPU seconds and its peak memory."""
    with open(os.devnull, "wb") as quiet:
        process = subprocess.Popen(command, stdout=quiet, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        error = process.stderr.read().decode(errors="replace")
    if process.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + error)
    return usage.ru_utime, usage.ru_stime, usage.ru_maxrss / 1024.0


def bench_arguments(description, extra=lambda parser: None):
    """The command line of a renderer benchmark: --renderer, --seconds,
    --runs and what `extra` adds; the arguments and the renderer's path."""
    here = os.path.dirname(os.path.abspath(__file__))
    default_renderer = os.path.join(here, "..", "..", "build", "bin", "Speaker_QuillamoreCabs-render")
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--renderer", default=default_renderer)
    parser.add_argument("--seconds", type=int, default=180)
    parser.add_argument("--runs", type=int, default=3)
    extra(parser)
    args = parser.parse_args()

    renderer = os.path.abspath(args.renderer)
    if not os.access(renderer, os.X_OK):
        sys.exit("no renderer at " + renderer + " (build first, or give --renderer)")
    return args, renderer


def main():
    args, renderer = bench_arguments(__doc__)

    with tempfile.TemporaryDirectory(prefix="cabsim_render_bench") as folder:
        path = lambda name: os.path.join(folder, name)

        rate = 48000
        write_noise(path("in.wav"), args.seconds, rate)

        subprocess.run([renderer, "ir", "--rate", str(rate), path("ir.wav")], check=True, stdout=subprocess.DEVNULL)
        ir = read_float_wav(path("ir.wav"))
        with open(path("ir.txt"), "w") as f:
            f.write("\n".join(repr(x) for x in ir) + "\n")

        jobs = [
            ("renderer (its own blocks)", [renderer, "render", path("in.wav"), path("out.wav")]),
            ("renderer --block 64", [renderer, "render", "--block", "64", path("in.wav"), path("out.wav")]),
        ]
        ffmpeg, sox = shutil.which("ffmpeg"), shutil.which("sox")
        jobs.append(("ffmpeg afir", [ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-i", path("in.wav"),
                                     "-i", path("ir.wav"), "-filter_complex", "[0:a][1:a]afir=gtype=none",
                                     "-c:a", "pcm_s24le", path("out.wav")] if ffmpeg else None))
        jobs.append(("sox fir", [sox, path("in.wav"), "-b", "24", path("out.wav"), "fir", path("ir.txt")] if sox else None))

        results = {}
        for name, command in jobs:
            if command is None:
                continue
            runs = [cpu_seconds(command) for _ in range(args.runs)]
            results[name] = (statistics.median(u + s for u, s, _ in runs),
                             statistics.median(u for u, _, _ in runs),
                             statistics.median(s for _, s, _ in runs),
                             max(m for _, _, m in runs))

        reference = results.get("ffmpeg afir", (None,))[0]
        print("%d s of stereo 48 kHz noise, IR sum of %d samples, median of %d runs (CPU seconds)"
              % (args.seconds, len(ir), args.runs))
        print("| job | CPU | user | system | peak memory | / ffmpeg |")
        print("|---|---|---|---|---|---|")
        for name, _ in jobs:
            if name not in results:
                print("| %s | | | | | |" % name)
                continue
            total, user, system, memory = results[name]
            ratio = "%.2f" % (total / reference) if reference else ""
            print("| %s | %.2f | %.2f | %.2f | %.0f MB | %s |" % (name, total, user, system, memory, ratio))


if __name__ == "__main__":
    main()
