# A password file that cannot be read stops the run with one line before anything is written;
# an empty first line is an empty password. The last password option on the line wins.
printf 'media bytes' >clip.avi
: >empty
mkdir folder
run() {
    qmvcrypt "$@"
    echo "exit $?"
}
run clip.avi /PASSWORDFILE missing
run clip.avi /PASSWORDFILE folder
run clip.avi /PASSWORDFILE empty
run clip.avi /PASSWORDFILE -
run clip.avi /PASSWORD pw /PASSWORDFILE missing
run clip.avi /DECRYPT /PASSWORDFILE missing
ls
run clip.avi /PASSWORDFILE missing /PASSWORD pw /LENGTH 1
