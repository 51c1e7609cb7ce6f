#!/usr/bin/env bash
# Runs one command-line case: CASE.sh in a fresh scratch folder with the tools on the PATH and
# no controlling terminal, then compares its standard output byte for byte with CASE.sh.stdout
# and its exit status with CASE.sh.exit.
#   run_case.sh CASE.sh TOOL-FOLDER SOURCE-FOLDER
set -uo pipefail
case_script=$(realpath "$1")
tools=$(realpath "$2")
source_dir=$(realpath "$3")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qmv-cli-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

# setsid: a case never finds a terminal to ask on, even when the suite runs in one.
PATH="$tools:$PATH" QMV_SOURCE_DIR="$source_dir" setsid --wait bash "$case_script" \
    >"$scratch/.stdout" 2>"$scratch/.stderr" </dev/null
status=$?

failed=0
expected_status=$(cat "$case_script.exit")
if [ "$status" != "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"
    failed=1
fi
if ! cmp -s "$scratch/.stdout" "$case_script.stdout"; then
    echo "standard output differs from $case_script.stdout (- expected, + actual):"
    diff -u "$case_script.stdout" "$scratch/.stdout" | cat -A | tail -n +3
    failed=1
fi
if [ $failed -ne 0 ]; then
    echo "standard error:"
    cat "$scratch/.stderr"
fi
exit $failed
