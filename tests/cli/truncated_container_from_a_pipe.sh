# A container cut inside its header, read from a pipe: the password check fails, and a line on
# standard error says why.
head -c 300000 /dev/urandom >film.avi
qmvcrypt film.avi /PASSWORD pw >/dev/null
head -c 100 film.qmv | qmvcrypt /dev/stdin /DECRYPT /PASSWORD pw /OUT cut.avi 2>stderr
echo "exit $?"
cat stderr
ls
