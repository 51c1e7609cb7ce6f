#!/usr/bin/env bash
# Memory of qmvmount around many views open at once: its resident size after mounting, while
# VIEWS views of one container are open, each read from its start in 1 MiB reads (so that each
# view's read-ahead fills), and after they all closed; then the number of files it holds open.
#   bench/mount_views_memory.sh [VIEWS] [DIR]   (defaults: 1000 views, /tmp)
set -euo pipefail
views=${1:-1000}
source "$(dirname "${BASH_SOURCE[0]}")/mount_setup.sh" "${2:-/tmp}"

head -c $((8 << 20)) /dev/urandom >"$work/film.mkv"
"$tree/qmvcrypt" "$work/film.mkv" /PASSWORD bench /LENGTH 1 /OUT "$work/source/film.qmv" >/dev/null
start_mount
ls -l "$work/mnt" >/dev/null

resident_mib() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$mount_pid/status"; }
open_files() { find "/proc/$mount_pid/fd" -mindepth 1 | wc -l; }
files_before=$(open_files)
echo "after mounting: $(resident_mib) MiB, $files_before files open"
ulimit -n "$(ulimit -Hn)"
python3 - "$work/mnt/film.mkv" "$views" "$mount_pid" <<'PY'
import sys
path, views, pid = sys.argv[1], int(sys.argv[2]), sys.argv[3]
files = [open(path, "rb", buffering=0) for _ in range(views)]
for _ in range(3):
    for f in files:
        f.read(1 << 20)
rss = [l.split()[1] for l in open(f"/proc/{pid}/status") if l.startswith("VmRSS")][0]
print(f"{views} views open, 3 MiB read from each: {int(rss) / 1024:.1f} MiB")
for f in files:
    f.close()
PY
# The kernel's releases of the closed views arrive one by one after the closes, and the memory
# goes back once the last one is handled: the figure is taken once it stays the same for a second.
for ((i = 0; i < 300 && $(open_files) > files_before; i++)); do sleep 0.1; done
last=
for ((i = 0; i < 30; i++)); do
    [ "$(resident_mib)" != "$last" ] || break
    last=$(resident_mib)
    sleep 1
done
echo "after they closed: $(resident_mib) MiB, $(open_files) files open"

stop_mount
