# Shared by the whole-run benchmarks: the arithmetic of their figures.

# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# spread: "MEDIAN (min MIN, max MAX)" of the numbers on standard input, one a line.
spread() {
    local sorted
    sorted=$(sort -g)
    echo "$(median <<<"$sorted") (min $(head -n 1 <<<"$sorted"), max $(tail -n 1 <<<"$sorted"))"
}

# ratio A B: A / B with three decimals (0 when B is 0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }'; }

# spread: "median M (min A, max B)" of the numbers on standard input, one a line.
spread() {
    sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %.3f (min %.3f, max %.3f)\n", m, v[1], v[NR] }'
}
