#!/usr/bin/env bash
# run_under_wine.sh PREFIX WINE PROGRAM.exe ARGS...: runs a program of the Windows tree with the
# wine program WINE, headless, in the wine prefix PREFIX (made at the first run, one run at a
# time), without wine's debugging chatter, and with the exit status of the program.
set -euo pipefail
export WINEPREFIX=$1
wine=$2
shift 2
export WINEDEBUG=-all
# No .NET or HTML engine: a new prefix is made in seconds, and without asking for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads the arguments of a Windows program in the locale's character set.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# No window can open here.
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
    ) 9>"$WINEPREFIX.lock"
fi
case " $* " in
    *" --gtest_filter="*) ;;
    *) exec "$wine" "$@" ;;
esac
# A test program. Wine's media services (GStreamer behind Media Foundation) now and then crash a
# process while it exits, after all its work is done: a program that reported every test passed
# and then died of a signal is run once more, and this is said on standard error. Any other
# outcome stands as it is.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
"$wine" "$@" >"$output" 2>&1 || status=$?
cat "$output"
if [ "$status" -ge 128 ] && grep -q '^\[  PASSED  \]' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
    echo "run_under_wine.sh: the program passed, then died of signal $((status - 128)) while exiting; running it once more" >&2
    status=0
    "$wine" "$@" || status=$?
fi
exit "$status"
