#!/usr/bin/env python3
"""Writes the seed WAV files of the IR-file fuzzer into a folder.

    fuzz/make_ir_seeds.py OUTPUT_FOLDER

Short IRs (a decaying click of 48 frames, small enough for the fuzzer to
mutate quickly) in every sample format the loader accepts, mono and stereo,
plain and WAVE_FORMAT_EXTENSIBLE headers, metadata chunks before and after
the sample data, RF64, and files cut short or broken in the ways real files
are: a truncated data chunk, a frame cut in half, a header claiming more
frames than the file holds, an odd-sized chunk with and without its pad byte.
"""
import math
import os
import struct
import sys

FRAMES = 48
PCM, FLOAT, EXTENSIBLE = 1, 3, 0xFFFE
KSDATAFORMAT_PCM = bytes.fromhex("0100000000001000800000aa00389b71")
KSDATAFORMAT_FLOAT = bytes.fromhex("0300000000001000800000aa00389b71")


def ir(channel):
    """A decaying, ringing click; the second channel is a little different."""
    return [math.exp(-i / (6.0 + 2 * channel)) * math.cos(i * (0.7 + 0.3 * channel)) * 0.9
            for i in range(FRAMES)]


def encode(samples, bits, is_float):
    if is_float:
        if bits == 32:
            return struct.pack("<f", samples)
        return struct.pack("<d", samples)
    scale = (1 << (bits - 1)) - 1
    value = max(-scale - 1, min(scale, int(round(samples * scale))))
    if bits == 8:
        return struct.pack("<B", value + 128)
    if bits == 16:
        return struct.pack("<h", value)
    if bits == 24:
        return struct.pack("<i", value)[:3]
    return struct.pack("<i", value)


def sample_data(channels, bits, is_float):
    data = ir(0), ir(1)
    out = bytearray()
    for i in range(FRAMES):
        for c in range(channels):
            out += encode(data[c % 2][i], bits, is_float)
    return bytes(out)


def chunk(name, body, pad=True):
    out = name + struct.pack("<I", len(body)) + body
    if pad and len(body) % 2:
        out += b"\0"
    return out


def fmt_chunk(channels, bits, is_float, rate=48000, extensible=False, valid_bits=None):
    block_align = channels * bits // 8
    tag = EXTENSIBLE if extensible else (FLOAT if is_float else PCM)
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * block_align, block_align, bits)
    if extensible:
        mask = 0x4 if channels == 1 else 0x3
        sub = KSDATAFORMAT_FLOAT if is_float else KSDATAFORMAT_PCM
        body += struct.pack("<HHI", 22, valid_bits or bits, mask) + sub
    return chunk(b"fmt ", body)


def riff(chunks, riff_size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if riff_size is None else riff_size) + body


def wav(channels=1, bits=16, is_float=False, extensible=False, before=(), after=(), rate=48000):
    data = sample_data(channels, bits, is_float)
    return riff([fmt_chunk(channels, bits, is_float, rate, extensible), *before, chunk(b"data", data), *after])


def rf64(channels=1, bits=24):
    data = sample_data(channels, bits, False)
    fmt = fmt_chunk(channels, bits, False)
    riff_size = 4 + (8 + 28) + len(fmt) + 8 + len(data)
    ds64 = chunk(b"ds64", struct.pack("<qqqI", riff_size, len(data), FRAMES, 0))
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + fmt + b"data" + struct.pack("<I", 0xFFFFFFFF) + data


def seeds():
    out = {}
    for bits, is_float in [(8, False), (16, False), (24, False), (32, False), (32, True), (64, True)]:
        kind = "float" if is_float else "int"
        for channels in (1, 2):
            out["%s%d-%s" % (kind, bits, "mono" if channels == 1 else "stereo")] = wav(channels, bits, is_float)
        out["%s%d-extensible" % (kind, bits)] = wav(2, bits, is_float, extensible=True)

    out["int24-extensible-20-valid-bits"] = riff([fmt_chunk(1, 24, False, extensible=True, valid_bits=20),
                                                  chunk(b"data", sample_data(1, 24, False))])
    out["int16-eight-channels"] = wav(8, 16, False)
    out["int16-96k"] = wav(1, 16, False, rate=96000)

    # Metadata chunks the framework parses: a list (INFO), cue points, a
    # broadcast extension, sampler loops, an odd-sized unknown chunk.
    info = chunk(b"LIST", b"INFO" + chunk(b"INAM", b"cab 4x12\0") + chunk(b"ICMT", b"odd\0\0"))
    cue = chunk(b"cue ", struct.pack("<I", 1) + struct.pack("<II4sIII", 1, 0, b"data", 0, 0, 10))
    bext = chunk(b"bext", b"description".ljust(256, b"\0") + b"\0" * 346)
    smpl = chunk(b"smpl", struct.pack("<9I", 0, 0, 20833, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 4, 40, 0, 0))
    odd = chunk(b"junk", b"abc")
    out["int16-list-before-data"] = wav(1, 16, False, before=[info])
    out["int24-metadata-after-data"] = wav(1, 24, False, after=[cue, smpl, info])
    out["float32-bext-odd-chunk"] = wav(1, 32, True, before=[bext, odd])
    out["int16-odd-chunk-without-pad"] = riff([fmt_chunk(1, 16, False), chunk(b"junk", b"abc", pad=False),
                                               chunk(b"data", sample_data(1, 16, False))])
    out["int24-two-data-chunks"] = wav(1, 24, False, after=[chunk(b"data", sample_data(1, 24, False)[:30])])
    out["int24-rf64"] = rf64()

    # Cut short or lying headers.
    full = wav(1, 24, False)
    out["int24-truncated-data"] = full[:len(full) - 60]
    out["int24-frame-cut-in-half"] = full[:len(full) - 1]
    out["int16-stereo-header-only"] = wav(2, 16, False)[:44]
    claim = bytearray(wav(1, 16, False))
    data_at = claim.index(b"data")
    claim[data_at + 4:data_at + 8] = struct.pack("<I", 1000000 * 2)
    out["int16-claims-a-million-frames"] = bytes(claim)
    out["int16-riff-size-too-large"] = riff([fmt_chunk(1, 16, False), chunk(b"data", sample_data(1, 16, False))],
                                            riff_size=0x7FFFFFF0)
    out["float32-silent"] = riff([fmt_chunk(1, 32, True), chunk(b"data", b"\0" * 4 * FRAMES)])
    out["float32-nan"] = riff([fmt_chunk(1, 32, True), chunk(b"data", struct.pack("<f", float("nan")) * 8)])
    out["not-riff"] = b"OggS" + b"\0" * 40

    # AIFF, which own IR files may be: big-endian 16-bit, and a chunk that
    # claims more than the file holds.
    def aiff(channels=1, ssnd_claim=None):
        frames = b"".join(struct.pack(">h", int(round(ir(c % 2)[i] * 32767))) for i in range(FRAMES) for c in range(channels))
        rate = b"\x40\x0e\xbb\x80" + b"\0" * 6                     # 48000 as an 80-bit float
        comm = b"COMM" + struct.pack(">IhIh", 18, channels, FRAMES, 16) + rate
        ssnd_body = struct.pack(">II", 0, 0) + frames
        ssnd = b"SSND" + struct.pack(">I", len(ssnd_body) if ssnd_claim is None else ssnd_claim) + ssnd_body
        body = b"AIFF" + comm + ssnd
        return b"FORM" + struct.pack(">I", len(body)) + body

    out["aiff-int16-mono"] = aiff()
    out["aiff-int16-stereo"] = aiff(2)
    out["aiff-chunk-claims-more"] = aiff(1, 0x7FFFFFF0)
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_ir_seeds.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(folder, name + ".wav"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
