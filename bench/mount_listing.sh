#!/usr/bin/env bash
# Listing figures of qmvmount, in the same run: "ls -l" of a mounted folder of many containers
# (all with the same stored name, so that every view but one is numbered) timed pair by pair
# against "ls -l" of the source folder itself. Mounting, which reads every header, is timed on its
# own before.
#   bench/mount_listing.sh [CONTAINERS] [ROUNDS] [DIR]   (defaults: 5000 containers, 9 rounds, /tmp)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/figures.sh"
containers=${1:-5000}
rounds=${2:-9}
source "$(dirname "${BASH_SOURCE[0]}")/mount_setup.sh" "${3:-/tmp}"

head -c 1000 /dev/urandom >"$work/film.mkv"
"$tree/qmvcrypt" "$work/film.mkv" /PASSWORD bench /LENGTH 1 /OUT "$work/one.qmv" >/dev/null
# The header is mostly zeros: sparse copies keep the folder small on disk.
for ((i = 0; i < containers; i++)); do
    cp --sparse=always "$work/one.qmv" "$work/source/$i.qmv"
done

start_us=${EPOCHREALTIME/./}
start_mount
mounting_us=$((${EPOCHREALTIME/./} - start_us))
shown=$(ls "$work/mnt" | wc -l)
[ "$shown" -eq "$containers" ] || { echo "the mount shows $shown views, not $containers" >&2; exit 1; }

ratios=()
source_times=()
mount_times=()
for ((i = 0; i < rounds; i++)); do
    source_us=$(microseconds ls -l "$work/source")
    mount_us=$(microseconds ls -l "$work/mnt")
    source_times+=("$source_us")
    mount_times+=("$mount_us")
    ratios+=("$(ratio "$mount_us" "$source_us")")
done
echo "$containers containers, $rounds rounds, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "mounting (every header read): $(awk -v v="$mounting_us" 'BEGIN { printf "%.3f", v / 1e6 }') s"
echo "ls -l of the source folder, s: $(printf '%s\n' "${source_times[@]}" | spread 1e6)"
echo "ls -l of the mounted folder, s: $(printf '%s\n' "${mount_times[@]}" | spread 1e6)"
echo "mount/source ratio: $(printf '%s\n' "${ratios[@]}" | spread) (target: at most 10)"

stop_mount
