#!/usr/bin/env python3
"""Writes the seed state blocks of the state fuzzer into a folder.

    fuzz/make_state_seeds.py OUTPUT_FOLDER

Blocks in the framework's binary XML form ("VC2!", the text's length, UTF-8
text, a zero byte): a full document of every saved parameter at its default
(the parameter table's rows), a few odd documents, and plain bad blocks.
"""
import base64
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "source", "common", "ParameterTable.h")


def block(text):
    data = text.encode("utf-8") + b"\0"
    return b"VC2!" + struct.pack("<I", len(data)) + data


def saved_rows():
    rows = re.findall(r"X \((\w+),\s*([-0-9.]+)f,\s*(true|false)\)", open(TABLE).read())
    return [(name, value) for name, value, saved in rows if saved == "true"]


def seeds():
    full = "<Root>" + "".join("<%s>%s</%s>" % (n, v.rstrip("0").rstrip(".") or "0", n) for n, v in saved_rows()) + "</Root>"
    names = ["mic1_is_activated", "solo1_is_selected", "spkr1_SM57_V30_position", "balance",
             "create_new_IRsum", "eco_mode", "mic1_load_new_IR", "has_clipped"]
    result = {
        "full-defaults": block(full),
        "full": block("<Root>" + "".join("<%s>%s</%s>" % (n, v, n) for n, v in
                                         zip(names, ["1", "0", "7.9", "-0.5", "1", "0", "1", "1"])) + "</Root>"),
        "empty-root": block("<Root/>"),
        "other-root": block("<X><BALANCE>0.25</BALANCE><balance>nan</balance></X>"),
        "nested": block("<Root><balance><a>0.</a><b>5</b></balance><w><eco_mode>1</eco_mode></w></Root>"),
        "header-comment": block('<?xml version="1.0" encoding="UTF-8"?>\n<!-- c --><Root><eco_mode>1e40</eco_mode></Root>'),
        "eight-bytes": b"VC2!\x05\x00\x00\x00",
        "long-length": b"VC2!\xff\xff\xff\x7f<Root><balance>1</balance></Root>",
        "utf8-cut": block("<Root><balance>\u00e9\u4e2d</balance></Root>")[:-3],
    }
    # A microphone's own IR file: the samples as base-64 float32, good and
    # with counts, rates and samples that do not add up.
    samples = base64.b64encode(struct.pack("<3f", 0.5, -0.25, 0.125)).decode()
    nan = base64.b64encode(struct.pack("<3f", 0.5, float("nan"), 0.125)).decode()

    def ir_file(attributes, text):
        return block('<Root><mic1_uses_ir_file>1</mic1_uses_ir_file><mic1_ir_file path="/x/cab.wav" %s>%s'
                     '</mic1_ir_file><balance>0.3</balance></Root>' % (attributes, text))

    result.update({
        "ir-file": ir_file('rate="48000" samples="3" channels="2" frames="3" cut="0"', samples),
        "ir-file-both": block('<Root><mic2_uses_ir_file>1</mic2_uses_ir_file><mic2_ir_file rate="44100" samples="3">%s'
                              '</mic2_ir_file><mic1_ir_file rate="96000" samples="3">%s</mic1_ir_file></Root>' % (samples, samples)),
        "ir-file-short-count": ir_file('rate="48000" samples="4"', samples),
        "ir-file-huge-count": ir_file('rate="48000" samples="99999999999999999999"', samples),
        "ir-file-nan": ir_file('rate="48000" samples="3"', nan),
        "ir-file-rate-zero": ir_file('rate="0" samples="3"', samples),
        "ir-file-rate-exponent": ir_file('rate="4.8e4" samples="3"', samples),
        "ir-file-bad-base64": ir_file('rate="48000" samples="3"', "!!!!" * 4),
        "ir-file-nested": ir_file('rate="48000" samples="3"', "<a>" + samples + "</a>"),
    })
    return result


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_state_seeds.py OUTPUT_FOLDER")
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
