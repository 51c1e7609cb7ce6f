# qmvinfo checks a password from a file or standard input like one given with --password; the
# last password option wins.
printf 'media bytes' >clip.avi
qmvcrypt clip.avi /PASSWORD 'open sesame' /LENGTH 1 >/dev/null
printf 'open sesame\r\n' >right
printf 'wrong\n' >wrong
for options in "--password-file right" "--password-file=right" "--password-file wrong" \
    "--password x --password-file right" "--password-file right --password x" \
    "--password-file missing" "--password-file"; do
    # shellcheck disable=SC2086
    qmvinfo $options clip.qmv >out 2>&1
    echo "$options: exit $?"
    grep -E 'Password:|qmvinfo:' out
done
printf 'open sesame' | qmvinfo --password-file - clip.qmv | grep Password:
