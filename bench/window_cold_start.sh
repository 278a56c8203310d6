#!/usr/bin/env bash
# Cold start of the desktop window: from starting the process to the page's
# first bridge call being served (the shell logs that moment), each run
# with a fresh home folder, under one Xvfb server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TAVRIX_BUILD:-$root/${BUILD:-build}}/src/main/tavrix-sync-agent
runs=${RUNS:-5}
[[ -x $bin ]] || { echo "window cold start: $bin not built; skipped"; exit 0; }

BIN=$bin RUNS=$runs xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  times=()
  for i in $(seq 1 "$RUNS"); do
    home=$(mktemp -d)
    mark=$home/served
    start=$(date +%s%N)
    HOME=$home "$BIN" 2> >(while IFS= read -r line; do
      [[ $line == *"window: first bridge call"* ]] && date +%s%N >"$mark"
    done) &
    pid=$!
    for _ in $(seq 1 6000); do [[ -s $mark ]] && break; sleep 0.01; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [[ -s $mark ]] || { echo "run $i: no bridge call served"; rm -rf "$home"; exit 1; }
    times+=($(( ($(cat "$mark") - start) / 1000000 )))
    rm -rf "$home"
  done
  sorted=($(printf "%s\n" "${times[@]}" | sort -n))
  echo "window cold start to first bridge call (ms, $RUNS runs): ${times[*]}"
  echo "window cold start median: ${sorted[$(( RUNS / 2 ))]} ms, min ${sorted[0]} ms, max ${sorted[-1]} ms"
'
