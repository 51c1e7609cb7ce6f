# Lines on standard error that point at the fix, beside the console lines and exit codes, which
# stay as they are. Each run's standard error comes after its standard output here.
run() {
    "$@" 2>stderr
    echo "exit $?"
    cat stderr
}
head -c 300000 /dev/urandom >film.avi
mkdir folder
qmvcrypt film.avi /PASSWORD pw >/dev/null

# An option word that names no keyword is read as the source; when the run fails, it is named.
run qmvcrypt /BOGUS
run qmvcrypt film.avi /PASWORD secret
run qmvcrypt -password pw --OUT film.qmv film.avi /DECRYPT
# A file of that name exists, so it was meant as one: no hint.
touch ./-x
run qmvcrypt -x /DECRYPT /PASSWORD pw
# The run succeeds: no hint.
run qmvcrypt film.avi /PASSWORD pw /OUT copy.qmv /X /X film.avi

# A source that is a folder.
run qmvcrypt folder /PASSWORD pw

# A container cut inside its header (from a pipe: truncated_container_from_a_pipe.sh), cut
# inside its seal, so that the stored seal can never match by chance.
head -c 282973 film.qmv >cut.qmv
run qmvcrypt cut.qmv /DECRYPT /PASSWORD pw
run qmvinfo cut.qmv
ls
