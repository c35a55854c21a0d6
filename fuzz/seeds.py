#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target that has a function here:
    fuzz/seeds.py CORPUS_ROOT MODELS_DIR      (CORPUS_ROOT/<target>/seed-N)
A target's seeds follow the layout its LLVMFuzzerTestOneInput reads (fuzz_input.hpp: integers
little-endian, a count or range as 8 bytes); a target without a function starts empty.
"""
import pathlib
import struct
import sys
import zlib

SEEDS = {}


def seeds(target):
    def register(fn):
        SEEDS[target] = fn
        return fn
    return register


def u64(n):
    return struct.pack("<Q", n)


def text(s, limit):
    """Input::text(limit): a count in [0, limit], then the bytes."""
    b = s.encode() if isinstance(s, str) else s
    return u64(len(b) % (limit + 1)) + b


def png(width, height, colour_type=2, channels=3):
    raw = b"".join(b"\x00" + bytes((x * 40 + y * 7 + c) & 255 for x in range(width) for c in range(channels))
                   for y in range(height))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


# An 8 x 8 greyscale JPEG (baseline, one Huffman table pair).
GREY_JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300030202030202030303030403030405080505040405"
    "0a070706080c0a0c0c0b0a0b0b0d0e12100d0e110e0b0b1016101113141515150c0f171816141812141514ffc000"
    "0b080008000801011100ffc4001400010000000000000000000000000000000001ffc4001710000301000000000000"
    "00000000000000001965a3ffda0008010100003f001a7d7d0fffd9")


def bmp(width, height):
    row = (width * 3 + 3) & ~3
    pixels = b"".join(bytes((x * 30 + y) & 255 for x in range(width * 3)) + b"\0" * (row - width * 3)
                      for y in range(height))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def tga(width, height):
    return struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0) + bytes(width * height * 3)


IMAGES = [png(4, 3), png(3, 2, 6, 4), png(5, 1, 0, 1), GREY_JPEG, bmp(3, 2), tga(2, 2),
          b"P5 3 2 255\n" + bytes(range(6)), b"GIF89a" + bytes(20),
          b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n" + bytes([128, 64, 32, 129] * 2),
          b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n" + bytes([2, 2, 0, 8] + [136, 7] * 4)]


@seeds("image_read")
def _image_read(models):
    return IMAGES


@seeds("input_data")
def _input_data(models):
    # Input: mode < 160 (a file), name text(24), size part (byte < 160, two ranges), extension
    # index (8 bytes, of 15), content.
    def file_seed(stem, size_part, ext_index, content):
        size = (b"\x00" + u64(size_part[0] + 2) + u64(size_part[1] + 2)) if size_part else b"\xff"
        return b"\x00" + text(stem, 24) + size + u64(ext_index) + content
    return [file_seed("photo", None, 2, png(4, 3)), file_seed("PICTURE", None, 0, GREY_JPEG),
            file_seed("frame", (4, 2), 9, bytes(24)), file_seed("p", (4, 2), 12, bytes(8)),
            file_seed("yuv", None, 5, bytes(12)), file_seed("data", None, 3, b"raw bytes"),
            b"\xa1" + u64(2) + u64(4) + b"\x00" * 4 * 8 + u64(2) + png(2, 2)]


@seeds("format_parse")
def _format_parse(models):
    texts = ["yolov8 w_scale=640 h_scale=640 landmarks=17 visibility=1",
             "yolov5 anchors=[[],[],[10,13,16,30,33,23]] class_index_base=1",
             "rgb keep_proportions=1 fill_color=114", "  bgr  mean=[1.5,2,3e2]", "db", "x=[[1,[2]],3]"]
    keys = ["w_scale", "anchors", "fill_color", "mean", "db", "x"]
    return [text(k, 16) + t.encode() for k, t in zip(keys, texts)]


@seeds("arg_parser")
def _arg_parser(models):
    lines = [["--model", "det.kavra", "--fm", "img", "--sp", "a.png"], ["--nb", "det.nb", "--meta", "det.json"],
             ["--model", "x.nb", "--nb", "y.nb"], ["--fm", "camera", "-x", "pos", "--vis"], ["--help"],
             ["--dir", "sub.kavra/", "--model", ""], ["--model", "sub.kavra"]]
    return ["\0".join(line).encode() for line in lines]


@seeds("model_load")
def _model_load(models):
    # Input: network slot, mode (0 .kavra bytes, 1 ONNX + metafile, 2 edited test model,
    # 3 test model), then the mode's data and the bytes the inputs are filled from.
    out = []
    kavra = sorted(p for p in models.glob("*.kavra") if p.stat().st_size < 16384)
    for p in kavra[:4]:
        out.append(b"\x00\x00" + p.read_bytes())
    nb = sorted(p for p in models.glob("*.nb") if p.stat().st_size < 16384)
    for p in nb[:2]:
        meta = p.with_suffix(".json").read_bytes()
        out.append(b"\x01\x01" + text(meta, 4096) + p.read_bytes())
    count = len([p for p in models.glob("*.nb") if p.stat().st_size <= 65536])
    for i in range(min(count, 12)):
        out.append(b"\x02\x03" + u64(i) + bytes(range(256)) * 4)
        out.append(b"\x01\x02" + u64(i) + u64(2) + b"\x01" + b"\x60" + u64(1) + u64(1) + bytes(64))
    return out


def main():
    root = pathlib.Path(sys.argv[1])
    models = pathlib.Path(sys.argv[2])
    targets = sys.argv[3:] or sorted(SEEDS)
    for target in targets:
        folder = root / target
        folder.mkdir(parents=True, exist_ok=True)
        for i, seed in enumerate(SEEDS.get(target, lambda m: [])(models)):
            (folder / f"seed-{i}").write_bytes(seed)


if __name__ == "__main__":
    main()
