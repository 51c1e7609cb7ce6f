#!/usr/bin/env bash
# Whole-view and random-read figures of qmvmount on a container already in the page cache, in the
# same run: reading the whole view through the mount (cat to /dev/null) timed pair by pair against
# a decrypt run of the same container to standard output (/OUT -, thrown away), then single
# 4 KiB reads at random positions.
#   bench/mount_vs_decrypt.sh [SIZE_MIB] [ROUNDS] [DIR]   (defaults: 1024 MiB, 7 rounds, /tmp)
set -euo pipefail
size_mib=${1:-1024}
rounds=${2:-7}
source "$(dirname "${BASH_SOURCE[0]}")/mount_setup.sh" "${3:-/tmp}"

head -c "$((size_mib * 1048576))" /dev/urandom >"$work/plain.bin"
"$tree/qmvcrypt" "$work/plain.bin" /PASSWORD bench /LENGTH 1 /OUT "$work/source/sealed.qmv" >/dev/null
rm "$work/plain.bin"
cat "$work/source/sealed.qmv" >/dev/null  # into the page cache

start_mount

# measure COMMAND...: "WALL_US CPU_TICKS" of one run. The processor time (user and system, in
# clock ticks) is the command's own, plus qmvmount's during it: on a busy machine the wall time
# of the mount, which needs two processes in turn, suffers more than that of one process.
measure() {
    local start end mount_before mount_after own
    mount_before=$(awk '{ print $14 + $15 }' "/proc/$mount_pid/stat")
    start=$(date +%s%N)
    own=$("$@" >/dev/null 2>&1; awk '{ print $16 + $17 }' "/proc/$BASHPID/stat")
    end=$(date +%s%N)
    mount_after=$(awk '{ print $14 + $15 }' "/proc/$mount_pid/stat")
    echo "$(((end - start) / 1000)) $((own + mount_after - mount_before))"
}
source "$(dirname "${BASH_SOURCE[0]}")/figures.sh"

wall_ratios=()
cpu_ratios=()
for ((i = 0; i < rounds; i++)); do
    read -r decrypt_us decrypt_ticks < <(measure "$tree/qmvcrypt" "$work/source/sealed.qmv" /DECRYPT /PASSWORD bench /OUT -)
    read -r cat_us cat_ticks < <(measure cat "$work/mnt/plain.bin")
    wall_ratios+=("$(ratio "$cat_us" "$decrypt_us")")
    cpu_ratios+=("$(ratio "$cat_ticks" "$decrypt_ticks")")
    printf 'round %d: decrypt to /dev/null %6.3f s (cpu %5.2f s)  |  cat of the mounted view %6.3f s (cpu %5.2f s)\n' "$i" \
        "$(awk -v v="$decrypt_us" 'BEGIN { print v / 1e6 }')" "$(awk -v v="$decrypt_ticks" 'BEGIN { print v / 100 }')" \
        "$(awk -v v="$cat_us" 'BEGIN { print v / 1e6 }')" "$(awk -v v="$cat_ticks" 'BEGIN { print v / 100 }')"
done
echo "container: $size_mib MiB, $rounds rounds, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median mount/decrypt wall-time ratio: $(printf '%s\n' "${wall_ratios[@]}" | spread)"
echo "median mount/decrypt processor-time ratio: $(printf '%s\n' "${cpu_ratios[@]}" | spread)"
"$tree/bench/random_read_latency" "$work/mnt/plain.bin" 20000 4096

stop_mount
