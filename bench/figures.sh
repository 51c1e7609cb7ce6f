# Shared by the whole-run benchmarks: the timing of one run and the arithmetic of their figures.

# microseconds COMMAND...: the wall time of one run of COMMAND, its output thrown away, read
# without a process of its own (bash's EPOCHREALTIME), which would cost as much as a short run.
microseconds() {
    local start end
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1
    end=${EPOCHREALTIME/./}
    echo "$((end - start))"
}

# seconds MICROSECONDS: the time in seconds with three decimals, six characters wide.
seconds() { awk -v v="$1" 'BEGIN { printf "%6.3f", v / 1e6 }'; }

# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# spread [SCALE [DIGITS]]: "median M (min A, max B)" of the numbers on standard input, one a line,
# each divided by SCALE (default 1) and shown with DIGITS decimals (default 3).
spread() {
    local sorted
    sorted=$(sort -g)
    awk -v m="$(median <<<"$sorted")" -v low="$(head -n 1 <<<"$sorted")" \
        -v high="$(tail -n 1 <<<"$sorted")" -v scale="${1:-1}" -v digits="${2:-3}" 'BEGIN {
        format = "median %." digits "f (min %." digits "f, max %." digits "f)\n"
        printf format, m / scale, low / scale, high / scale }'
}

# ratio A B: A / B with three decimals (0 when B is 0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }'; }
