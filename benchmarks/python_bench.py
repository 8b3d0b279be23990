#!/usr/bin/python3
"""Speed of the Python module: process() on stereo noise (3 minutes unless
--seconds says otherwise) against the renderer on the same job (a float WAV
in, a float WAV out, --block 64 as the module plays, and the renderer's own
block choice), then a thread pool of instances, one job per thread, to show
that process() runs without the interpreter lock.

    PYTHONPATH=build/python /usr/bin/python3 benchmarks/python_bench.py \\
        [--renderer build/bin/Speaker_QuillamoreCabs-render] [--seconds 180] [--runs 3]
"""

import argparse
import concurrent.futures
import os
import resource
import statistics
import struct
import subprocess
import tempfile
import time

import numpy as np

import cabsim

RATE = 48000


def write_wav(path, x):
    data = x.T.astype("<f4").tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
                + struct.pack("<IHHIIHH", 16, 3, 2, RATE, RATE * 8, 8, 32)
                + b"data" + struct.pack("<I", len(data)) + data)


def child_cpu(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True, capture_output=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return time.perf_counter() - start, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--renderer", default="build/bin/Speaker_QuillamoreCabs-render")
    parser.add_argument("--seconds", type=int, default=180)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    x = (np.random.default_rng(1).standard_normal((2, args.seconds * RATE)) * 0.1).astype(np.float32)
    rows = []

    def median(job):
        wall, cpu = zip(*(job() for _ in range(args.runs)))
        return statistics.median(wall), statistics.median(cpu)

    def in_process(function):
        def job():
            cpu0, start = time.process_time(), time.perf_counter()
            function()
            return time.perf_counter() - start, time.process_time() - cpu0
        return job

    rows.append(("module process(), block 64",) + median(in_process(lambda: cabsim.Processor().process(x))))
    rows.append(("module render() with tail, block 64",) + median(in_process(lambda: cabsim.render(x))))

    with tempfile.TemporaryDirectory() as folder:
        source, out = os.path.join(folder, "in.wav"), os.path.join(folder, "out.wav")
        write_wav(source, x)
        if os.access(args.renderer, os.X_OK):
            for label, extra in (("renderer --block 64 --float", ["--block", "64"]), ("renderer --float (its own blocks)", [])):
                rows.append((label,) + median(lambda: child_cpu([args.renderer, "render", "--float", *extra, source, out])))

    print(f"{args.seconds} s of 48 kHz stereo, median of {args.runs}")
    print(f"{'job':40} {'wall s':>8} {'CPU s':>8} {'x real time':>12}")
    for label, wall, cpu in rows:
        print(f"{label:40} {wall:8.3f} {cpu:8.3f} {args.seconds / wall:12.0f}")

    # Threads: one instance and one job each; the speed-up is the serial
    # wall time of all jobs over the pool's.
    jobs = 8
    chunk = x[:, :min(x.shape[1], 60 * RATE)]
    processors = [cabsim.Processor() for _ in range(jobs)]

    def pool_time(threads):
        for p in processors:
            p.reset()
        start = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            list(pool.map(lambda p: p.process(chunk), processors))
        return time.perf_counter() - start

    print()
    print(f"{jobs} jobs of {chunk.shape[1] // RATE} s stereo, a thread pool of instances ({os.cpu_count()} CPUs seen)")
    print(f"{'threads':>8} {'wall s':>8} {'speed-up':>9}")
    serial = statistics.median(pool_time(1) for _ in range(args.runs))
    for threads in (1, 2, 4, 8):
        wall = serial if threads == 1 else statistics.median(pool_time(threads) for _ in range(args.runs))
        print(f"{threads:8} {wall:8.3f} {serial / wall:9.2f}")


if __name__ == "__main__":
    main()
