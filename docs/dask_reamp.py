#!/usr/bin/python3
"""Re-amps a folder of DI files with every chosen sound on a Dask cluster.

Each (file, sound) pair is one task: the worker reads the DI file, plays it
through the sound's processor (cabsim.Processor.render: a fresh start and the
IR sum's tail, as the renderer plays a file) and writes a 32-bit float WAV
into OUT/<sound name>/. The processors travel to the workers pickled: their
state, own IR files included, so the workers need the module and its IR
library but none of the sound's files.

    PYTHONPATH=build/python /usr/bin/python3 docs/dask_reamp.py DI-FOLDER OUT-FOLDER \\
        [--sounds sounds.txt] [--workers 4 | --scheduler tcp://host:8786] [--compare-one-worker]

sounds.txt holds one sound a line: a name, then the renderer's option words
("bright --mic1 SM57 --position1 3 --high-cut 9000"). Without it, one sound
per microphone model. The workers of a real cluster need PYTHONPATH set to
the module's folder (or the package installed) there too.

The DI files: WAV, mono or stereo, 16 or 24-bit integer or 32-bit float
samples, any rate (read with the standard library, so that nothing beyond
numpy and Dask is needed).
"""

import argparse
import os
import struct
import sys
import time

import numpy as np

import cabsim


def read_wav(path):
    """(samples as (channels, frames) float32, rate) of a PCM or float WAV."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + " is not a WAV file")
    at, fmt = 12, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:                      # WAVE_FORMAT_EXTENSIBLE: the subformat's tag
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif kind == b"data" and fmt is not None:
            tag, channels, rate, bits = fmt
            if tag == 3 and bits == 32:
                x = np.frombuffer(body, "<f4")
            elif tag == 1 and bits == 16:
                x = np.frombuffer(body, "<i2").astype(np.float32) / 32768
            elif tag == 1 and bits == 24:
                b = np.frombuffer(body[:len(body) // 3 * 3], np.uint8).reshape(-1, 3).astype(np.int32)
                x = (((b[:, 2] << 24) | (b[:, 1] << 16) | (b[:, 0] << 8)) >> 8).astype(np.float32) / 8388608
            else:
                raise ValueError(f"{path}: {bits}-bit samples of format {tag} are not read here")
            return np.ascontiguousarray(x[:len(x) // channels * channels].reshape(-1, channels).T), rate
        at += 8 + size + (size & 1)
    raise ValueError(path + " has no samples")


def write_wav(path, samples, rate):
    """A 32-bit float WAV, written to a temporary name and renamed into place."""
    data = samples.T.astype("<f4").tobytes()
    channels = samples.shape[0]
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
                + struct.pack("<IHHIIHH", 16, 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
                + b"data" + struct.pack("<I", len(data)) + data)
    os.replace(temporary, path)


def reamp(di_path, processor_by_rate, out_path):
    """One task: a DI file through the sound at the file's rate."""
    samples, rate = read_wav(di_path)
    processor = processor_by_rate.get(rate)
    if processor is None:      # a rate the client did not prepare: the same sound, made here
        processor = cabsim.Processor(state=next(iter(processor_by_rate.values())).state, sample_rate=rate)
    write_wav(out_path, processor.render(samples), rate)
    return out_path


def read_sounds(path):
    if path is None:
        return [(model, ["--mic1", model, "--solo1"]) for model in cabsim.models()]
    sounds = []
    with open(path) as f:
        for line in f:
            if line.split() and not line.startswith("#"):
                name, *options = line.split()
                sounds.append((name, options))
    return sounds


def run(client, di_files, sounds, out_folder):
    """Every file with every sound; the paths written."""
    rates = sorted({read_wav(f)[1] for f in di_files})
    tasks = []
    for name, options in sounds:
        os.makedirs(os.path.join(out_folder, name), exist_ok=True)
        by_rate = {rate: cabsim.Processor(options, sample_rate=rate) for rate in rates}
        for di in di_files:
            out = os.path.join(out_folder, name, os.path.splitext(os.path.basename(di))[0] + ".wav")
            tasks.append(client.submit(reamp, di, by_rate, out, pure=False))
    return client.gather(tasks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("di_folder")
    parser.add_argument("out_folder")
    parser.add_argument("--sounds")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--scheduler", help="a running cluster's scheduler address (tcp://host:8786)")
    parser.add_argument("--compare-one-worker", action="store_true",
                        help="also run on a local cluster of one worker and print the speed-up")
    args = parser.parse_args()

    from dask.distributed import Client, LocalCluster

    di_files = sorted(os.path.join(args.di_folder, f) for f in os.listdir(args.di_folder) if f.lower().endswith(".wav"))
    sounds = read_sounds(args.sounds)
    if not di_files:
        sys.exit("no .wav files in " + args.di_folder)

    def timed(client):
        client.wait_for_workers(1)
        start = time.perf_counter()
        written = run(client, di_files, sounds, args.out_folder)
        return written, time.perf_counter() - start

    if args.scheduler:
        with Client(args.scheduler) as client:
            written, seconds = timed(client)
        print(f"{len(written)} files on {args.scheduler} in {seconds:.2f} s")
        return

    times = {}
    for workers in ([1, args.workers] if args.compare_one_worker else [args.workers]):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True) as cluster, Client(cluster) as client:
            client.wait_for_workers(workers)
            written, times[workers] = timed(client)
        print(f"{len(written)} files ({len(di_files)} DI x {len(sounds)} sounds), {workers} worker(s): {times[workers]:.2f} s")
    if args.compare_one_worker:
        print(f"speed-up of {args.workers} workers over 1: {times[1] / times[args.workers]:.2f}")


if __name__ == "__main__":
    main()
