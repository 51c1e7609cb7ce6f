# Shared by scripts/run and scripts/test: installs the Debian packages the project needs (only
# those missing) and configures and builds a tree, keeping the build's chatter in a log file.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
    cmake ninja-build g++ pkgconf
    libgtest-dev libbenchmark-dev
    zlib1g-dev libssl-dev
    libpng-dev libjpeg-dev libtiff-dev libopenjp2-7-dev
    libavformat-dev libavcodec-dev libavutil-dev
    nlohmann-json3-dev
    # tests/cover/fixtures/make_fixtures.py
    python3 libtiff-tools libjpeg-turbo-progs
)

ensure_packages() {
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}" >&2
    local log="$root/build-apt.log"
    if ! { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        echo "package installation failed; the end of $log:" >&2
        tail -n 30 "$log" >&2
        return 1
    fi
}

# build_tree DIR CMAKE-ARGS...: configures DIR once (again when the arguments change) and builds it.
build_tree() {
    local dir=$1
    shift
    local log="$dir/build.log" wanted="$*"
    mkdir -p "$dir"
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/configure-args" 2>/dev/null)" != "$wanted" ]; then
        if ! cmake -S "$root" -B "$dir" -G Ninja "$@" >"$log" 2>&1; then
            echo "configuring $dir failed; the end of $log:" >&2
            tail -n 40 "$log" >&2
            return 1
        fi
        printf '%s' "$wanted" >"$dir/configure-args"
    fi
    if ! cmake --build "$dir" >"$log" 2>&1; then
        echo "building $dir failed; the end of $log:" >&2
        tail -n 60 "$log" >&2
        return 1
    fi
}
