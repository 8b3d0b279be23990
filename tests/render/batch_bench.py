#!/usr/bin/env python3
"""Wall time of one render call with many inputs, by number of threads.

The job: --inputs stereo 48 kHz 16-bit WAV files of noise at -20 dBFS
(--seconds each; 20 of 3 minutes unless told otherwise) through the default
sound into a folder, 24-bit. One `render` call renders them all with
--jobs 1, 2, 4, 8 and the default (one thread per core but one); the last
row is the same inputs as one single-input call each, as many at a time as
the default has threads, by xargs -P, as a user without the batch would run
them. Each row runs --runs times, the rows in turn; the table gives the
median wall seconds, the speed-up over --jobs 1, the median CPU seconds
(user + system, all threads and processes) and the largest peak memory of a
run (the renderer's own, or for xargs the largest single renderer).

    tests/render/batch_bench.py [--renderer build/bin/Speaker_QuillamoreCabs-render]
                                [--inputs 20] [--seconds 180] [--runs 3]
"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_bench import bench_arguments, cpu_seconds, write_noise  # noqa: E402


def timed(command):
    """Runs the command; its wall seconds, CPU seconds and peak memory in MB."""
    start = time.monotonic()
    user, system, memory = cpu_seconds(command)
    return time.monotonic() - start, user + system, memory


def main():
    args, renderer = bench_arguments(__doc__, lambda parser: parser.add_argument("--inputs", type=int, default=20))

    cores = os.cpu_count() or 1
    default_jobs = max(1, cores - 1)

    with tempfile.TemporaryDirectory(prefix="cabsim_batch_bench") as folder:
        inputs = [os.path.join(folder, "take%02d.wav" % i) for i in range(args.inputs)]
        for path in inputs:
            write_noise(path, args.seconds, 48000)
        out = os.path.join(folder, "out")
        os.mkdir(out)

        rows = [("--jobs %d" % n, [renderer, "render", "--jobs", str(n)] + inputs + [out])
                for n in (1, 2, 4, 8) if n <= default_jobs]
        rows.append(("default (--jobs %d)" % default_jobs, [renderer, "render"] + inputs + [out]))
        # One call per input, as many at a time as the default's threads.
        rows.append(("xargs -P %d, one input a call" % default_jobs,
                     ["sh", "-c", 'printf "%s\\n" "$@" | xargs -P ' + str(default_jobs)
                      + ' -I{} "$0" render {} "' + out + '/"', renderer] + inputs))

        results = {name: [] for name, _ in rows}
        for _ in range(args.runs):
            for name, command in rows:
                results[name].append(timed(command))

        one = statistics.median(w for w, _, _ in results[rows[0][0]])
        print("%d inputs of %d s stereo 48 kHz, %d cores, median of %d runs"
              % (args.inputs, args.seconds, cores, args.runs))
        print("| render call | wall s | speed-up | CPU s | peak memory |")
        print("|---|---|---|---|---|")
        for name, _ in rows:
            wall = statistics.median(w for w, _, _ in results[name])
            cpu = statistics.median(c for _, c, _ in results[name])
            memory = max(m for _, _, m in results[name])
            print("| %s | %.2f | %.2f | %.1f | %.0f MB |" % (name, wall, one / wall, cpu, memory))


if __name__ == "__main__":
    main()
