"""The Python module against independent references: the renderer's own
output for the same options and file (bit for bit at the same block size),
and numpy's convolution with the IR sum the renderer's `ir` verb exports.

Run by ctest (python_module), with PYTHONPATH at build/python and
CABSIM_RENDER naming the renderer."""

import concurrent.futures
import copy
import os
import pickle
import shutil
import struct
import subprocess
import sys
import threading

import numpy as np
import pytest

import cabsim

RENDERER = os.environ.get("CABSIM_RENDER", "")
RATE = 48000


def write_wav(path, samples, rate=RATE):
    """A 32-bit float WAV file of (channels, frames) or (frames,) samples."""
    x = np.asarray(samples, np.float32)
    x = x[None] if x.ndim == 1 else x
    data = x.T.astype("<f4").tobytes()
    channels = x.shape[0]
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
                + struct.pack("<IHHIIHH", 16, 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
                + b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """The samples of a 32-bit float WAV file as (channels, frames)."""
    with open(path, "rb") as f:
        data = f.read()
    at, channels = 12, 1
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"fmt ":
            channels = struct.unpack("<H", data[at + 10:at + 12])[0]
        if kind == b"data":
            return np.frombuffer(data[at + 8:at + 8 + size], "<f4").reshape(-1, channels).T
        at += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)


def run_renderer(*arguments):
    if not RENDERER:
        pytest.skip("CABSIM_RENDER does not name the renderer")
    subprocess.run([RENDERER, *arguments], check=True, capture_output=True)


def noise(shape, level=0.1, seed=1):
    return (np.random.default_rng(seed).standard_normal(shape) * level).astype(np.float32)


@pytest.fixture(scope="module")
def own_ir(tmp_path_factory):
    """An own IR file: a decaying noise burst at 44.1 kHz (the processor
    converts it to the rate)."""
    path = tmp_path_factory.mktemp("ir") / "my-cab.wav"
    t = np.arange(2000)
    write_wav(path, noise(2000, 0.5, seed=7) * np.exp(-t / 300.0), rate=44100)
    return str(path)


# The sound as the renderer's words: library choices, the mix, the tone rows,
# eco mode (whose sound depends on the block size), an own IR file.
SOUNDS = [
    [],
    ["--mic1", "SM7", "--speaker1", "G12T75", "--position1", "1", "--amp1", "transistor"],
    ["--mic2", "md421", "--balance", "0.3", "--low-cut", "100", "--high-cut", "6000", "--mic2-delay", "0.5"],
    ["--solo2", "--mic2-polarity", "--output-level", "-6"],
    ["--mic1-off"],
    ["--eco"],
    ["--ir1", "OWN_IR", "--balance", "-1"],
]


def words(sound, own_ir):
    return [own_ir if w == "OWN_IR" else w for w in sound]


@pytest.mark.parametrize("sound", SOUNDS, ids=lambda s: " ".join(s) or "default")
@pytest.mark.parametrize("channels,rate,block", [(2, 48000, 64), (1, 44100, 64), (2, 96000, 256)])
def test_render_equals_the_renderer_bit_for_bit(tmp_path, own_ir, sound, channels, rate, block):
    x = noise((channels, 9000))
    write_wav(tmp_path / "in.wav", x, rate)
    options = words(sound, own_ir)
    run_renderer("render", "--float", "--block", str(block), *options, str(tmp_path / "in.wav"), str(tmp_path / "out.wav"))
    expected = read_wav(tmp_path / "out.wav")

    got = cabsim.render(x if channels == 2 else x[0], options, sample_rate=rate, block_size=block)
    assert got.shape == (expected.shape[1],) if channels == 1 else expected.shape
    np.testing.assert_array_equal(got.reshape(expected.shape), expected)

    # Without the tail: the input's length, the same samples.
    short = cabsim.render(x, options, sample_rate=rate, block_size=block, tail=False)
    np.testing.assert_array_equal(short[:channels], expected[:, :9000])


@pytest.mark.parametrize("sound", SOUNDS[:4], ids=lambda s: " ".join(s) or "default")
def test_output_is_the_convolution_with_the_exported_ir_sum(tmp_path, own_ir, sound):
    options = words(sound, own_ir)
    run_renderer("ir", "--rate", str(RATE), *options, str(tmp_path / "ir.wav"))
    ir = read_wav(tmp_path / "ir.wav")[0]
    np.testing.assert_array_equal(cabsim.ir_sum(options, sample_rate=RATE), ir)

    x = noise((2, 6000))
    expected = np.stack([np.convolve(c.astype(np.float64), ir.astype(np.float64)) for c in x])
    got = cabsim.Processor(options).process(x)
    np.testing.assert_allclose(got, expected[:, :6000], rtol=0, atol=2e-6 * np.abs(expected).max())


@pytest.mark.parametrize("shape", [(5000,), (1, 5000), (2, 5000), (3, 2, 5000), (2, 1, 5000), (0,), (2, 0), (0, 2, 100)])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_shapes_and_dtypes(shape, dtype):
    x = noise(shape).astype(dtype)
    y = cabsim.Processor().process(x)
    assert y.shape == x.shape and y.dtype == x.dtype

    # Each item of a batch, and each dtype, is the float32 stream of its own.
    items = x.reshape((-1,) + x.shape[-2:]) if x.ndim == 3 else [x]
    ys = y.reshape((-1,) + x.shape[-2:]) if x.ndim == 3 else [y]
    for item, out in zip(items, ys):
        alone = cabsim.Processor().process(item.astype(np.float32))
        np.testing.assert_array_equal(out, alone.astype(dtype))


def test_views_and_non_contiguous_arrays_are_read_as_their_values():
    x = noise((4000, 2)).T        # a transposed view: (channels, frames), not contiguous
    np.testing.assert_array_equal(cabsim.Processor().process(x), cabsim.Processor().process(np.ascontiguousarray(x)))


@pytest.mark.parametrize("sound", [[], ["--eco"]], ids=["default", "eco"])
def test_a_stream_in_chunks_of_whole_blocks_equals_one_call(sound):
    x = noise((2, 20000))
    whole = cabsim.Processor(sound).process(x)
    p = cabsim.Processor(sound)
    edges = [0, 64, 640, 6400, 6464, 19968, 20000]
    chunked = np.concatenate([p.process(x[:, a:b]) for a, b in zip(edges, edges[1:])], axis=1)
    np.testing.assert_array_equal(chunked, whole)

    # Other chunk lengths play shorter blocks: outside eco mode the same
    # convolution, up to its rounding.
    if not sound:
        p = cabsim.Processor(sound)
        odd = np.concatenate([p.process(x[:, a:a + 999]) for a in range(0, 20000, 999)], axis=1)
        np.testing.assert_allclose(odd, whole, rtol=0, atol=1e-6)


def test_reset_starts_every_stream_over():
    x = noise((3, 2, 3000))
    p = cabsim.Processor(["--mic1", "i5"])
    first = p.process(x)
    assert not np.array_equal(p.process(x), first)    # the tail of the first call carries on
    p.reset()
    np.testing.assert_array_equal(p.process(x), first)


def test_a_stream_keeps_its_channel_count_until_reset():
    p = cabsim.Processor()
    p.process(noise((2, 100)))
    with pytest.raises(ValueError, match="plays 2 channels, not 1: reset"):
        p.process(noise(100))
    p.reset()
    assert p.process(noise(100)).shape == (100,)


def test_pickling_and_copies_carry_the_sound(tmp_path, own_ir):
    # The own IR file travels inside the state: the copy plays it after the
    # file is gone.
    path = tmp_path / "moved.wav"
    shutil.copy(own_ir, path)
    p = cabsim.Processor(["--ir1", str(path), "--amp2", "transistor"], sample_rate=44100, block_size=128, clip_guard=False)
    x = noise((2, 8000))
    expected = cabsim.Processor(["--ir1", str(path), "--amp2", "transistor"], sample_rate=44100, block_size=128,
                                clip_guard=False).process(x)
    p.process(x)                  # a stream under way is not carried
    os.remove(path)

    for q in (pickle.loads(pickle.dumps(p)), copy.deepcopy(p)):
        assert (q.sample_rate, q.block_size, q.clip_guard, q.state) == (44100, 128, False, p.state)
        assert "mic1 moved.wav (file gone, the session's copy plays" in q.sound
        np.testing.assert_array_equal(q.process(x), expected)

    # And state bytes or a state file make the same sound, overridable.
    assert cabsim.Processor(state=p.state, sample_rate=44100).sound == q.sound
    (tmp_path / "sound.state").write_bytes(p.state)
    assert cabsim.Processor(["--library1"], state=tmp_path / "sound.state").sound.startswith("mic1 SM7 V30 position 2")


def test_threads_on_their_own_instances_give_the_serial_output():
    x = [noise((2, 48000), seed=s) for s in range(8)]
    sound = ["--mic1", "SM58", "--low-cut", "80"]
    serial = [cabsim.Processor(sound).process(item) for item in x]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        parallel = list(pool.map(lambda item: cabsim.Processor(sound).process(item), x))
    for a, b in zip(parallel, serial):
        np.testing.assert_array_equal(a, b)

    # A whole render plays fresh streams: one instance serves every thread.
    shared = cabsim.Processor(sound)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        rendered = list(pool.map(lambda item: shared.render(item, tail=False), x))
    for a, b in zip(rendered, serial):
        np.testing.assert_array_equal(a, b)


def test_a_shared_instance_refuses_a_second_thread_while_it_plays():
    p = cabsim.Processor()
    x = noise((2, 48000 * 20))
    start = threading.Barrier(8)
    outcomes = []

    def play():
        start.wait()
        try:
            outcomes.append(p.process(x).shape)
        except RuntimeError as error:
            outcomes.append(str(error))

    threads = [threading.Thread(target=play) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    refused = [o for o in outcomes if isinstance(o, str)]
    assert len(outcomes) == 8 and len(refused) < 8
    assert all("in use on another thread" in o for o in refused)
    assert refused, "eight threads started together: some should have met the one playing"


def test_the_clip_guard_silences_blocks_and_can_be_left_out():
    x = noise((2, 8000), 0.05)
    quiet = cabsim.render(x)
    assert np.abs(quiet).max() < 0.5

    loud = cabsim.Processor()
    out = loud.process(x * 16)
    assert loud.silenced_blocks > 0
    silenced = np.all(out.reshape(2, -1, 64) == 0, axis=(0, 2))
    assert silenced.sum() == loud.silenced_blocks

    # Without the guard the output scales with the input, exactly for a
    # power of two, far above full scale.
    np.testing.assert_array_equal(cabsim.render(x * 16, clip_guard=False), quiet * 16)


def test_samples_that_are_not_finite_silence_their_block_and_nothing_after():
    x = noise((2, 6400))
    x[1, 3000] = np.nan
    p = cabsim.Processor()
    y = p.process(x)
    assert np.isfinite(y).all()
    assert p.silenced_blocks == 1 and not y[:, 2944:3008].any()
    clean = x.copy()
    clean[:, :3008] = 0    # the tail was cleared with the block: what follows is the later input alone
    np.testing.assert_allclose(y[:, 3008:], cabsim.Processor().process(clean)[:, 3008:], atol=1e-6)


BAD = [
    (dict(options=["--mic1", "SM99"]), ValueError, 'unknown model "SM99" for --mic1; the library offers SM57'),
    (dict(options=["--colour", "red"]), ValueError, "unknown option --colour"),
    (dict(options=["--block", "64"]), ValueError, "--block is not an option of the sound"),
    (dict(options=["in.wav"]), ValueError, '"in.wav" is not an option of the sound'),
    (dict(options=["--position1", "99"]), ValueError, "position"),
    (dict(options=["--balance", "2"]), ValueError, "--balance needs a number from -1"),
    (dict(options=[1, 2]), TypeError, "each option must be a string"),
    (dict(options=b"--eco"), TypeError, "options must be a list"),
    (dict(sample_rate=0), ValueError, "sample_rate needs a sample rate in Hz from 1 to 1000000"),
    (dict(block_size=0), ValueError, "block_size needs a whole number of samples from 1 to 65536"),
    (dict(state=b"not a state"), ValueError, "the state bytes does not decode as a saved state"),
    (dict(state=b""), ValueError, "the state bytes are empty"),
    (dict(state=42), TypeError, "state must be bytes"),
    (dict(state="/no/such.state"), OSError, "cannot read the state file /no/such.state: no such file"),
    (dict(options=["--ir1", "/no/such.wav"]), OSError, "cannot read the IR file /no/such.wav"),
    (dict(options=["--state", "/x.state"], state=b"x"), ValueError, "a state is given twice"),
]


def test_a_factory_sound_by_name_plays_its_choices_and_not_beside_a_state():
    assert cabsim.Processor(["--sound", "bright clean"]).sound.startswith("mic1 i5 G12T75")
    with pytest.raises(ValueError, match="--state and --sound each give a whole sound"):
        cabsim.Processor(["--sound", "Bright Clean"], state=cabsim.Processor().state)


@pytest.mark.parametrize("arguments,error,message", BAD, ids=[b[2][:40] for b in BAD])
def test_bad_settings_raise_with_the_renderers_message(arguments, error, message):
    with pytest.raises(error, match=None) as raised:
        cabsim.Processor(**arguments)
    assert message in str(raised.value)


def test_a_cut_state_is_refused_whole():
    state = cabsim.Processor(["--eco"]).state
    with pytest.raises(ValueError, match="cut short"):
        cabsim.Processor(state=state[:len(state) // 2])


SAMPLES = [
    (np.zeros((2, 2, 2, 10), np.float32), ValueError, "(frames,), (channels, frames) or (items, channels, frames), not 4"),
    (np.zeros((), np.float32), ValueError, "not 0 dimensions"),
    (np.zeros((3, 10), np.float32), ValueError, "only mono and stereo can be processed, not 3 channels"),
    (np.zeros((48000, 2), np.float32), ValueError, "transpose a (frames, channels) array"),
    (np.zeros(10, np.int16), TypeError, "float32 or float64, not int16"),
    (np.zeros(10, np.complex64), TypeError, "float32 or float64, not complex64"),
]


@pytest.mark.parametrize("samples,error,message", SAMPLES, ids=[s[2][:40] for s in SAMPLES])
def test_bad_samples_raise(samples, error, message):
    p = cabsim.Processor()
    with pytest.raises(error) as raised:
        p.process(samples)
    assert message in str(raised.value)


def test_a_missing_library_is_said(tmp_path):
    # The module alone, without the library beside it.
    package = os.path.dirname(cabsim.__file__)
    shutil.copytree(package, tmp_path / "cabsim", ignore=shutil.ignore_patterns("IRs_*"))
    run = subprocess.run([sys.executable, "-c", "import cabsim; cabsim.Processor()"], env=dict(os.environ, PYTHONPATH=str(tmp_path)), cwd=tmp_path,
                         capture_output=True, text=True)
    assert run.returncode == 1
    assert "FileNotFoundError: no IR library folder" in run.stderr and "beside the program" in run.stderr


def test_the_lists_of_choices():
    assert cabsim.models()[0] == "SM57" and "V30" in cabsim.speakers()
    assert "AT4050" in cabsim.choices() and "--output-level" in cabsim.choices()


@pytest.mark.parametrize("display", [None, ":0", ":100"])
def test_no_display_is_opened(display):
    # A fresh interpreter: its only sockets would be the X server's.
    script = """
import os, numpy, cabsim
cabsim.Processor().process(numpy.zeros((2, 64), "float32"))
links = []
for fd in os.listdir("/proc/self/fd"):
    try:
        links.append(os.readlink("/proc/self/fd/" + fd))
    except OSError:
        pass                  # the listing's own
print(sum(link.startswith("socket:") for link in links), os.environ.get("DISPLAY"))
"""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    if display:
        env["DISPLAY"] = display
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)
    assert run.stdout.split() == ["0", str(display)]
