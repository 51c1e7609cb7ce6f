# The source and the password are checked before anything is written: a missing source or a
# folder ends with exit code 2 (an unknown option word is taken as the source), an encrypt run
# without a password, or with spaces only, with 1325.
printf 'media bytes' >clip.avi
mkdir folder
run() {
    qmvcrypt "$@"
    echo "exit $?"
}
run missing.avi /PASSWORD pw
run folder /PASSWORD pw
run /X /DECRYPT
run clip.avi
run clip.avi /PASSWORD '   '
ls
