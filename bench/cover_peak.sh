#!/usr/bin/env bash
# Peak memory and wall time of encrypt runs with large covers, against the same run without a
# cover: raw JPEG 2000 codestreams of several kinds, then uncompressed bitmap, TGA and TIFF files
# (strips and tiles), whose files are as large as their pictures. A cover run should stay within
# the picture's own bytes plus the decoders' working set (64 MiB) over the run without a cover,
# and end within seconds. Every cover file is read piece by piece, never held whole, and the
# pictures that come row by row or band by band go into the scaling that way. A JPEG 2000 picture
# of one tile decodes in one go when its 32-bit samples and coded data fit the working set, and
# otherwise in bands with one codec, which keeps the tile's coded data and state for each of its
# code-blocks: for a large, poorly compressed picture of one tile that takes most of the working
# set, and one whose coded data leaves no room for a band beside it is refused.
#   bench/cover_peak.sh [DIR]   (default /tmp; needs opj_compress from libopenjp2-tools)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "${1:-/tmp}/qmv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$root/scripts/run" /HELP >/dev/null  # builds the Release tool
tool="$root/build/qmvcrypt"

# A photograph-like picture as planar 8-bit samples: a smooth field per component with a fine
# grain, each row a shifted copy of the one above, so that it neither compresses to nothing nor
# takes long to make.
make_raw() {  # make_raw WIDTH HEIGHT COMPONENTS FILE
    python3 - "$@" <<'PY'
import math, random, sys
width, height, components, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
random.seed(7)
with open(path, "wb") as out:
    for c in range(components):
        base = bytes(max(0, min(255, int(128 + 90 * math.sin(x / (150.0 + 40 * c)))
                                 + random.randint(-8, 7))) for x in range(2 * width))
        for y in range(height):
            shift = (y * (3 + c)) % width
            out.write(base[shift:shift + width])
PY
}

head -c 1000 /dev/urandom >"$work/clip.avi"
run=("$tool" "$work/clip.avi" /PASSWORD bench /LENGTH 1 /OUT "$work/out.qmv")

peak() {  # peak ARGS...: "SECONDS KILOBYTES" of one run
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
}

read -r _ without <<<"$(peak "${run[@]}")"
echo "run without a cover: $without KB peak"

report() {  # report FILE PICTURE_BYTES: one cover run's figures against the bound
    local seconds kilobytes picture over verdict file
    read -r seconds kilobytes <<<"$(peak "${run[@]}" /COVER "$work/$1")"
    picture=$(($2 / 1024))
    over=$((kilobytes - without - picture))
    verdict=$([ "$over" -le $((64 * 1024)) ] && echo within || echo OVER)
    file=$(($(stat -c %s "$work/$1") / 1024))
    printf '%-30s %6d KB file %6.2f s %7d KB peak, %7d KB over the picture (%s 64 MiB)\n' \
        "$1" "$file" "$seconds" "$kilobytes" "$over" "$verdict"
}
while read -r name width height components options; do
    make_raw "$width" "$height" "$components" "$work/$name.raw"
    # shellcheck disable=SC2086  # the options are words
    opj_compress -i "$work/$name.raw" -o "$work/$name.j2k" \
        -F "$width,$height,$components,8,u" $options >/dev/null 2>&1
    rm "$work/$name.raw"
    report "$name.j2k" $((width * height * components))
done <<'LIST'
rgba_4096x4096_one_tile 4096 4096 4
rgb_3000x2000_one_tile 3000 2000 3
rgb_3000x2000_lossy 3000 2000 3 -r 20
rgb_2200x2200_lossy_whole 2200 2200 3 -r 40
rgb_1500x1000_whole 1500 1000 3
rgba_4096x4096_tiles_512 4096 4096 4 -t 512,512
rgb_2500x1700_tiles_1000 2500 1700 3 -t 1000,700
LIST

# Noise does not compress: its one tile's coded data leaves no room for a band beside it, and the
# picture is refused at once.
head -c $((4096 * 4096 * 4)) /dev/urandom >"$work/noise.raw"
opj_compress -i "$work/noise.raw" -o "$work/rgba_4096x4096_noise_refused.j2k" \
    -F 4096,4096,4,8,u >/dev/null 2>&1
rm "$work/noise.raw"
report rgba_4096x4096_noise_refused.j2k $((4096 * 4096 * 4))

# Uncompressed files of 6,000 by 4,000 pixels: the bitmap and the TGA are held at 24 bits, TIFF
# at 32.
make_raw 18000 4000 1 "$work/photo.raw"
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
width, height = 6000, 4000
pixels = open(f"{work}/photo.raw", "rb").read()
open(f"{work}/photo.ppm", "wb").write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
bgr = bytearray(pixels)
bgr[0::3], bgr[2::3] = pixels[2::3], pixels[0::3]
rows = [bytes(bgr[y * width * 3:(y + 1) * width * 3]) for y in range(height)]
bottom_up = b"".join(reversed(rows))
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(bottom_up), 2835, 2835, 0, 0)
open(f"{work}/photo.bmp", "wb").write(
    struct.pack("<2sIHHI", b"BM", 54 + len(bottom_up), 0, 0, 54) + info + bottom_up)
open(f"{work}/photo.tga", "wb").write(
    struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0) + bottom_up)
PY
rm "$work/photo.raw"
ppm2tiff -c none "$work/photo.ppm" "$work/photo_strips.tif"
tiffcp -t -w 512 -l 512 -c none "$work/photo_strips.tif" "$work/photo_tiles.tif"
rm "$work/photo.ppm"
report photo.bmp $((6000 * 4000 * 3))
report photo.tga $((6000 * 4000 * 3))
report photo_strips.tif $((6000 * 4000 * 4))
report photo_tiles.tif $((6000 * 4000 * 4))
