#!/usr/bin/env bash
# Peak memory of encrypt runs whose cover is a small hostile or malformed picture file, for the
# Linux tool and for the Windows tool under wine, each against its own run without a cover: the
# committed hostile fixtures, pictures whose headers promise too much, and files made here that
# declare large strips, tiles, coefficients or chunks. Every such cover is refused or read within
# the decoders' working set (64 MiB); a figure far above that is a reader that let its decoder
# allocate first. (A file refused on one system may load on the other: the Linux PNG reader
# leaves out a text chunk above 8 MiB and reads the picture, while WIC's decoder would take it.) Prints, for each file, the peak of each run over the run without a cover, the
# median of the rounds with their smallest and largest.
#   bench/hostile_cover_peak.sh LINUX_QMVCRYPT WINDOWS_QMVCRYPT_EXE [ROUNDS] [DIR]
# (rounds default to 3, the folder to /tmp; wine runs in a prefix of its own made there; needs
# python3 and cjpeg from libjpeg-turbo-progs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
linux=$(realpath "$1")
windows=$(realpath "$2")
rounds=${3:-3}
work=$(mktemp -d "${4:-/tmp}/qmv-bench-XXXXXX")
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$WINEPREFIX"
wineserver -p  # one server for every run, started once
wine wineboot --init >/dev/null 2>&1

cp "$root"/tests/cover/fixtures/hostile_* .
python3 - <<'PY'
import struct, subprocess, zlib

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

def png(width, height, colour_type, extra=b'', idat=None):
    header = struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, 0)
    if idat is None:
        channels = {2: 3, 6: 4}[colour_type]
        idat = zlib.compress(b''.join(b'\0' + b'\x80' * (channels * width) for _ in range(height)))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + extra + chunk(b'IDAT', idat) +
            chunk(b'IEND', b''))

def write(name, data):
    with open(name, 'wb') as out:
        out.write(data)

def cjpeg(width, height, *options):
    ppm = b'P6 %d %d 255\n' % (width, height) + bytes((x * 7 + y * 3) & 255
                                                      for y in range(height) for x in range(width)
                                                      for _ in range(3))
    return subprocess.run(['cjpeg', *options], input=ppm, check=True,
                          stdout=subprocess.PIPE).stdout

def frame_size(jpeg, marker, width, height):
    at = jpeg.index(b'\xff' + bytes((marker,)))
    return jpeg[:at + 5] + struct.pack('>HH', height, width) + jpeg[at + 9:]

# Headers that promise pictures beyond the limits.
write('huge_60000.png', png(60000, 60000, 2, idat=zlib.compress(b'\0' * 64)))
write('huge_65000.jpg', frame_size(cjpeg(16, 16), 0xC0, 65000, 65000))
# Within the limits of the picture, with next to no data: 16,384 by 16,384 with alpha.
write('large_no_data.png', png(16384, 16384, 6, idat=zlib.compress(b'\0' * 64)))
# Ancillary chunks: a colour profile that inflates to 256 MiB; texts that inflate to 256 MiB
# (zTXt, and iTXt compressed), and one of 100 MiB as it is; 100,000 small texts; an unknown
# chunk of 100 MiB.
zeros = zlib.compress(b'\0' * (256 << 20), 9)
write('big_profile.png', png(16, 16, 2, chunk(b'iCCP', b'p\0\0' + zeros)))
write('big_text.png', png(16, 16, 2, chunk(b'zTXt', b'k\0\0' + zeros)))
write('big_itext.png', png(16, 16, 2, chunk(b'iTXt', b'k\0\1\0\0\0' + zeros)))
write('big_plain_text.png', png(16, 16, 2, chunk(b'tEXt', b'k\0' + b'v' * (100 << 20))))
write('many_chunks.png', png(16, 16, 2, chunk(b'tEXt', b'k\0' + b'v' * 8) * 100000))
write('big_unknown_chunk.png', png(16, 16, 2, chunk(b'abCd', b'v' * (100 << 20))))
PY

head -c 1000 /dev/urandom >clip.avi
peak() {  # peak TOOL... : the peak resident KiB of one encrypt run with the given extra arguments
    /usr/bin/time -f "%M" -o time.txt "$@" >/dev/null 2>&1 || true
    tail -n 1 time.txt
}
median_over() {  # median_over BASE TOOL ARGS...: "median min max" KiB over BASE for the rounds
    local base=$1 values=()
    shift
    for _ in $(seq "$rounds"); do
        values+=($(($(peak "$@") - base)))
    done
    printf '%s\n' "${values[@]}" | sort -n |
        awk '{ v[NR] = $1 } END { printf "%d (%d-%d)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
run=(clip.avi /PASSWORD bench /LENGTH 1 /OUT out.qmv)
linux_base=$(peak "$linux" "${run[@]}")
windows_base=$(peak wine "$windows" "${run[@]}")
echo "peak without a cover: Linux $linux_base KiB, Windows under wine $windows_base KiB"
echo "KiB over that, median (min-max) of $rounds rounds:"
printf '%-32s %24s %24s\n' file Linux "Windows under wine"
for file in hostile_* huge_60000.png huge_65000.jpg large_no_data.png big_profile.png \
    big_text.png big_itext.png big_plain_text.png many_chunks.png big_unknown_chunk.png; do
    printf '%-32s %24s %24s\n' "$file ($(stat -c %s "$file") B)" \
        "$(median_over "$linux_base" "$linux" "${run[@]}" /COVER "$file")" \
        "$(median_over "$windows_base" wine "$windows" "${run[@]}" /COVER "$file")"
done
