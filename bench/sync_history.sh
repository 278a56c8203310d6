#!/usr/bin/env bash
# Sync history read: 50 newest of 10,000 stored runs, through the app's
# history method and the page's JSON. Budget: 20 ms per read.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/row.bash
BUILD=${BUILD:-build}
csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
"$BUILD/bench/sync_history_bench" --benchmark_counters_tabular=true \
  --benchmark_out="$csv" --benchmark_out_format=csv
# name,iterations,real_time,cpu_time,time_unit,...
grep '^"historyThroughApp' "$csv" | while IFS=, read -r name _ real _ unit _; do
  name=${name//\"/}
  bench_row "sync history, 50 newest of 10,000 runs (${name#*/})" "$(printf '%.2f' "$real") $unit" "20 ms budget" \
    "$(bench_ratio "$real" 20)"
done
