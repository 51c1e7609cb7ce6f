# A password file's first line is the password, whatever its line end; "-" reads it from
# standard input. The same text opens the same container whichever way it was given, and gives
# the same payload bytes.
printf 'media bytes' >clip.avi
printf 'open sesame\n' >lf
printf 'open sesame\r\nsecond line\n' >crlf
printf 'open sesame' >bare
qmvcrypt clip.avi /PASSWORDFILE crlf /LENGTH 1 /OUT from-file.qmv >/dev/null
qmvcrypt clip.avi /PASSWORD 'open sesame' /LENGTH 1 /OUT from-line.qmv >/dev/null
cmp -s <(tail -c +282977 from-file.qmv) <(tail -c +282977 from-line.qmv) && echo "same payload"
for container in from-file.qmv from-line.qmv; do
    for file in lf crlf bare; do
        qmvcrypt $container /DECRYPT /PASSWORDFILE $file /OUT out.avi >/dev/null
        echo "$container, $file: exit $?, $(cmp clip.avi out.avi 2>&1 && echo same bytes)"
        rm -f out.avi
    done
    printf 'open sesame\n' | qmvcrypt $container /DECRYPT /PASSWORDFILE - /OUT out.avi >/dev/null
    echo "$container, standard input: exit $?, $(cmp clip.avi out.avi 2>&1 && echo same bytes)"
    rm -f out.avi
done
# The whole exchange of one run, the password read from a pipe.
printf 'open sesame' | qmvcrypt from-file.qmv /DECRYPT /OUT out.avi /PASSWORDFILE -
