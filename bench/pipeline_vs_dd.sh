#!/usr/bin/env bash
# Whole-file figures: encrypting and decrypting a file already in the page cache, timed pair by
# pair against dd copying the same file in chunks of the same size, in the same run.
#   bench/pipeline_vs_dd.sh [SIZE_MIB] [ROUNDS] [DIR]   (defaults: 1024 MiB, 7 rounds, /tmp)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
size_mib=${1:-1024}
rounds=${2:-7}
work=$(mktemp -d "${3:-/tmp}/qmv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$root/scripts/run" /HELP >/dev/null  # builds the Release tool
tool="$root/build/qmvcrypt"

head -c "$((size_mib * 1048576))" /dev/urandom >"$work/plain.bin"
"$tool" "$work/plain.bin" /PASSWORD bench /LENGTH 1 /OUT "$work/sealed.qmv" >/dev/null
cat "$work/plain.bin" "$work/sealed.qmv" >/dev/null  # into the page cache

seconds() {  # seconds COMMAND...: wall time of one run
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "$(((end - start) / 1000))"
}

source "$root/bench/figures.sh"

encrypt_ratios=()
decrypt_ratios=()
for ((i = 0; i < rounds; i++)); do
    rm -f "$work/out"
    dd_us=$(seconds dd if="$work/plain.bin" of="$work/out" bs=262140)
    rm -f "$work/out"
    enc_us=$(seconds "$tool" "$work/plain.bin" /PASSWORD bench /LENGTH 1 /OUT "$work/out")
    rm -f "$work/out"
    dd2_us=$(seconds dd if="$work/sealed.qmv" of="$work/out" bs=262140)
    rm -f "$work/out"
    dec_us=$(seconds "$tool" "$work/sealed.qmv" /DECRYPT /PASSWORD bench /OUT "$work/out")
    encrypt_ratios+=("$(ratio "$enc_us" "$dd_us")")
    decrypt_ratios+=("$(ratio "$dec_us" "$dd2_us")")
    printf 'round %d: dd %6.3f s  encrypt %6.3f s  |  dd %6.3f s  decrypt %6.3f s\n' "$i" \
        "$(awk -v v="$dd_us" 'BEGIN { print v / 1e6 }')" "$(awk -v v="$enc_us" 'BEGIN { print v / 1e6 }')" \
        "$(awk -v v="$dd2_us" 'BEGIN { print v / 1e6 }')" "$(awk -v v="$dec_us" 'BEGIN { print v / 1e6 }')"
done
echo "file: $size_mib MiB, $rounds rounds"
echo "median encrypt/dd ratio: $(printf '%s\n' "${encrypt_ratios[@]}" | median)"
echo "median decrypt/dd ratio: $(printf '%s\n' "${decrypt_ratios[@]}" | median)"
