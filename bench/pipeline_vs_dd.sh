#!/usr/bin/env bash
# Whole-file figures: encrypting and decrypting a file already in the page cache, timed pair by
# pair against dd copying the same file in chunks of the same size, and against a plain C loop on
# two threads (bench/xor_copy_two_threads.c: one reads ahead, the other XORs and writes), in the
# same run. Prints the median ratios with the smallest and largest round, so that the machine's
# noise shows.
#   bench/pipeline_vs_dd.sh [SIZE_MIB] [ROUNDS] [DIR]   (defaults: 1024 MiB, 7 rounds, /dev/shm)
# The files belong in memory (tmpfs, /dev/shm on most systems; /tmp where there is none), so that
# no disk takes part. QMV_BENCH_TOOL names another qmvcrypt to time (an earlier build, for
# before-and-after figures); by default the Release tool is built and timed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
size_mib=${1:-1024}
rounds=${2:-7}
default_dir=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && default_dir=/dev/shm
work=$(mktemp -d "${3:-$default_dir}/qmv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ -z "${QMV_BENCH_TOOL:-}" ]; then
    "$root/scripts/run" /HELP >/dev/null  # builds the Release tool
fi
tool=${QMV_BENCH_TOOL:-$root/build/qmvcrypt}

cc -O3 -pthread "$root/bench/xor_copy_two_threads.c" -o "$work/xor_copy"
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/plain.bin"
"$tool" "$work/plain.bin" /PASSWORD bench /LENGTH 1 /OUT "$work/sealed.qmv" >/dev/null
cat "$work/plain.bin" "$work/sealed.qmv" >/dev/null  # into the page cache

# measure COMMAND...: "WALL_US CPU_TICKS" of one run: the wall time, and the processor time
# (user and system, in clock ticks) of the command, which on a busy machine suffers less from
# the other processes than the wall time does.
measure() {
    local start end ticks
    start=$(date +%s%N)
    ticks=$("$@" >/dev/null 2>&1; awk '{ print $16 + $17 }' "/proc/$BASHPID/stat")
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) $ticks"
}

source "$root/bench/figures.sh"

encrypt_ratios=()
decrypt_ratios=()
encrypt_cpu_ratios=()
decrypt_cpu_ratios=()
encrypt_loop_ratios=()
decrypt_loop_ratios=()
for ((i = 0; i < rounds; i++)); do
    rm -f "$work/out"
    read -r dd_us dd_ticks < <(measure dd if="$work/plain.bin" of="$work/out" bs=262140)
    rm -f "$work/out"
    read -r enc_us enc_ticks < <(measure "$tool" "$work/plain.bin" /PASSWORD bench /LENGTH 1 /OUT "$work/out")
    rm -f "$work/out"
    read -r dd2_us dd2_ticks < <(measure dd if="$work/sealed.qmv" of="$work/out" bs=262140)
    rm -f "$work/out"
    read -r dec_us dec_ticks < <(measure "$tool" "$work/sealed.qmv" /DECRYPT /PASSWORD bench /OUT "$work/out")
    rm -f "$work/out"
    read -r loop_us _ < <(measure "$work/xor_copy" "$work/plain.bin" "$work/out")
    rm -f "$work/out"
    read -r loop2_us _ < <(measure "$work/xor_copy" "$work/sealed.qmv" "$work/out")
    encrypt_ratios+=("$(ratio "$enc_us" "$dd_us")")
    decrypt_ratios+=("$(ratio "$dec_us" "$dd2_us")")
    encrypt_cpu_ratios+=("$(ratio "$enc_ticks" "$dd_ticks")")
    decrypt_cpu_ratios+=("$(ratio "$dec_ticks" "$dd2_ticks")")
    encrypt_loop_ratios+=("$(ratio "$enc_us" "$loop_us")")
    decrypt_loop_ratios+=("$(ratio "$dec_us" "$loop2_us")")
    printf 'round %d: dd %s s  encrypt %s s  loop %s s  |  dd %s s  decrypt %s s  loop %s s\n' "$i" \
        "$(seconds "$dd_us")" "$(seconds "$enc_us")" "$(seconds "$loop_us")" \
        "$(seconds "$dd2_us")" "$(seconds "$dec_us")" "$(seconds "$loop2_us")"
done
echo "tool: $tool; file: $size_mib MiB on $(stat -f -c %T "$work"), $rounds rounds"
echo "encrypt/dd ratio: $(printf '%s\n' "${encrypt_ratios[@]}" | spread)"
echo "decrypt/dd ratio: $(printf '%s\n' "${decrypt_ratios[@]}" | spread)"
echo "encrypt/two-thread loop ratio: $(printf '%s\n' "${encrypt_loop_ratios[@]}" | spread)"
echo "decrypt/two-thread loop ratio: $(printf '%s\n' "${decrypt_loop_ratios[@]}" | spread)"
echo "encrypt/dd processor-time ratio: $(printf '%s\n' "${encrypt_cpu_ratios[@]}" | spread)"
echo "decrypt/dd processor-time ratio: $(printf '%s\n' "${decrypt_cpu_ratios[@]}" | spread)"
