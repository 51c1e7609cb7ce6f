#!/usr/bin/env bash
# The Windows build under wine against the Linux build: encrypting and decrypting a file already
# in the page cache, timed pair by pair in the same run, with wine's own start (qmvcrypt.exe
# /HELP) beside them; then the keystream's speed under wine (bench/keystream_speed.cpp). Prints
# the median ratios (wine / Linux) with the smallest and largest round, so that the machine's
# noise shows.
#   bench/windows_vs_linux.sh [SIZE_MIB] [ROUNDS] [DIR]   (defaults: 1024 MiB, 7 rounds, /dev/shm)
# QMV_BENCH_TOOL names the Linux qmvcrypt (default: the Release tool, built by scripts/run); the
# Windows Release tools are cross-built in build-windows-bench/. Wine runs in a prefix of its own
# in the work folder, made on the way.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/figures.sh"
size_mib=${1:-1024}
rounds=${2:-7}
default_dir=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && default_dir=/dev/shm
work=$(mktemp -d "${3:-$default_dir}/qmv-bench-XXXXXX")
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT

if [ -z "${QMV_BENCH_TOOL:-}" ]; then
    "$root/scripts/run" /HELP >/dev/null  # builds the Release tool
fi
linux=${QMV_BENCH_TOOL:-$root/build/qmvcrypt}
(
    source "$root/scripts/lib.sh"
    build_tree "$root/build-windows-bench" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DQMV_BUILD_TESTS=OFF -DQMV_BUILD_BENCH=ON
)
windows=$root/build-windows-bench/qmvcrypt.exe

# Relative paths from here: wine finds the files on its drive for / wherever the folder is.
cd "$work"
mkdir -p "$WINEPREFIX"
wineserver -p  # one server for every run, started once
wine wineboot --init >/dev/null 2>&1  # makes the prefix
head -c "$((size_mib * 1048576))" /dev/urandom >plain.bin
"$linux" plain.bin /PASSWORD bench /LENGTH 1 /OUT sealed.qmv >/dev/null
cat plain.bin sealed.qmv >/dev/null  # into the page cache

encrypt=()
decrypt=()
start=()
for ((i = 0; i < rounds; i++)); do
    rm -f out
    linux_enc=$(microseconds "$linux" plain.bin /PASSWORD bench /LENGTH 1 /OUT out)
    rm -f out
    wine_enc=$(microseconds wine "$windows" plain.bin /PASSWORD bench /LENGTH 1 /OUT out)
    rm -f out
    linux_dec=$(microseconds "$linux" sealed.qmv /DECRYPT /PASSWORD bench /OUT out)
    rm -f out
    wine_dec=$(microseconds wine "$windows" sealed.qmv /DECRYPT /PASSWORD bench /OUT out)
    cmp -s plain.bin out || { echo "round $i: the Windows build did not give the file back" >&2; exit 1; }
    wine_help=$(microseconds wine "$windows" /HELP)
    encrypt+=("$(ratio "$wine_enc" "$linux_enc")")
    decrypt+=("$(ratio "$wine_dec" "$linux_dec")")
    start+=("$wine_help")
    printf 'round %d: encrypt Linux %s s, wine %s s  |  decrypt Linux %s s, wine %s s  |  wine /HELP %s s\n' \
        "$i" "$(seconds "$linux_enc")" "$(seconds "$wine_enc")" "$(seconds "$linux_dec")" \
        "$(seconds "$wine_dec")" "$(seconds "$wine_help")"
done
echo "Linux: $linux; Windows: $windows; file: $size_mib MiB on $(stat -f -c %T "$work"), $rounds rounds"
echo "encrypt wine/Linux ratio: $(printf '%s\n' "${encrypt[@]}" | spread)"
echo "decrypt wine/Linux ratio: $(printf '%s\n' "${decrypt[@]}" | spread)"
echo "wine start and /HELP, seconds: $(printf '%s\n' "${start[@]}" | spread 1000000)"
wine "$root/build-windows-bench/bench/keystream_speed.exe" "$rounds" | tail -n 1
