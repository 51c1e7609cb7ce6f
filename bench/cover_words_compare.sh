#!/usr/bin/env bash
# Compares the cover blocks (CoverPresent, CoverTag and the 65,536 thumbnail words) that two
# builds of qmvcrypt write for the same large pictures: PNG with and without alpha, grey, palette
# with transparency, 16-bit, interlaced, JPEG (with an EXIF turn too), TIFF, JPEG 2000, bitmap,
# TGA, icons, odd sizes, portrait and small ones. Prints one line per picture and exits non-zero
# when any block differs.
#   bench/cover_words_compare.sh OLD_QMVCRYPT NEW_QMVCRYPT [DIR]   (default /tmp)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old=$1
new=$2
work=$(mktemp -d "${3:-/tmp}/qmv-cover-words-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 "$root/bench/cover_pictures.py" "$work" \
    rgba_4000x3000.png:rgba:4000x3000 rgb_4000x3000.png:rgb:4000x3000 \
    rgba_3000x4000.png:rgba:3000x4000 rgb_3000x4000.png:rgb:3000x4000 \
    rgba_4001x2999.png:rgba:4001x2999 rgb_3999x3001.png:rgb:3999x3001 \
    grey_2500x1700.png:grey:2500x1700 grey_alpha_1700x2500.png:grey_alpha:1700x2500 \
    palette_trns_2048x1536.png:palette_trns:2048x1536 rgba16_1999x1333.png:rgba16:1999x1333 \
    interlaced_1601x1203.png:interlaced:1601x1203 \
    rgba_512x512.png:rgba:512x512 rgb_512x512.png:rgb:512x512 \
    rgba_300x200.png:rgba:300x200 rgb_333x777.png:rgb:333x777 rgba_513x5000.png:rgba:513x5000 \
    photo_4000x3000.ppm:ppm:4000x3000 photo_2999x4001.ppm:ppm:2999x4001 photo_640x480.ppm:ppm:640x480

for name in photo_4000x3000 photo_2999x4001 photo_640x480; do
    cjpeg -quality 90 "$work/$name.ppm" >"$work/$name.jpg"
done
cjpeg -quality 85 -progressive "$work/photo_4000x3000.ppm" >"$work/progressive_4000x3000.jpg"
cjpeg -grayscale "$work/photo_2999x4001.ppm" >"$work/grey_2999x4001.jpg"
ppm2tiff -c lzw "$work/photo_2999x4001.ppm" "$work/lzw_2999x4001.tif"
ppm2tiff -c none -r 16 "$work/photo_640x480.ppm" "$work/plain_640x480.tif"
tiffcp -t -w 48 -l 32 -c none "$work/plain_640x480.tif" "$work/tiles_640x480.tif"
tiffcp -c lzw -r 16 "$work/plain_640x480.tif" "$work/lzw_strips_640x480.tif"
tiffcp -t -w 256 -l 256 -c lzw -B "$work/lzw_2999x4001.tif" "$work/tiles_be_2999x4001.tif"
# Raw JPEG 2000 codestreams: one tile decoded in bands (lossless and lossy), tiles, one tile
# decoded whole, and RGBA.
opj_compress -i "$work/photo_2999x4001.ppm" -o "$work/photo_2999x4001.j2k" >/dev/null
opj_compress -i "$work/photo_4000x3000.ppm" -o "$work/lossy_4000x3000.j2k" -r 20 >/dev/null
opj_compress -i "$work/photo_4000x3000.ppm" -o "$work/tiled_4000x3000.j2k" -t 512,512 >/dev/null
opj_compress -i "$work/photo_640x480.ppm" -o "$work/photo_640x480.j2k" >/dev/null
opj_compress -i "$work/rgba_513x5000.png" -o "$work/rgba_513x5000.j2k" >/dev/null
# Bitmaps, TGA files and icons, bottom-up at 24 bits: a bitmap of odd width, whose rows are
# padded, a TGA file, and icons of a 256 by 256 bitmap (its mask clearing a square) and of a PNG.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def bottom_up_bgr(name, side=None):
    _, size, _, pixels = open(f"{work}/{name}.ppm", "rb").read().split(b"\n", 3)
    width, height = map(int, size.split())
    if side:
        pixels = b"".join(pixels[y * width * 3:(y * width + side) * 3] for y in range(side))
        width = height = side
    bgr = bytearray(pixels)
    bgr[0::3], bgr[2::3] = pixels[2::3], pixels[0::3]
    stride = (width * 3 + 3) // 4 * 4
    rows = [bytes(bgr[y * width * 3:(y + 1) * width * 3]).ljust(stride, b"\0")
            for y in range(height)]
    return width, height, b"".join(reversed(rows))
def info(width, height, pixels):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
def icon(name, image):
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), 6 + 16)
    open(f"{work}/{name}", "wb").write(struct.pack("<HHH", 0, 1, 1) + entry + image)
width, height, pixels = bottom_up_bgr("photo_2999x4001")
open(f"{work}/photo_2999x4001.bmp", "wb").write(
    struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54) + info(width, height, pixels) +
    pixels)
width, height, pixels = bottom_up_bgr("photo_640x480")
open(f"{work}/photo_640x480.tga", "wb").write(
    struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0) + pixels)
width, height, pixels = bottom_up_bgr("photo_640x480", 256)
mask = b"".join(b"\0" * 8 + b"\xff" * 16 + b"\0" * 8 if 64 <= y < 192 else b"\0" * 32
                for y in range(256))
icon("bitmap_256x256.ico", info(width, 2 * height, pixels) + pixels + mask)
icon("png_512x512.ico", open(f"{work}/rgba_512x512.png", "rb").read())
PY
rm "$work"/*.ppm
# An EXIF block whose orientation is 6 (to be turned a quarter clockwise): behind the start
# marker, in front of the end marker of a file of one scan, and between the first two scans of a
# progressive file.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
tiff = b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHII", 274, 3, 1, 6) + b"\0\0\0\0"
exif = b"Exif\0\0" + tiff
segment = b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif
photo = open(f"{work}/photo_4000x3000.jpg", "rb").read()
progressive = open(f"{work}/progressive_4000x3000.jpg", "rb").read()
second_scan = progressive.index(b"\xff\xda", progressive.index(b"\xff\xda") + 2)
pictures = {
    "exif_6_4000x3000.jpg": photo[:2] + segment + photo[2:],
    "exif_6_at_end_4000x3000.jpg": photo[:-2] + segment + photo[-2:],
    "exif_6_between_scans_4000x3000.jpg": progressive[:second_scan] + segment + progressive[second_scan:],
}
for name, data in pictures.items():
    open(f"{work}/{name}", "wb").write(data)
PY
# Files cut short: decoding stops part way and the rest of the picture is black.
head -c 20000000 "$work/rgba_4000x3000.png" >"$work/cut_rgba_4000x3000.png"
head -c 1000000 "$work/photo_4000x3000.jpg" >"$work/cut_4000x3000.jpg"
head -c 700000 "$work/progressive_4000x3000.jpg" >"$work/cut_progressive_4000x3000.jpg"
# TIFF files whose directory comes last lose it when cut short; these keep it, but their last
# strip or tile runs past the end of the file and the one before lies beyond it.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
for name, offsets_tag in (("plain_640x480", 273), ("lzw_strips_640x480", 273),
                          ("tiles_640x480", 324)):
    data = bytearray(open(f"{work}/{name}.tif", "rb").read())
    directory = struct.unpack_from("<I", data, 4)[0]
    for i in range(struct.unpack_from("<H", data, directory)[0]):
        tag, _, count, value = struct.unpack_from("<HHII", data, directory + 2 + 12 * i)
        if tag == offsets_tag:
            last = value + 4 * (count - 1)
            struct.pack_into("<I", data, last, len(data) - 100)
            struct.pack_into("<I", data, last - 4, len(data) + 10000)
    open(f"{work}/past_end_{name}.tif", "wb").write(data)
PY
head -c 1000 /dev/urandom >"$work/clip.avi"

block() {  # block TOOL PICTURE OUT: the cover block of an encrypt run
    "$1" "$work/clip.avi" /PASSWORD bench /LENGTH 1 /OUT "$work/out.qmv" /COVER "$2" >/dev/null
    dd if="$work/out.qmv" of="$3" bs=4 skip=5205 count=65538 status=none
    rm "$work/out.qmv"
}

different=0
for picture in "$work"/*.png "$work"/*.jpg "$work"/*.tif "$work"/*.j2k "$work"/*.bmp \
    "$work"/*.tga "$work"/*.ico; do
    block "$old" "$picture" "$work/old.words"
    block "$new" "$picture" "$work/new.words"
    present=$(od -An -tu4 -N4 "$work/new.words" | tr -d ' ')
    if cmp -s "$work/old.words" "$work/new.words"; then
        verdict=identical
    else
        verdict=DIFFERENT
        different=1
    fi
    printf '%-32s %9d bytes  CoverPresent %s  %s  %s\n' "$(basename "$picture")" \
        "$(stat -c %s "$picture")" "$present" "$(sha256sum <"$work/new.words" | cut -c1-16)" "$verdict"
done
exit "$different"
