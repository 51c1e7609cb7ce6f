#!/usr/bin/env bash
# Installs the built tree as a user would and runs the installed tools on the sample:
#   installed_tools_test.sh install BUILD_DIR SAMPLE VERSION LICENSE   cmake --install into a temporary prefix
#   installed_tools_test.sh package BUILD_DIR SAMPLE VERSION LICENSE   cpack's .deb, extracted with dpkg-deb -x
# The package's metadata must name the version, and list as Depends the packages of every library
# the tools link and as Recommends those of the other libraries loaded at run time: FFmpeg's for
# the media probe, the picture libraries for covers; no package in both. Both carry the licence
# of LICENSE in Debian's copyright format.
set -euo pipefail
mode=$1 build=$2 sample=$3 version=$4 licence=$5

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The package that provides the library SONAME in this machine's library folders.
provider() {
    dpkg-query --search "*/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/$1" | sed -n '1s/[:,].*//p'
}

# The packages that provide the libraries a program links (its NEEDED entries), one a line.
linked_packages() {
    objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }' | while read -r soname; do
        provider "$soname"
    done
}

# Whether the comma-separated dependency list LIST names PACKAGE.
names() {
    [[ ", $1," == *", $2 "* || ", $1," == *", $2,"* ]]
}

case $mode in
    install)
        prefix="$scratch/prefix"
        cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
            fail "cmake --install: $(cat "$scratch/install.log")"
        ;;
    package)
        cpack -G DEB -B "$scratch/package" --config "$build/CPackConfig.cmake" \
            >"$scratch/cpack.log" 2>&1 || fail "cpack: $(cat "$scratch/cpack.log")"
        deb="$scratch/package/qmvcrypt_${version}_$(dpkg --print-architecture).deb"
        [ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch/package")"
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
        depends=$(dpkg-deb -f "$deb" Depends)
        recommends=$(dpkg-deb -f "$deb" Recommends)
        echo "Depends: $depends"
        echo "Recommends: $recommends"
        dpkg-deb -x "$deb" "$scratch/root"
        prefix="$scratch/root/usr"
        needed=$(for tool in "$prefix"/bin/*; do linked_packages "$tool"; done | sort -u)
        [ -n "$needed" ] || fail "no linked library found"
        for package in $needed; do
            names "$depends" "$package" || fail "Depends lacks $package"
        done
        # The media probe and the cover readers name the libraries they load in their code.
        loaded=$(strings "$prefix/bin/qmvcrypt" |
            grep -E '^lib((av|sw)[a-z]+|png16|jpeg|tiff|openjp2)\.so\.[0-9]+$' | sort -u)
        for library in libavformat libpng16 libjpeg libtiff libopenjp2; do
            grep -q "^$library\.so\." <<<"$loaded" || fail "qmvcrypt names no $library"
        done
        # A loaded library that a tool also links is in Depends already.
        for soname in $loaded; do
            package=$(provider "$soname")
            names "$depends" "$package" || names "$recommends" "$package" ||
                fail "neither Depends nor Recommends names $package (for $soname)"
        done
        for package in $(tr ',' '\n' <<<"$recommends" | awk '{ print $1 }'); do
            names "$depends" "$package" && fail "$package is in both Depends and Recommends"
        done
        ;;
    *) fail "unknown mode $mode" ;;
esac

for file in bin/qmvcrypt bin/qmvinfo share/man/man1/qmvcrypt.1.gz share/man/man1/qmvinfo.1.gz \
    share/doc/qmvcrypt/README.md share/doc/qmvcrypt/copyright; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
# The copyright file: the format's line, and LICENSE's copyright holder and notice, each line of
# the notice indented by a space and an empty one written as " .".
copyright="$prefix/share/doc/qmvcrypt/copyright"
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright starts with: $(head -n 1 "$copyright")"
holder=$(sed -n 's/^Copyright (c) //p' "$licence")
grep -qx "Copyright: $holder" "$copyright" || fail "copyright does not name $holder"
diff <(sed -n '/^Permission /,$p' "$licence") \
    <(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') ||
    fail "the copyright file's licence differs from LICENSE"
found=$(MANPATH="$prefix/share/man" man -w qmvinfo) || fail "man does not find qmvinfo's page"
[ "$found" = "$prefix/share/man/man1/qmvinfo.1.gz" ] || fail "man finds $found"

cd "$scratch"
cp "$sample" tone.wav
output=$("$prefix/bin/qmvcrypt" tone.wav /PASSWORD m4ngos /TITLE "A tone") || fail "encrypt: $output"
[[ "$output" == *'"tone.qmv" sucessfully created.'* ]] || fail "encrypt said: $output"
output=$("$prefix/bin/qmvinfo" --password m4ngos tone.qmv) || fail "info: $output"
[[ "$output" == *"  Title:        A tone"* ]] || fail "info said: $output"
[[ "$output" == *"  Password:     opens the container"* ]] || fail "info said: $output"
[ "$("$prefix/bin/qmvinfo" --version)" = "qmvinfo $version" ] || fail "qmvinfo --version"
output=$("$prefix/bin/qmvcrypt" tone.qmv /DECRYPT /PASSWORD m4ngos /OUT back.wav) ||
    fail "decrypt: $output"
cmp tone.wav back.wav || fail "the decrypted file differs from the sample"
echo "the $mode tools encrypt, decrypt and show the sample"
