#!/usr/bin/env bash
# Checks a manual page's OPTIONS section against the options a tool's code accepts, both ways:
# every option of the code has an entry in the page, and the page describes no other option.
#   page_options_test.sh PAGE.scd keywords SOURCE...   the "KEYWORD" rows of an option table
#                                                      ({"DECRYPT", OptionKind::...}), as /KEYWORD
#   page_options_test.sh PAGE.scd long SOURCE...       the "--name" literals of the sources
set -euo pipefail
page=$1 style=$2
shift 2

case $style in
    keywords) code=$(grep -ohE '\{"[A-Z]+", *OptionKind::' "$@" | sed -E 's/^\{"([A-Z]+)".*/\/\1/') ;;
    long) code=$(grep -ohE '"--[a-z][a-z-]*' "$@" | sed 's/^"//') ;;
    *)
        echo "unknown style $style" >&2
        exit 2
        ;;
esac
code=$(echo "$code" | sort -u)
# An entry is a line that begins with the option in bold: "*/OUT* _path_", "*--json*".
documented=$(sed -n '/^# OPTIONS/,/^# /p' "$page" | grep -oE '^\*(/[A-Z]+|--[a-z][a-z-]*)' |
    sed 's/^\*//' | sort -u)

if [ -z "$code" ]; then
    echo "no option found in $*: has the code's option table changed its form?" >&2
    exit 1
fi
status=0
for option in $(comm -23 <(echo "$code") <(echo "$documented")); do
    echo "$(basename "$page"): the tool accepts $option, but OPTIONS has no entry for it" >&2
    status=1
done
for option in $(comm -13 <(echo "$code") <(echo "$documented")); do
    echo "$(basename "$page"): OPTIONS describes $option, which the tool does not accept" >&2
    status=1
done
[ $status -eq 0 ] && echo "$(basename "$page"): all $(echo "$code" | wc -l) options documented:" $code
exit $status
