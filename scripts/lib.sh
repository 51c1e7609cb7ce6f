# Shared by scripts/run and scripts/test: installs the Debian packages the project needs (only
# those missing) and configures and builds a tree, keeping the build's chatter in a log file.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
    cmake ninja-build g++ pkgconf
    libgtest-dev libbenchmark-dev
    zlib1g-dev nettle-dev
    libpng-dev libjpeg-dev libtiff-dev libopenjp2-7-dev
    libavformat-dev libavcodec-dev libavutil-dev
    nlohmann-json3-dev
    scdoc groff-base man-db dpkg-dev zip
    libfuse3-dev fuse3 ffmpeg
    parallel
    # tests/cover/fixtures/make_fixtures.py
    python3 libtiff-tools libjpeg-turbo-progs
    # bench/cover_peak.sh, bench/cover_words_compare.sh
    libopenjp2-tools
    # scripts/test's formatting check
    clang-format
    # the Windows tools, cross-built (cmake/mingw-w64-x86_64.cmake) and tested under wine; wine's
    # media services answer through GStreamer
    g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev googletest
    wine wine64
    gstreamer1.0-libav gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

# The supported baseline: Debian 12 (bookworm), with its CMake 3.25 and libtiff 4.5. Other
# systems may work but are not tested; older CMake or libtiff cannot build the project.
baseline_system="debian 12"
baseline_cmake=3.25
baseline_libtiff=4.5

version_at_least() {  # version_at_least HAVE WANT
    [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}

check_baseline() {
    local system version
    system=$(. /etc/os-release 2>/dev/null && echo "${ID:-unknown} ${VERSION_ID:-}")
    if [ "$system" != "$baseline_system" ]; then
        echo "warning: this system is \"$system\"; the supported baseline is Debian 12 (bookworm)" >&2
    fi
    version=$(cmake --version 2>/dev/null | awk 'NR == 1 { print $3 }')
    if ! version_at_least "${version:-0}" "$baseline_cmake"; then
        echo "CMake ${version:-(none)} is too old: the project needs CMake $baseline_cmake or later (Debian 12's)" >&2
        return 1
    fi
    version=$(pkg-config --modversion libtiff-4 2>/dev/null)
    if ! version_at_least "${version:-0}" "$baseline_libtiff"; then
        echo "libtiff ${version:-(none)} is too old: the project needs libtiff $baseline_libtiff or later (Debian 12's)" >&2
        return 1
    fi
}

ensure_packages() {
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && { check_baseline; return; }
    echo "installing: ${missing[*]}" >&2
    local log="$root/build-apt.log"
    if ! { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        echo "package installation failed; the end of $log:" >&2
        tail -n 30 "$log" >&2
        return 1
    fi
    check_baseline
}

# build_tree DIR CMAKE-ARGS...: configures DIR once (again when the arguments change) and builds it.
build_tree() {
    local dir=$1
    shift
    local log="$dir/build.log" wanted="$*" configure=0
    mkdir -p "$dir"
    if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$dir/configure-args" 2>/dev/null)" != "$wanted" ]; then
        configure=1
    fi
    # One line before a build that has work to do (a first one takes minutes); an up-to-date
    # tree builds in silence.
    if [ $configure -eq 1 ] ||
        [[ "$(cmake --build "$dir" -- -n 2>/dev/null)" != *"ninja: no work to do"* ]]; then
        echo "building $dir; its output goes to $log" >&2
    fi
    if [ $configure -eq 1 ]; then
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

# check_format: every tracked C and C++ file is as clang-format writes it with the root's
# .clang-format; otherwise lists those that are not and fails.
check_format() {
    local files=() file differ=()
    mapfile -d '' -t files < <(git -C "$root" ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
    if [ ${#files[@]} -eq 0 ]; then
        echo "no C or C++ sources found in git's index of $root" >&2
        return 1
    fi
    for file in "${files[@]}"; do
        clang-format "$root/$file" | cmp -s - "$root/$file" || differ+=("$file")
    done
    if [ ${#differ[@]} -ne 0 ]; then
        echo "these files are not formatted as .clang-format asks (clang-format -i FILE...):" >&2
        printf '  %s\n' "${differ[@]}" >&2
        return 1
    fi
}
