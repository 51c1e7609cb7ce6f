# Every file in tests/malformed_containers must be refused: a decrypt run writes no output and
# ends with the exit code of the header's status, and qmvinfo reports the file and ends with 1.
for file in "$QMV_SOURCE_DIR"/tests/malformed_containers/*; do
    name=$(basename "$file")
    cp "$file" "$name"
    qmvcrypt "$name" /DECRYPT /PASSWORD pw /OUT out.avi
    echo "$name: qmvcrypt exit $?"
    [ -e out.avi ] && echo "$name: out.avi was written"
    qmvinfo --password pw "$name" 2>&1 >/dev/null
    echo "$name: qmvinfo exit $?"
done
