#!/usr/bin/env bash
# The fault matrix, full: a year of vouchers at a busy company's rate, every
# case, with the time each takes.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/row.bash
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target fault-matrix -j2 >/dev/null
out=$(mktemp)
trap 'rm -f "$out" "$out.secs"' EXIT
status=0
"$BUILD/tests/faults/fault-matrix" --days "${FAULT_DAYS:-365}" --per-day "${FAULT_PER_DAY:-60}" \
  --export-timeout-ms 20000 --run-limit-seconds 600 | tee "$out" || status=$?
# Case rows end in "ok" or "FAIL: ..."; columns: case fault expected found dup stray seconds.
read -r cases failed expected lost dups <<<"$(awk '
  $NF == "ok" || / FAIL: / {
    n = NF; if ($NF != "ok") for (i = 1; i <= NF; i++) if ($i == "FAIL:") { n = i; break }
    cases++; if ($NF != "ok") failed++
    e = $(n - 5); f = $(n - 4); expected += e; lost += (e > f ? e - f : 0); dups += $(n - 3)
    print $(n - 1) >"/dev/stderr"
  }
  END { printf "%d %d %d %d %d", cases, failed, expected, lost, dups }' "$out" 2>"$out.secs")"
# A case's time, fault and recovery: the median over the cases, with the spread.
read -r med min max < <(bench_stats $(cat "$out.secs"))
rm -f "$out.secs"
bench_row "fault matrix, $cases cases, then a normal run each" \
  "$((cases - failed)) passed, $lost lost, $dups duplicated of $expected; a case $(bench_cell s "$med" "$min" "$max")" \
  "0 lost, 0 duplicated" "-"
exit "$status"
