# Sourced by the bench scripts: bench_row appends one row of the summary
# table that scripts/bench prints at the end (to $BENCH_ROWS, when set).
# bench_row WHAT AGENT BASELINE RATIO PEAK_MEMORY; "-" where not measured.
bench_row() {
  [[ -n ${BENCH_ROWS:-} ]] || return 0
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "${5:--}" >>"$BENCH_ROWS"
}
# ratio A B: A / B to two places.
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }
# bench_stats V...: "median min max" of the values.
bench_stats() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}
# bench_rounds FULL QUICK: how many interleaved rounds (agent, baseline,
# agent, baseline...) a row takes; QUICK under `make bench-quick`.
bench_rounds() { if [[ -n ${BENCH_QUICK:-} ]]; then echo "$2"; else echo "$1"; fi; }
# bench_cell UNIT MEDIAN MIN MAX: "1.23 UNIT (1.10–1.40)".
bench_cell() { awk -v u="$1" -v m="$2" -v a="$3" -v b="$4" 'BEGIN { printf "%.2f %s (%.2f–%.2f)", m, u, a, b }'; }
