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


def rows(width, height, channels, sub_filtered=False):
    """The picture's rows from the top; with sub_filtered, each as PNG's Sub filter stores it
    (every sample less the one a pixel to its left), behind the filter's type byte."""
    random.seed(width * 7919 + height * 31 + channels)
    field = [int(128 + 90 * math.sin(i / (97.0 + 13 * (i % channels))))
             for i in range(2 * width * channels)]

    # A few dozen grained base rows, so that rows repeat only far beyond the compressors' reach:
    # one grain per pixel on its colour samples, none on alpha (the fourth of four samples, or
    # the second of two).
    def grained(grains):
        return bytes(max(0, min(255, v if (channels in (2, 4) and i % channels == channels - 1)
                                else v + grains[i // channels]))
                     for i, v in enumerate(field))
    bases = [grained([random.randint(-3, 2) for _ in range(2 * width)])
             for _ in range(min(height, 41))]
    differences = [bytes(base[:channels]) + bytes((base[i] - base[i - channels]) & 0xFF
                                                  for i in range(channels, len(base)))
                   for base in bases]
    # Each row is brightened by its height; a whole row brightened alike keeps its differences.
    tables = [bytes((v + (y * 97) // max(1, height)) & 0xFF for v in range(256))
              for y in range(97)]
    for y in range(height):
        start = ((y * 5) % width) * channels
        end = start + width * channels
        table = tables[(y * 97) // height]
        base = bases[y % len(bases)]
        if sub_filtered:
            yield (b"\1" + base[start:start + channels].translate(table)
                   + differences[y % len(bases)][start + channels:end])
        else:
            yield base[start:end].translate(table)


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
        data = b"".join(rows(width, height, channels, sub_filtered=True))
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
    for entry in sys.argv[2:]:
        name, kind, size = entry.split(":")
        width, height = (int(v) for v in size.split("x"))
        path = f"{directory}/{name}"
        if kind == "ppm":
            write_ppm(path, width, height)
        else:
            write_png(path, kind, width, height)


if __name__ == "__main__":
    main()
