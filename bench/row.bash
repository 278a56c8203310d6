# Sourced by the bench scripts: bench_row appends one row of the summary
# table that scripts/bench prints at the end (to $BENCH_ROWS, when set).
# bench_row WHAT AGENT BASELINE RATIO PEAK_MEMORY; "-" where not measured.
bench_row() {
  [[ -n ${BENCH_ROWS:-} ]] || return 0
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "${5:--}" >>"$BENCH_ROWS"
}
# ratio A B: A / B to two places.
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }
