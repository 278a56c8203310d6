#!/usr/bin/env bash
# The Windows agent's two-year sync under Wine beside the Linux agent's, on
# the same tally-sim data (same seed and span), each into a fresh cloud-sim:
# the engine's own export, spool and upload time, without the import wait.
# The ratio is the cost of Wine (and of the mingw build) made visible.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source bench/row.bash
BUILD=${BUILD:-build}
WINDOWS_BUILD=${WINDOWS_BUILD:-build-windows}
cmake --build "$BUILD" --target sync-bench tally-sim cloud-sim -j2 >/dev/null
scripts/windows-deps
cmake -S . -B "$WINDOWS_BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTAVRIX_GUI=OFF >/dev/null
nice -n 10 cmake --build "$WINDOWS_BUILD" --target sync-bench -j2 >/dev/null

work=$(mktemp -d)
pids=()
export WINEPREFIX=$work/wine WINEDEBUG=-all
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

to=$(date +%F)
from=$(date -d "$to - 729 days" +%F)
"$BUILD/sim/tally/tally-sim" --listen 127.0.0.1:0 --seed 1 --from "$from" --to "$to" --per-day "${PER_DAY:-700}" >"$work/tally.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -qs listening "$work/tally.out" && break; sleep 0.1; done
port=$(grep -o 'http://[0-9.:]*' "$work/tally.out" | head -1)
port=${port##*:}

cloud() {  # name: a fresh cloud-sim; its URL in $cloud_url
  "$BUILD/sim/cloud/cloud-sim" --listen 127.0.0.1:0 --db "$work/$1.db" --demo-password bench-pass \
    --org-created "$from" >"$work/$1.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do grep -qs "listening on" "$work/$1.out" && break; sleep 0.1; done
  cloud_url=$(sed -n 's/^cloud-sim listening on //p' "$work/$1.out")
}

cloud linux
linux_url=$cloud_url
mkdir -p "$work/linux-cfg"
read -r l_secs l_import l_chunks l_created _ < <("$BUILD/bench/sync-bench" run "$port" "$linux_url" \
  demo@tavrix.test bench-pass "$from" "$to" "$work/linux-cfg")

cloud windows
windows_url=$cloud_url
mkdir -p "$work/windows-cfg"
read -r w_secs w_import w_chunks w_created _ < <(wine "$root/$WINDOWS_BUILD/bench/sync-bench.exe" run "$port" \
  "$windows_url" demo@tavrix.test bench-pass "$from" "$to" "$(winepath -w "$work/windows-cfg")" </dev/null |
  tr -d '\r')

[[ -n ${l_secs:-} && -n ${w_secs:-} ]] || { echo "a sync run failed" >&2; exit 1; }
l_own=$(awk -v a="$l_secs" -v b="$l_import" 'BEGIN { printf "%.3f", a - b }')
w_own=$(awk -v a="$w_secs" -v b="$w_import" 'BEGIN { printf "%.3f", a - b }')
echo "two-year sync (tally-sim $from..$to, ${PER_DAY:-700} vouchers a day), the same data twice:"
printf '  Linux agent: %s chunks, %s vouchers created, %ss end to end, %ss without the import wait\n' \
  "$l_chunks" "$l_created" "$l_secs" "$l_own"
printf '  Windows agent under Wine: %s chunks, %s vouchers created, %ss end to end, %ss without the import wait\n' \
  "$w_chunks" "$w_created" "$w_secs" "$w_own"
[[ $w_chunks == "$l_chunks" && $w_created == "$l_created" ]] ||
  { echo "the two runs did not send the same data" >&2; exit 1; }
bench_row "two-year sync, Windows agent under Wine, $w_chunks chunks, without the import wait" \
  "${w_own} s" "${l_own} s Linux agent, same data" "$(bench_ratio "$w_own" "$l_own")"
