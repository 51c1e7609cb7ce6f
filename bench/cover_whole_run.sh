#!/usr/bin/env bash
# Whole-run figures of the cover step: encrypt runs of a small file with a 4,000 by 3,000 cover
# (PNG with alpha, which takes the Mitchell resampling; PNG without alpha; JPEG) against the same
# run without a cover, round by round. Per picture and tool: the cover step's wall and CPU
# (user + system) seconds as the run with the cover minus the run without it in the same round,
# and the run's peak memory, each as the median with the min and max of the rounds; and the whole
# run's wall time against decoding the same picture alone in the same round, with djpeg to
# /dev/null for the JPEG and with libpng's simplified API to memory for the PNGs
# (bench/png_decode_whole.c). Give several
# tools (an older build first) to time them side by side, one after the other in every round.
#   bench/cover_whole_run.sh [ROUNDS] [DIR] [QMVCRYPT...]   (defaults: 9 rounds, /tmp, the
#   Release tool built by scripts/run)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-9}
work=$(mktemp -d "${2:-/tmp}/qmv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
shift $(($# < 2 ? $# : 2))
tools=("$@")
if [ ${#tools[@]} -eq 0 ]; then
    "$root/scripts/run" /HELP >/dev/null  # builds the Release tool
    tools=("$root/build/qmvcrypt")
fi
source "$root/bench/figures.sh"

python3 "$root/bench/cover_pictures.py" "$work" cover_alpha.png:rgba:4000x3000 \
    cover.png:rgb:4000x3000 cover.ppm:ppm:4000x3000
cjpeg -quality 90 "$work/cover.ppm" >"$work/cover.jpg"
rm "$work/cover.ppm"
cc -O2 "$root/bench/png_decode_whole.c" -o "$work/png_decode_whole" $(pkg-config --cflags --libs libpng)
head -c 1000 /dev/urandom >"$work/clip.avi"
covers=(none cover_alpha.png cover.png cover.jpg)

one_run() {  # one_run TOOL COVER: "WALL_US CPU_US PEAK_KB" of one encrypt run
    local start end
    local args=("$1" "$work/clip.avi" /PASSWORD bench /LENGTH 1 /OUT "$work/out.qmv")
    [ "$2" = none ] || args+=(/COVER "$work/$2")
    start=${EPOCHREALTIME/./}
    /usr/bin/time -f "%U %S %M" -o "$work/time" "${args[@]}" >/dev/null 2>&1
    end=${EPOCHREALTIME/./}
    rm -f "$work/out.qmv"
    read -r user system peak <"$work/time"
    echo "$((end - start)) $(awk -v u="$user" -v s="$system" 'BEGIN { print int((u + s) * 1e6) }') $peak"
}

decode_alone() {  # decode_alone COVER: the wall microseconds of decoding the picture alone,
    # started through /usr/bin/time as the tool's runs are, so that both carry its cost
    case $1 in
        *.jpg) microseconds /usr/bin/time -o /dev/null djpeg -outfile /dev/null "$work/$1" ;;
        *.png) microseconds /usr/bin/time -o /dev/null "$work/png_decode_whole" "$work/$1" ;;
    esac
}

for ((round = 0; round < rounds; round++)); do
    declare -A alone=()
    for cover in "${covers[@]:1}"; do
        alone[$cover]=$(decode_alone "$cover")
    done
    for t in "${!tools[@]}"; do
        read -r base_wall base_cpu base_peak <<<"$(one_run "${tools[$t]}" none)"
        echo "$base_peak" >>"$work/peak.$t.none"
        for cover in "${covers[@]:1}"; do
            read -r wall cpu peak <<<"$(one_run "${tools[$t]}" "$cover")"
            awk -v a="$wall" -v b="$base_wall" 'BEGIN { printf "%.3f\n", (a - b) / 1e6 }' >>"$work/wall.$t.$cover"
            awk -v a="$cpu" -v b="$base_cpu" 'BEGIN { printf "%.3f\n", (a - b) / 1e6 }' >>"$work/cpu.$t.$cover"
            awk -v p="$peak" 'BEGIN { printf "%.1f\n", p / 1024 }' >>"$work/peak.$t.$cover"
            ratio "$wall" "${alone[$cover]}" >>"$work/alone.$t.$cover"
            echo >>"$work/alone.$t.$cover"
        done
    done
done

echo "$rounds rounds; cover files: $(cd "$work" && stat -c '%n %s bytes' "${covers[@]:1}" | paste -sd, -)"
for t in "${!tools[@]}"; do
    echo "tool ${tools[$t]}: run without a cover $(awk '{ printf "%.1f\n", $1 / 1024 }' "$work/peak.$t.none" | median) MB peak"
    for cover in "${covers[@]:1}"; do
        printf '  %-16s cover step wall s %s, cpu s %s; peak MB %s\n' "$cover" \
            "$(spread <"$work/wall.$t.$cover")" "$(spread <"$work/cpu.$t.$cover")" \
            "$(spread 1 1 <"$work/peak.$t.$cover")"
        printf '  %-16s whole run / decoding alone: %s\n' "$cover" "$(spread <"$work/alone.$t.$cover")"
    done
done
