#!/usr/bin/env bash
# A working day of the desktop program, compressed in time: the window open
# under Xvfb, automatic sync every WORKDAY_INTERVAL seconds (in place of a
# minute) against tally-sim and cloud-sim, vouchers edited in Tally before
# each of WORKDAY_RUNS runs. Resident memory, threads and open files of the
# program and its WebKit processes together, after the first run, half-way
# and after the last, beside the bare WebKitGTK window's. The web process
# grows over the first few dozen runs as its page warms up; what it grows
# from half-way to the end is what a leak would show.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/row.bash"
build=${TAVRIX_BUILD:-$root/${BUILD:-build}}
bin=$build/src/main/tavrix-sync-agent
[[ -x $bin ]] || { echo "working day: $bin not built; skipped"; exit 0; }
cmake --build "$build" --target bare-window workday-bench tally-sim cloud-sim -j2 >/dev/null
runs=${WORKDAY_RUNS:-$(bench_rounds 200 40)}
interval=${WORKDAY_INTERVAL:-1}

bench_work

to=$(date +%F)
from=$(date -d "$to - 30 days" +%F)
bench_sims "$build" workday-pass "$from" --seed 7 --from "$from" --to "$to" --per-day 40
url=$cloud_url

BIN=$bin BARE=$build/bench/bare-window PREP=$build/bench/workday-bench OUT=$work RUNS=$runs \
  INTERVAL=$interval TALLY=$tally_url CLOUD=$url xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- bash -c '
  set -euo pipefail
  # A home of its own, keyring included, never the user'"'"'s.
  export HOME=$OUT/home XDG_CONFIG_HOME=$OUT/home/.config XDG_DATA_HOME=$OUT/home/.local/share
  mkdir -p "$HOME"
  eval "$(echo -n pw | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  "$PREP" prepare "$CLOUD" "${TALLY##*:}" demo@tavrix.test workday-pass 2>"$OUT/prepare.log" ||
    { cat "$OUT/prepare.log" >&2; exit 1; }
  db=$XDG_CONFIG_HOME/TavrixSyncAgent/sync.db

  tree() {  # PID and every process below it
    local p=$1 c
    echo "$p"
    for c in $(pgrep -P "$p" || true); do tree "$c"; done
  }
  sample() {  # PID -> "rss-kib threads files processes own-rss-kib", summed over its tree
    local rss=0 thr=0 fds=0 n=0 own=0 p v
    for p in $(tree "$1"); do
      v=$(awk "/^VmRSS:/ { r = \$2 } /^Threads:/ { t = \$2 } END { print r + 0, t + 0 }" /proc/"$p"/status 2>/dev/null) || continue
      ((p == $1)) && own=${v% *}
      rss=$((rss + ${v% *})) thr=$((thr + ${v#* }))
      fds=$((fds + $(ls /proc/"$p"/fd 2>/dev/null | wc -l))) n=$((n + 1))
    done
    echo "$rss $thr $fds $n $own"
  }
  started() {  # LOG PATTERN: waits for PATTERN in LOG, at most a minute
    for _ in $(seq 1 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    echo "never logged \"$2\":" >&2; cat "$1" >&2; return 1
  }
  finished() { "$PREP" runs "$db"; }

  "$BARE" 2>"$OUT/bare.log" &
  bare=$!
  started "$OUT/bare.log" "bare window: first message"
  sleep 2  # the page settles
  sample "$bare" >"$OUT/bare"
  kill "$bare"; wait "$bare" 2>/dev/null || true

  TAVRIX_BENCH_AUTO_SYNC_SECONDS=$INTERVAL "$BIN" 2>"$OUT/agent.log" &
  agent=$!
  trap "kill $agent 2>/dev/null" EXIT
  started "$OUT/agent.log" "window: first bridge call"
  wait_runs() {  # N: until N runs have finished, at most five minutes a run
    local n
    for _ in $(seq 1 3000); do
      n=$(finished)
      ((n >= $1)) && return 0
      kill -0 "$agent" 2>/dev/null || { echo "the program ended:" >&2; cat "$OUT/agent.log" >&2; return 1; }
      sleep 0.1
    done
    echo "run $1 never finished" >&2; cat "$OUT/agent.log" >&2; return 1
  }
  wait_runs 1  # the first, whole sync of the company
  sleep 1
  sample "$agent" >"$OUT/first"
  cp "$OUT/first" "$OUT/mid"  # when there is no half-way past the first
  date +%s.%N >"$OUT/t0"
  for i in $(seq 2 "$RUNS"); do
    curl -s -o /dev/null -H "Content-Type: application/json" -d "{\"count\": 3}" "$TALLY/__admin/edit"
    wait_runs "$i"
    if ((i == (RUNS + 1) / 2)); then sample "$agent" >"$OUT/mid"; fi
  done
  date +%s.%N >"$OUT/t1"
  sleep 1
  sample "$agent" >"$OUT/last"
' 2> >(grep -v -e "^dbus-daemon" -e "fd limit" >&2)

read -r brss bthr bfds bn bown <"$work/bare"
read -r rss1 thr1 fds1 n1 own1 <"$work/first"
read -r rssM thrM fdsM _ ownM <"$work/mid"
read -r rssN thrN fdsN nN ownN <"$work/last"
secs=$(awk -v a="$(cat "$work/t0")" -v b="$(cat "$work/t1")" 'BEGIN { printf "%.0f", b - a }')
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
half=$((runs - (runs + 1) / 2))
per_run=$(awk -v a="$rssM" -v b="$rssN" -v n="$half" 'BEGIN { printf "%.1f", (b - a) / (n > 0 ? n : 1) }')
echo "working day: $runs automatic runs (every ${interval}s, vouchers edited before each) in ${secs}s"
echo "  bare window ($bn processes): RSS $(mib "$brss") MiB (its own process $(mib "$bown") MiB), $bthr threads, $bfds files"
echo "  agent ($n1 → $nN processes), after the 1st run → half-way → the last:" \
  "RSS $(mib "$rss1") → $(mib "$rssM") → $(mib "$rssN") MiB ($per_run KiB a run over the second half)," \
  "its own process $(mib "$own1") → $(mib "$ownM") → $(mib "$ownN") MiB," \
  "threads $thr1 → $thrM → $thrN, files $fds1 → $fdsM → $fdsN"
bench_row "working day, window + WebKit, $runs automatic runs (after 1st → half-way → last)" \
  "RSS $(mib "$rss1") → $(mib "$rssM") → $(mib "$rssN") MiB (agent $(mib "$own1") → $(mib "$ownM") → $(mib "$ownN")); threads $thr1 → $thrM → $thrN; files $fds1 → $fdsM → $fdsN" \
  "bare window RSS $(mib "$brss") MiB; threads $bthr; files $bfds" \
  "$(bench_ratio "$rssN" "$brss")" "$per_run KiB/run over the second half"
