# The README's examples of protecting the sample and of qmvinfo, run as they stand there from a
# copy of the repository's samples: scripts/run stands for the built qmvcrypt, build/ for the
# folder of the built tools, and the examples' /tmp/ for a folder of the scratch directory.
set -o pipefail
export HOME=$PWD
mkdir -p samples scripts tmp
cp "$QMV_SOURCE_DIR"/samples/* samples/
ln -s "$(dirname "$(command -v qmvcrypt)")" build
printf '#!/bin/sh\nexec qmvcrypt "$@"\n' >scripts/run
chmod +x scripts/run

# block SECTION [N]: the shell code blocks of the README section SECTION, or only the Nth.
block() {
    awk -v section="## $1" -v only="${2:-0}" '/^## / { on = ($0 == section); next }
        on && /^```/ { fence = !fence; code = fence && ($0 == "```sh"); n += code; next }
        code && (only == 0 || n == only) { print }' "$QMV_SOURCE_DIR/README.md"
}

block "Protecting a file and getting it back" | sed "s|/tmp/|$PWD/tmp/|g" >protect.sh
bash protect.sh | sed "s|$PWD/||"
echo "protect: $?"

# The password file of the first "Many files" recipe; the terminal is not there to ask on.
block "Many files" 1 | bash
block "qmvinfo: looking inside a container" | grep -v -e --ask-password |
    while read -r line; do
        bash -c "$line" >/dev/null
        echo "exit $?: ${line%%  *}"
    done
head -c 4 cover.png | tail -c 3
echo
