#!/usr/bin/env bash
# An agent left running: many short incremental runs in one process against
# tally-sim and cloud-sim; resident memory, threads, open files and the
# sync database's size after the first run, the 50th and the last, and the
# deadlines the context timer still holds.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/row.bash
BUILD=${BUILD:-build}
RUNS=${SOAK_RUNS:-1000}
cmake --build "$BUILD" --target soak-bench tally-sim cloud-sim -j2 >/dev/null

bench_work

to=$(date +%F)
from=$(date -d "$to - 30 days" +%F)
bench_sims "$BUILD" soak-pass "$from" --seed 5 --from "$from" --to "$to" --per-day 4
port=$tally_port url=$cloud_url

start=$(date +%s.%N)
"$BUILD/bench/soak-bench" "$url" "$port" demo@tavrix.test soak-pass "$work/cfg" "$RUNS" \
  2>"$work/soak.err" | tee "$work/soak.out"
secs=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
read -r _ rss1 thr1 fd1 db1 dl1 < <(sed -n 1p "$work/soak.out")
read -r _ rss50 _ _ db50 _ < <(sed -n 2p "$work/soak.out")
read -r n rssN thrN fdN dbN dlN < <(grep -v '^ms ' "$work/soak.out" | tail -1)
read -r _ run_med run_min run_max < <(grep '^ms ' "$work/soak.out")
per_run=$(awk -v a="$rss50" -v b="$rssN" -v n="$n" 'BEGIN { printf "%.2f", (b - a) / (n - 50) }')
echo "soak: $n runs in ${secs}s, an incremental run $(bench_cell ms "$run_med" "$run_min" "$run_max"); after run 1 / 50 / $n: RSS $rss1 / $rss50 / $rssN KiB ($per_run KiB a run after the 50th), threads $thr1 → $thrN, files $fd1 → $fdN, timers $dl1 → $dlN, sync.db $db1 / $db50 / $dbN B"
bench_row "soak, $n short runs in one process (1st → last)" \
  "RSS ${rss1} → ${rssN} KiB; threads ${thr1} → ${thrN}; files ${fd1} → ${fdN}; timers ${dl1} → ${dlN}" \
  "sync.db ${db1} → ${dbN} B; a run $(bench_cell ms "$run_med" "$run_min" "$run_max") (median, min–max)" "-" \
  "${per_run} KiB/run after 50"
