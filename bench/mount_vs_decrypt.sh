#!/usr/bin/env bash
# Whole-view and random-read figures of qmvmount on a container already in the page cache, in the
# same run: reading the whole view through the mount (cat to /dev/null) timed pair by pair against
# a decrypt run of the same container to /dev/null, then single 4 KiB reads at random positions.
#   bench/mount_vs_decrypt.sh [SIZE_MIB] [ROUNDS] [DIR]   (defaults: 1024 MiB, 7 rounds, /tmp)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
size_mib=${1:-1024}
rounds=${2:-7}
work=$(mktemp -d "${3:-/tmp}/qmv-bench-XXXXXX")
mkdir "$work/source" "$work/mnt"
mount_pid=
cleanup() {
    if [ -n "$mount_pid" ]; then
        kill "$mount_pid" 2>/dev/null || true
        wait "$mount_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

ensure_packages
tree="$root/build-bench"
build_tree "$tree" -DCMAKE_BUILD_TYPE=Release -DQMV_BUILD_BENCH=ON -DQMV_BUILD_TESTS=OFF

head -c "$((size_mib * 1048576))" /dev/urandom >"$work/plain.bin"
"$tree/qmvcrypt" "$work/plain.bin" /PASSWORD bench /LENGTH 1 /OUT "$work/source/sealed.qmv" >/dev/null
rm "$work/plain.bin"
printf 'bench\n' >"$work/password"
cat "$work/source/sealed.qmv" >/dev/null  # into the page cache

"$tree/qmvmount" --password-file "$work/password" "$work/source" "$work/mnt" &
mount_pid=$!
until grep -q " $work/mnt " /proc/self/mounts; do
    kill -0 "$mount_pid" || { echo "qmvmount did not mount" >&2; exit 1; }
    sleep 0.05
done

microseconds() {  # microseconds COMMAND...: wall time of one run
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "$(((end - start) / 1000))"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ratios=()
for ((i = 0; i < rounds; i++)); do
    decrypt_us=$(microseconds "$tree/qmvcrypt" "$work/source/sealed.qmv" /DECRYPT /PASSWORD bench /OUT /dev/null)
    cat_us=$(microseconds cat "$work/mnt/plain.bin")
    ratios+=("$(awk -v a="$cat_us" -v b="$decrypt_us" 'BEGIN { printf "%.3f", a / b }')")
    printf 'round %d: decrypt to /dev/null %6.3f s  |  cat of the mounted view %6.3f s\n' "$i" \
        "$(awk -v v="$decrypt_us" 'BEGIN { print v / 1e6 }')" "$(awk -v v="$cat_us" 'BEGIN { print v / 1e6 }')"
done
echo "container: $size_mib MiB, $rounds rounds"
echo "median mount/decrypt ratio: $(printf '%s\n' "${ratios[@]}" | median)"
"$tree/bench/random_read_latency" "$work/mnt/plain.bin" 20000 4096

fusermount3 -u "$work/mnt"
wait "$mount_pid"
mount_pid=
