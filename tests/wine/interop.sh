#!/usr/bin/env bash
# The Linux and the Windows builds make the same containers: for the same source, password,
# texts, length and cover, the two headers differ only in the file id, the creation date and the
# seal that covers them, and the payloads are the same bytes; each build opens the other's
# containers with the password, refuses them with a wrong one, and decrypts them byte for byte.
#   interop.sh LINUX-TOOLS WINDOWS-TOOLS SOURCE-FOLDER
# Each tools folder holds a qmvcrypt and a qmvinfo to run (for Windows, wrappers that start the
# .exe files under wine). Prints one line per failed check and exits non-zero when there was one.
set -uo pipefail
linux=$(realpath "$1")
windows=$(realpath "$2")
source_dir=$(realpath "$3")
export LANG=C.UTF-8

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qmv-interop-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# same_header_but_identity A B: the headers of two containers differ only in the file id
# (bytes 12 to 19), the creation date (12808 to 12811) and the seal (282972 to 282975); cmp -l
# counts bytes from 1.
same_header_but_identity() {
    local outside
    outside=$(cmp -l -n 282976 "$1" "$2" | awk '{ o = $1 - 1 }
        !((o >= 12 && o < 20) || (o >= 12808 && o < 12812) || o >= 282972) { print o }' | head -n 3)
    [ -z "$outside" ] || fail "$1 and $2 differ in header bytes outside the identity: $outside ..."
}

same_payload() {
    cmp -s <(tail -c +282977 "$1") <(tail -c +282977 "$2") || fail "$1 and $2 differ in their payloads"
}

# opens TOOLS CONTAINER: that build's qmvinfo finds the right password opening the container and
# a wrong one not.
opens() {
    local tools=$1 container=$2
    "$tools/qmvinfo" --password 'pass wörd' "$container" | grep -qx '  Password:     opens the container' ||
        fail "$(basename "$tools") qmvinfo: the password does not open $container"
    "$tools/qmvinfo" --password 'pass word' "$container" >report 2>/dev/null
    grep -qx '  Password:     does not open the container' report ||
        fail "$(basename "$tools") qmvinfo: a wrong password opens $container"
}

mkdir linux windows
head -c 700000 /dev/urandom >"clip ünï.avi"
texts=(/TITLE 'Café – 東京' /ALBUM 'Ålbum' /INTERPRETER 'Ïnterpret' /COMMENT 'a comment, "quoted"')
# One container per build and cover; the first has none.
covers=("" samples/cover.png tests/cover/fixtures/os2_24bit.bmp
    tests/cover/fixtures/masks_header56.bmp tests/cover/fixtures/right_to_left.tga
    tests/cover/fixtures/fifteen_bits.tga tests/cover/fixtures/tiff_orientation_6.tif
    tests/cover/fixtures/tiff_tiles_le.tif)
for i in "${!covers[@]}"; do
    cover=()
    [ -n "${covers[$i]}" ] && cover=(/COVER "$source_dir/${covers[$i]}")
    for build in linux windows; do
        tools=$linux
        [ $build = windows ] && tools=$windows
        (cd $build && "$tools/qmvcrypt" "../clip ünï.avi" /PASSWORD 'pass wörd' "${texts[@]}" \
            /LENGTH 5400 "${cover[@]}" /OUT $i.qmv >$i.out)
        status=$?
        [ $status = 0 ] || fail "$build qmvcrypt with cover '${covers[$i]}': exit $status"
    done
    cmp -s linux/$i.out windows/$i.out ||
        fail "console output with cover '${covers[$i]}' differs: $(cat -A linux/$i.out windows/$i.out)"
    same_header_but_identity linux/$i.qmv windows/$i.qmv
    same_payload linux/$i.qmv windows/$i.qmv
done

# The reports of both builds on both containers (bitmap covers) agree, but for the file id and
# the date.
for build in linux windows; do
    tools=$linux
    [ $build = windows ] && tools=$windows
    for made in linux windows; do
        "$tools/qmvinfo" $made/2.qmv | grep -v -e 'File id:' -e 'Created:' | sed "s|^$made/|X/|" \
            >"report-$build-$made"
    done
    opens "$tools" linux/0.qmv
    opens "$tools" windows/0.qmv
done
for report in report-*; do
    cmp -s report-linux-linux "$report" || fail "qmvinfo reports differ: $(diff report-linux-linux "$report")"
done
grep -qx '  Title:        Café – 東京' report-windows-linux || fail "the title was not read back"

# Each build decrypts the other's container, with OUT and under the stored name.
for pair in "linux windows" "windows linux"; do
    read -r tools_of made <<<"$pair"
    tools=$linux
    [ "$tools_of" = windows ] && tools=$windows
    mkdir "by-$tools_of"
    cp "$made/3.qmv" "by-$tools_of/film.qmv"
    "$tools/qmvcrypt" "by-$tools_of/film.qmv" /DECRYPT /PASSWORD 'pass wörd' >/dev/null ||
        fail "$tools_of qmvcrypt cannot decrypt a container of the $made build"
    cmp -s "clip ünï.avi" "by-$tools_of/clip ünï.avi" ||
        fail "$tools_of qmvcrypt: the $made container does not give the source back under its name"
    "$tools/qmvcrypt" "$made/0.qmv" /DECRYPT /PASSWORD 'pass wörd' /OUT "by-$tools_of/out.avi" \
        >/dev/null && cmp -s "clip ünï.avi" "by-$tools_of/out.avi" ||
        fail "$tools_of qmvcrypt: the $made container with OUT does not give the source back"
done

[ $failures = 0 ] && echo "the Linux and the Windows builds agree"
exit $((failures != 0))
