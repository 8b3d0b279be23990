#!/usr/bin/env python3
"""Helpers of the end-to-end test, written independently of the program:

  state_tools.py write PATH NAME=VALUE...
      writes a state file: the framework's binary XML block ("VC2!", the
      32-bit little-endian text length, the UTF-8 text, a terminating zero)
      holding <Root> with one child per NAME=VALUE.

  state_tools.py settings SETTINGS_FILE
      prints the keys of a settings file, one "key=value" a line, and for
      "filterState" every parameter of the decoded state document as
      "filterState.NAME=VALUE".
"""
import struct
import sys
import xml.etree.ElementTree as ET

BASE64_TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def encode_state(values):
    root = "<Root>" + "".join("<%s>%s</%s>" % (k, v, k) for k, v in values) + "</Root>"
    text = root.encode("utf-8")
    return struct.pack("<II", 0x21324356, len(text)) + text + b"\0"


def decode_framework_base64(text):
    """The framework's own base-64 form: "<size>.<chars>", six bits a char,
    least significant bits first."""
    size_text, _, chars = text.partition(".")
    size = int(size_text)
    value = 0
    for i, c in enumerate(chars):
        value |= BASE64_TABLE.index(c) << (6 * i)
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def decode_state(block):
    magic, length = struct.unpack_from("<II", block)
    if magic != 0x21324356:
        raise ValueError("not a state block")
    text = block[8:8 + length].decode("utf-8")
    return [(child.tag, (child.text or "")) for child in ET.fromstring(text)]


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "write":
        values = [a.split("=", 1) for a in sys.argv[3:]]
        with open(sys.argv[2], "wb") as f:
            f.write(encode_state(values))
        return 0

    if len(sys.argv) == 3 and sys.argv[1] == "settings":
        root = ET.parse(sys.argv[2]).getroot()
        for value in root.findall("VALUE"):
            name = value.get("name")
            if value.get("val") is not None:
                if name.lower() != "filterstate":
                    print("%s=%s" % (name, value.get("val")))
                else:
                    print("%s=<%d bytes>" % (name, len(decode_framework_base64(value.get("val")))))
                    for tag, text in decode_state(decode_framework_base64(value.get("val"))):
                        print("filterState.%s=%s" % (tag, text))
            else:
                child = list(value)
                print("%s=%s" % (name, ET.tostring(child[0], encoding="unicode").strip() if child else ""))
        return 0

    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
