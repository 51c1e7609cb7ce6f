#!/usr/bin/env bash
# Start-up figures: the whole process of a decrypt run of a container with a 1 KiB payload,
# against the process that only shows the help text and against /bin/true (the machine's floor
# for starting a process), timed in turns in the same run. Prints the medians with the smallest
# and largest round, so that the machine's noise shows.
#   bench/small_run_startup.sh [ROUNDS] [DIR]   (defaults: 51 rounds, /tmp)
# QMV_BENCH_TOOL names another qmvcrypt to time (an earlier build, for before-and-after figures);
# by default the Release tool is built and timed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/bench/figures.sh"
rounds=${1:-51}
work=$(mktemp -d "${2:-/tmp}/qmv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ -z "${QMV_BENCH_TOOL:-}" ]; then
    "$root/scripts/run" /HELP >/dev/null  # builds the Release tool
fi
tool=${QMV_BENCH_TOOL:-$root/build/qmvcrypt}

head -c 1024 /dev/urandom >"$work/small.bin"
"$tool" "$work/small.bin" /PASSWORD bench /LENGTH 1 /OUT "$work/small.qmv" >/dev/null

decrypt=()
help=()
floor=()
for ((i = 0; i < rounds; i++)); do
    rm -f "$work/out"
    decrypt+=("$(microseconds "$tool" "$work/small.qmv" /DECRYPT /PASSWORD bench /OUT "$work/out")")
    help+=("$(microseconds "$tool" /HELP)")
    floor+=("$(microseconds /bin/true)")
done
echo "tool: $tool, rounds: $rounds"
echo "decrypt of a 1 KiB payload, ms: $(printf '%s\n' "${decrypt[@]}" | spread 1000 2)"
echo "/HELP alone, ms:                $(printf '%s\n' "${help[@]}" | spread 1000 2)"
echo "/bin/true, ms:                  $(printf '%s\n' "${floor[@]}" | spread 1000 2)"
