#!/usr/bin/env python3
"""Writes photograph-like pictures for the cover benchmarks and the thumbnail comparison.

    bench/cover_pictures.py DIR NAME:KIND:WIDTHxHEIGHT ...

KIND is rgb, rgba, grey, grey_alpha, palette_trns or rgba16 (PNG files, written here), interlaced
(an interlaced RGB PNG) or ppm (a binary PPM, for cjpeg and ppm2tiff). Each picture is a smooth
colour field with a fine grain; every row is a shifted copy of a base row, brightened by its
height, so that large pictures are made in moments and neither codec meets a trivial picture.
"""
import math
import random
import struct
import sys
import zlib

CHANNELS = {"rgb": 3, "rgba": 4, "grey": 1, "grey_alpha": 2, "palette_trns": 1, "rgba16": 8,
            "interlaced": 3, "ppm": 3}
COLOUR_TYPE = {"rgb": 2, "rgba": 6, "grey": 0, "grey_alpha": 4, "palette_trns": 3, "rgba16": 6,
               "interlaced": 2}


def rows(width, height, channels):
    random.seed(width * 7919 + height * 31 + channels)
    field = [int(128 + 90 * math.sin(i / (97.0 + 13 * (i % channels))))
             for i in range(2 * width * channels)]
    # A few dozen grained base rows, so that rows repeat only far beyond the compressors' reach.
    bases = [bytes(max(0, min(255, v + random.randint(-3, 2))) for v in field)
             for _ in range(min(height, 41))]
    tables = [bytes((v + (y * 97) // max(1, height)) & 0xFF for v in range(256))
              for y in range(97)]
    for y in range(height):
        shift = ((y * 5) % width) * channels
        base = bases[y % len(bases)]
        yield base[shift:shift + width * channels].translate(tables[(y * 97) // height])


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def adam7(width, height, raw_rows, channels):
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    out = []
    for x0, y0, dx, dy in passes:
        if x0 >= width or y0 >= height:
            continue
        for y in range(y0, height, dy):
            row = raw_rows[y]
            out.append(b"\0" + b"".join(row[x * channels:(x + 1) * channels]
                                        for x in range(x0, width, dx)))
    return b"".join(out)


def write_png(path, kind, width, height):
    channels = CHANNELS[kind]
    depth = 16 if kind == "rgba16" else 8
    header = struct.pack(">IIBBBBB", width, height, depth, COLOUR_TYPE[kind], 0, 0,
                         1 if kind == "interlaced" else 0)
    chunks = [chunk(b"IHDR", header)]
    if kind == "palette_trns":
        chunks.append(chunk(b"PLTE", b"".join(bytes((i * 7 % 256, i, 255 - i)) for i in range(256))))
        chunks.append(chunk(b"tRNS", bytes((i * 3) % 256 for i in range(256))))
    if kind == "interlaced":
        data = adam7(width, height, list(rows(width, height, channels)), channels)
    else:
        data = b"".join(b"\1" + r for r in rows(width, height, channels))  # the Sub filter
    chunks.append(chunk(b"IDAT", zlib.compress(data, 6)))
    chunks.append(chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + b"".join(chunks))


def write_ppm(path, width, height):
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        for r in rows(width, height, 3):
            out.write(r)


def main():
    directory = sys.argv[1]
    for spec in sys.argv[2:]:
        name, kind, size = spec.split(":")
        width, height = (int(v) for v in size.split("x"))
        path = f"{directory}/{name}"
        if kind == "ppm":
            write_ppm(path, width, height)
        else:
            write_png(path, kind, width, height)


if __name__ == "__main__":
    main()
