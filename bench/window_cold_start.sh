#!/usr/bin/env bash
# Cold start of the desktop window against its floor, a bare WebKitGTK
# window loading a one-line page: from starting the process to the page's
# first call served, and to the page's load event (the agent's whole first
# script has run by then). Same Xvfb and session bus for both, runs
# alternating, each run with a fresh home folder; medians.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/row.bash"
build=${TAVRIX_BUILD:-$root/${BUILD:-build}}
bin=$build/src/main/tavrix-sync-agent
bare=$build/bench/bare-window
runs=${RUNS:-$(bench_rounds 15 7)}
[[ -x $bin ]] || { echo "window cold start: $bin not built; skipped"; exit 0; }
cmake --build "$build" --target bare-window -j2 >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# A desktop session has a bus and an unlocked keyring; the agent reads its
# token from there at start-up.
# On a shared machine other work skews single runs; when allowed, both
# programs run at a raised priority alike.
prio=()
[[ $(nice -n -10 nice 2>/dev/null) == -10 ]] && prio=(nice -n -10)
BIN=$bin BARE=$bare RUNS=$runs OUT=$out "${prio[@]}" xvfb-run -a -s "-screen 0 1280x800x24" \
  dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(echo -n pw | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  one() {  # one PROGRAM CALLED LOADED -> "ms to CALLED ms to LOADED" on stderr
    local home start pid
    home=$(mktemp -d)
    start=$(date +%s%N)
    HOME=$home XDG_CONFIG_HOME=$home/.config "$1" 2> >(while IFS= read -r line; do
      [[ $line == *"$2"* ]] && date +%s%N >"$home/called"
      [[ $line == *"$3"* ]] && date +%s%N >"$home/loaded"
    done) &
    pid=$!
    for _ in $(seq 1 6000); do [[ -s $home/called && -s $home/loaded ]] && break; sleep 0.005; done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [[ -s $home/called && -s $home/loaded ]] || { echo "$1: never logged \"$2\" and \"$3\"" >&2; rm -rf "$home"; return 1; }
    echo $(( ($(cat "$home/called") - start) / 1000000 )) $(( ($(cat "$home/loaded") - start) / 1000000 ))
    rm -rf "$home"
  }
  bare() { one "$BARE" "bare window: first message" "bare window: page load finished"; }
  bare >/dev/null  # warm the page cache
  for i in $(seq 1 "$RUNS"); do
    bare >>"$OUT/bare"
    one "$BIN" "window: first bridge call" "window: page loaded" >>"$OUT/agent"
  done
' 2> >(grep -v -e "^dbus-daemon" -e "fd limit" >&2)

row() {  # column what [target]
  local bare agent bmed bmin bmax amed amin amax ratio
  bare=$(cut -d' ' -f"$1" "$out/bare")
  agent=$(cut -d' ' -f"$1" "$out/agent")
  # shellcheck disable=SC2086  # one value a line
  read -r bmed bmin bmax < <(bench_stats $bare)
  # shellcheck disable=SC2086
  read -r amed amin amax < <(bench_stats $agent)
  ratio=$(bench_ratio "$amed" "$bmed")
  echo "window cold start to $2, $runs runs each, alternating (ms):"
  echo "  bare WebKitGTK window: $(echo $bare)"
  echo "  agent window:          $(echo $agent)"
  echo "  bare median $bmed ms (min $bmin, max $bmax); agent median $amed ms (min $amin, max $amax); ratio $ratio${3:+ (target <= $3)}"
  bench_row "window cold start to $2 (median of $runs)" "$amed ms ($amin–$amax)" \
    "$bmed ms ($bmin–$bmax) bare WebKitGTK window" "$ratio"
}
row 1 "first bridge call" 1.10
row 2 "page loaded (its first script run)"
