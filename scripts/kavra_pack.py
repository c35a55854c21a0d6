#!/usr/bin/env python3
"""Packs an ONNX model and its metadata JSON into one .kavra file: kavra_pack.py MODEL META OUT.

The .kavra form is the ONNX bytes with the metadata text appended as one more ModelProto
metadata_props entry under the key "kavra", byte for byte what the C++ kavra_pack tool writes
(which also checks the metadata against the model). Needs no protobuf library, so the setup can
pack models before anything is built.
"""
import json
import os
import sys


def _varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def _len_field(number, payload):
    return _varint((number << 3) | 2) + _varint(len(payload)) + payload


def kavra_entry(text):
    """ModelProto field 14 (metadata_props): StringStringEntryProto {1: "kavra", 2: text}."""
    return _len_field(14, _len_field(1, b"kavra") + _len_field(2, text))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: kavra_pack.py MODEL.onnx META.json OUT.kavra")
    model_path, meta_path, out_path = sys.argv[1:]
    with open(meta_path, "rb") as f:
        meta = f.read()
    json.loads(meta)
    with open(model_path, "rb") as f:
        model = f.read()
    with open(out_path + ".tmp", "wb") as out:
        out.write(model + kavra_entry(meta))
    os.replace(out_path + ".tmp", out_path)


if __name__ == "__main__":
    main()
