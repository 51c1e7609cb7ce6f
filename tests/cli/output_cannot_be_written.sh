# What a tool prints on standard output cannot be written (a full device, a closed output): the
# help texts and qmvinfo's reports fail with a line on standard error; a qmvcrypt run keeps the
# exit code of its outcome and says so on standard error too.
head -c 1000 /dev/urandom >film.avi
qmvcrypt film.avi /PASSWORD pw >/dev/null
while read -r redirect command; do
    eval "$command $redirect" 2>stderr
    echo "$command $redirect: exit $?"
    cat stderr
done <<'CASES'
>/dev/full qmvcrypt
>&- qmvcrypt /HELP
>/dev/full qmvinfo film.qmv
>/dev/full qmvinfo --json film.qmv film.avi
>&- qmvinfo --json film.qmv
>/dev/full qmvinfo --help
>/dev/full qmvinfo --version
>/dev/full qmvmount --help
>&- qmvmount --help
>/dev/full qmvcrypt film.avi /PASSWORD pw /OUT again.qmv
CASES
# A closed standard output: the report fails, and the cover file is still written whole.
qmvcrypt film.avi /PASSWORD pw /COVER "$QMV_SOURCE_DIR/samples/cover.png" /OUT covered.qmv >/dev/null
qmvinfo --cover cover.png covered.qmv >&- 2>stderr
echo "qmvinfo --cover cover.png covered.qmv >&-: exit $?"
cat stderr
qmvinfo --cover whole.png covered.qmv >/dev/null && cmp cover.png whole.png && echo "cover.png is whole"
qmvcrypt again.qmv /DECRYPT /PASSWORD pw /OUT back.avi >/dev/null && cmp film.avi back.avi &&
    echo "again.qmv holds film.avi"
