#!/usr/bin/env bash
# bench/media_probe_files.sh BUILD-DIR [MIB]: makes media files of about MIB MiB (default 1024)
# of each kind the probe treats in its own way (AVI, MKV, MP4, MPEG-TS, WebM without duration and
# cues as a live recorder writes it, MP3 of variable bit rate without a Xing header, Opus in Ogg)
# in /tmp with FFmpeg's tools, runs the probe's benchmark on them, times what the probe adds to a
# whole encrypt run against ffprobe's whole run on the same file, and removes the files again.
# QMV_PROBE_DIR names a folder to make the files in and keep them in, for another run.
set -euo pipefail
build=${1:?build directory with -DQMV_BUILD_BENCH=ON}
mib=${2:-1024}
if [ -n "${QMV_PROBE_DIR:-}" ]; then
    dir=$QMV_PROBE_DIR
    mkdir -p "$dir"
else
    dir=$(mktemp -d /tmp/qmv_probe_files.XXXXXX)
    trap 'rm -rf "$dir"' EXIT
fi
ff=(ffmpeg -hide_banner -loglevel error -y)

# One minute of each kind, then the same minute repeated by stream copy until the file is big.
video=(-f lavfi -i "testsrc=size=320x240:rate=25:duration=60" -f lavfi
    -i "sine=frequency=300:sample_rate=44100:duration=60")
minute() {  # minute KIND: makes minute.KIND unless it is there
    [ -f "$dir/minute.$1" ] && return
    case $1 in
    avi) "${ff[@]}" "${video[@]}" -c:v mpeg4 -b:v 16M -c:a pcm_s16le "$dir/minute.avi" ;;
    mkv | mp4) "${ff[@]}" "${video[@]}" -c:v mpeg4 -b:v 16M -c:a aac -b:a 128k "$dir/minute.$1" ;;
    ts) "${ff[@]}" "${video[@]}" -c:v mpeg4 -b:v 16M -c:a mp2 -b:a 128k "$dir/minute.ts" ;;
    webm) "${ff[@]}" "${video[@]}" -c:v libvpx -deadline realtime -cpu-used 8 -b:v 16M \
        -c:a libopus -b:a 128k "$dir/minute.webm" ;;
    mp3) "${ff[@]}" -f lavfi -i "anoisesrc=r=44100:d=60:a=0.3" -c:a libmp3lame -q:a 4 \
        -write_xing 0 "$dir/minute.mp3" ;;
    # An audiobook's voice: noise that comes and goes, so that the bit rate varies.
    ogg) "${ff[@]}" -f lavfi -i "anoisesrc=r=48000:d=60:a=0.3" \
        -af "volume='gt(sin(t),0)':eval=frame" -c:a libopus -b:a 128k -f ogg "$dir/minute.ogg" ;;
    esac
}
# The time from a file's earliest timestamp to the end of its last packet in seconds, as FFmpeg's
# own tools read it: every packet, so that the probe's answer is checked against a reading of the
# whole file. Kept beside the file (FILE.length), for a kept file's next run.
length_of() {
    [ -f "$1.length" ] && [ "$1.length" -nt "$1" ] && { cat "$1.length"; return; }
    ffprobe -v error -show_entries packet=pts_time,duration_time -of csv=p=0 "$1" |
        awk -F, '$1 != "N/A" && $1 != "" {
            if (!seen || $1 < first) first = $1
            seen = 1
            if ($1 + $2 > last) last = $1 + $2
        } END { printf "%.3f", last - first }' | tee "$1.length"
}

files=()
for kind in avi mkv mp4 ts mp3 webm ogg; do
    if [ ! -f "$dir/big.$kind" ]; then
        minute "$kind"
        size=$(stat -c %s "$dir/minute.$kind")
        loops=$(((mib * 1048576 + size - 1) / size))
        # The MP3 keeps no Xing header; the WebM goes through a pipe, as a live recorder writes
        # it: no duration and no cues.
        case $kind in
        mp3) "${ff[@]}" -stream_loop $((loops - 1)) -i "$dir/minute.mp3" -c copy -write_xing 0 \
            "$dir/big.mp3" ;;
        webm) "${ff[@]}" -stream_loop $((loops - 1)) -i "$dir/minute.webm" -map 0 -c copy \
            -f webm - >"$dir/big.webm" ;;
        *) "${ff[@]}" -stream_loop $((loops - 1)) -i "$dir/minute.$kind" -map 0 -c copy \
            "$dir/big.$kind" ;;
        esac
    fi
    files+=("$dir/big.$kind=$(length_of "$dir/big.$kind")")
done
# Two hours of MP3 of variable bit rate without a Xing header and of Opus in Ogg (an audiobook),
# whatever MIB says: the MP3's packets are counted from the start, the Ogg's end is read.
for kind in mp3 ogg; do
    if [ ! -f "$dir/two_hours.$kind" ]; then
        minute "$kind"
        extra=()
        [ "$kind" = mp3 ] && extra=(-write_xing 0)
        "${ff[@]}" -stream_loop 119 -i "$dir/minute.$kind" -c copy "${extra[@]}" \
            "$dir/two_hours.$kind"
    fi
    files+=("$dir/two_hours.$kind=$(length_of "$dir/two_hours.$kind")")
done
rm -f "$dir"/minute.*
ls -l "$dir"

QMV_PROBE_BENCH_FILES=$(IFS=:; echo "${files[*]}") \
    "$build/bench/media_probe_bench" --benchmark_filter='BM_Measure' --benchmark_min_time=1

# What the probe adds to a whole encrypt run, FFmpeg's loading included, against ffprobe's whole
# run on the same file (which opens the same libraries and builds the same index): each file
# encrypted with the probe and with "LENGTH" given, and ffprobe asked for the duration, in turns.
# Per round the probe's cost is the difference of the two encrypt runs, in wall time and in
# processor time (user and system; the encryption of a large file makes the wall time's difference
# noisy on a busy machine); printed are the medians of the rounds and their smallest and largest,
# and the ratio of the probe's cost to ffprobe's. The container goes to /dev/null, so that writing
# it adds no noise.
source "$(dirname "${BASH_SOURCE[0]}")/figures.sh"
# timed COMMAND...: "WALL CPU" of one run of COMMAND in microseconds, its output thrown away.
timed() {
    local TIMEFORMAT='%3R %3U %3S'
    { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%d %d\n", $1 * 1e6, ($2 + $3) * 1e6 }'
}
rounds=${QMV_PROBE_ROUNDS:-5}
echo "whole runs, $rounds rounds (ms): the probe's cost (probe minus /LENGTH), ffprobe's run," \
    "and their ratio:"
for entry in "${files[@]}"; do
    file=${entry%=*}
    rows=""  # per round: wall cost, ffprobe's wall, processor cost, ffprobe's processor time
    for ((i = 0; i < rounds; i++)); do
        read -r probed_wall probed_cpu < <(timed "$build/qmvcrypt" "$file" /PASSWORD bench \
            /OUT /dev/null)
        read -r given_wall given_cpu < <(timed "$build/qmvcrypt" "$file" /PASSWORD bench \
            /LENGTH 1 /OUT /dev/null)
        read -r ffprobe_wall ffprobe_cpu < <(timed ffprobe -v error -show_entries \
            format=duration "$file")
        rows+="$((probed_wall - given_wall)) $ffprobe_wall"
        rows+=" $((probed_cpu - given_cpu)) $ffprobe_cpu"$'\n'
    done
    for column in 1 3; do
        clock=$([ "$column" = 1 ] && echo wall || echo processor)
        echo "$(basename "$file") ($clock):" \
            "probe $(awk -v c="$column" 'NF { print $c }' <<<"$rows" | spread 1000 1)," \
            "ffprobe $(awk -v c="$column" 'NF { print $(c + 1) }' <<<"$rows" | spread 1000 1)," \
            "ratio $(awk -v c="$column" 'NF { print ($(c + 1) > 0) ? $c / $(c + 1) : 0 }' \
                <<<"$rows" | spread 1 3)"
    done
done
