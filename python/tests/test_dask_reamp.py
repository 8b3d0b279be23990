"""docs/dask_reamp.py on a local Dask cluster of 4 workers: every output's
samples are the renderer's for the same file and options, bit for bit."""

import os
import struct
import subprocess
import sys

import numpy as np
import pytest

from test_cabsim import RENDERER, read_wav

distributed = pytest.importorskip("dask.distributed")

# The example lives in docs/, beside the text that shows it.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "docs"))
import dask_reamp  # noqa: E402


def write_pcm(path, x, rate, bits):
    """A WAV of 16 or 24-bit integer samples."""
    scale = 2 ** (bits - 1)
    ints = np.clip(np.round(x.T * scale), -scale, scale - 1).astype("<i4").reshape(-1)
    data = b"".join(int(v).to_bytes(4, "little", signed=True)[:bits // 8] for v in ints)
    channels = x.shape[0]
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
                + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
                + b"data" + struct.pack("<I", len(data)) + data)


def test_the_cluster_reamps_as_the_renderer(tmp_path):
    if not RENDERER:
        pytest.skip("CABSIM_RENDER does not name the renderer")
    di = tmp_path / "di"
    di.mkdir()
    rng = np.random.default_rng(3)
    write_pcm(di / "take1.wav", rng.standard_normal((1, 7000)) * 0.1, 44100, 16)
    write_pcm(di / "take2.wav", rng.standard_normal((2, 5000)) * 0.1, 48000, 24)
    dask_reamp.write_wav(str(di / "take3.wav"), (rng.standard_normal((2, 6000)) * 0.1).astype(np.float32), 48000)
    sounds = [("default", []), ("bright", ["--mic1", "SM57", "--solo1", "--high-cut", "9000"])]
    files = sorted(str(p) for p in di.iterdir())

    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        written = dask_reamp.run(client, files, sounds, str(tmp_path / "out"))
    assert len(written) == 6

    for name, options in sounds:
        for f in files:
            expected = tmp_path / "expected.wav"
            subprocess.run([RENDERER, "render", "--float", "--block", "64", *options, f, str(expected)],
                           check=True, capture_output=True)
            got = read_wav(tmp_path / "out" / name / os.path.basename(f))
            assert got.tobytes() == read_wav(expected).tobytes(), (name, f)
