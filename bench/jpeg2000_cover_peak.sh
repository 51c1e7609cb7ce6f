#!/usr/bin/env bash
# Peak memory and wall time of encrypt runs with a large raw JPEG 2000 cover, against the same run
# without a cover. A cover run should stay within the picture's own bytes plus the decoders'
# working set (64 MiB) over the run without a cover, and end within seconds. The file is read as
# OpenJPEG asks for its pieces, not held whole, and the picture goes into the scaling band by
# band, never held whole either. A picture of one tile decodes in one go when its 32-bit samples
# and coded data fit the working set, and otherwise in bands with one codec, which keeps the
# tile's coded data and state for each of its code-blocks: for a large, poorly compressed picture
# of one tile that takes most of the working set.
#   bench/jpeg2000_cover_peak.sh [DIR]   (default /tmp; needs opj_compress from libopenjp2-tools)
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
while read -r name width height components options; do
    make_raw "$width" "$height" "$components" "$work/$name.raw"
    # shellcheck disable=SC2086  # the options are words
    opj_compress -i "$work/$name.raw" -o "$work/$name.j2k" \
        -F "$width,$height,$components,8,u" $options >/dev/null 2>&1
    rm "$work/$name.raw"
    read -r seconds kilobytes <<<"$(peak "${run[@]}" /COVER "$work/$name.j2k")"
    picture=$((width * height * components / 1024))
    over=$((kilobytes - without - picture))
    verdict=$([ "$over" -le $((64 * 1024)) ] && echo within || echo OVER)
    file=$(($(stat -c %s "$work/$name.j2k") / 1024))
    printf '%-26s %6d KB file %6.2f s %7d KB peak, %7d KB over the picture (%s 64 MiB)\n' \
        "$name" "$file" "$seconds" "$kilobytes" "$over" "$verdict"
done <<'LIST'
rgba_4096x4096_one_tile 4096 4096 4
rgb_3000x2000_one_tile 3000 2000 3
rgb_3000x2000_lossy 3000 2000 3 -r 20
rgb_2200x2200_lossy_whole 2200 2200 3 -r 40
rgb_1500x1000_whole 1500 1000 3
rgba_4096x4096_tiles_512 4096 4096 4 -t 512,512
rgb_2500x1700_tiles_1000 2500 1700 3 -t 1000,700
LIST
