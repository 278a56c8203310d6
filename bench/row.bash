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
# bench_work: a scratch folder $work, removed with every process in $pids
# when the script ends.
bench_work() {
  work=$(mktemp -d)
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
}
# bench_sims BUILD PASSWORD ORG_CREATED TALLY_ARGS...: tally-sim (with
# TALLY_ARGS) and cloud-sim (demo user's PASSWORD, organisation created on
# ORG_CREATED) on free ports, logs in $work; returns once both listen, with
# tally_url, tally_port and cloud_url set.
bench_sims() {
  local build=$1 password=$2 created=$3
  shift 3
  "$build/sim/tally/tally-sim" --listen 127.0.0.1:0 "$@" >"$work/tally.out" 2>&1 &
  pids+=($!)
  "$build/sim/cloud/cloud-sim" --listen 127.0.0.1:0 --db "$work/cloud.db" --demo-password "$password" \
    --org-created "$created" >"$work/cloud.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do grep -q listening "$work/tally.out" && grep -q "listening on" "$work/cloud.out" && break; sleep 0.1; done
  tally_url=$(grep -o 'http://[0-9.:]*' "$work/tally.out" | head -1)
  tally_port=${tally_url##*:}
  cloud_url=$(sed -n 's/^cloud-sim listening on //p' "$work/cloud.out")
  [[ -n $tally_url && -n $cloud_url ]] || { cat "$work/tally.out" "$work/cloud.out" >&2; return 1; }
}
