# Shared by the qmvmount benchmarks: sourced with the folder to work in, it makes WORK/source and
# WORK/mnt in a scratch folder there, builds the Release tree (TREE) and takes down the mount and
# the scratch folder when the script ends.
#   source mount_setup.sh DIR
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
work=$(mktemp -d "$1/qmv-bench-XXXXXX")
mkdir "$work/source" "$work/mnt"
mount_pid=
cleanup() {
    if [ -n "$mount_pid" ]; then
        kill "$mount_pid" 2>/dev/null || true
        wait "$mount_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

ensure_packages
tree="$root/build-bench"
build_tree "$tree" -DCMAKE_BUILD_TYPE=Release -DQMV_BUILD_BENCH=ON -DQMV_BUILD_TESTS=OFF

# start_mount: qmvmount in the foreground on WORK/source and WORK/mnt with the password "bench"
# (its lines on standard error thrown away); returns once it is mounted.
start_mount() {
    printf 'bench\n' >"$work/password"
    "$tree/qmvmount" -f --password-file "$work/password" "$work/source" "$work/mnt" 2>/dev/null &
    mount_pid=$!
    until grep -q " $work/mnt " /proc/self/mounts; do
        kill -0 "$mount_pid" || { echo "qmvmount did not mount" >&2; exit 1; }
        sleep 0.05
    done
}

# stop_mount: unmounts and waits for qmvmount to end.
stop_mount() {
    fusermount3 -u "$work/mnt"
    wait "$mount_pid"
    mount_pid=
}
