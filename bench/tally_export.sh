#!/usr/bin/env bash
# Day Book export through the Tally gateway against tally-sim: throughput
# beside curl writing the same answer to /dev/null, and the reader's peak
# memory for a small and a large export.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/row.bash
BUILD=${BUILD:-build}
SIM=$BUILD/sim/tally/tally-sim
BENCH=$BUILD/bench/tally-export-bench
cmake --build "$BUILD" --target tally-sim tally-export-bench -j "$(nproc)" >/dev/null

work=$(mktemp -d)
"$SIM" --listen 127.0.0.1:0 --seed 1 --from 1990-01-01 --to 2024-12-31 --per-day 40 >"$work/sim.out" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 200); do grep -q listening "$work/sim.out" && break; sleep 0.1; done
url=$(grep -o 'http://[0-9.:]*' "$work/sim.out")
port=${url##*:}

small=(--from 2023-12-29 --to 2024-02-04)  # about 3 MB
large=(--from 2014-03-01 --to 2024-04-30)  # about 300 MB

# peak RSS (KiB) and "bytes seconds" of one gateway read
agent() {
  /usr/bin/time -v "$BENCH" --port "$port" "$@" >"$work/agent.out" 2>"$work/time.out"
  echo "$(grep 'Maximum resident' "$work/time.out" | awk '{print $NF}') $(cat "$work/agent.out")"
}
curl_read() {
  "$BENCH" --envelope "$@" >"$work/envelope.xml"
  curl -s -H 'Content-Type: text/xml;charset=utf-8' --data-binary @"$work/envelope.xml" "$url/" -o /dev/null \
    -w '%{size_download} %{time_total}\n'
}
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / s / 1048576 }'; }

read -r rss_small bytes_small _ < <(agent "${small[@]}")
# Interleaved rounds, gateway then curl, each row the median with its spread.
rounds=$(bench_rounds 5 3)
ag=() cu=()
for round in $(seq "$rounds"); do
  read -r rss_large bytes_large secs < <(agent "${large[@]}")
  a=$(mbps "$bytes_large" "$secs")
  read -r cbytes csecs < <(curl_read "${large[@]}")
  c=$(mbps "$cbytes" "$csecs")
  echo "round $round: gateway $a MiB/s, curl $c MiB/s"
  ag+=("$a") cu+=("$c")
  [[ $cbytes == "$bytes_large" ]] || echo "warning: curl read $cbytes bytes, the gateway $bytes_large"
done
read -r med_agent min_agent max_agent < <(bench_stats "${ag[@]}")
read -r med_curl min_curl max_curl < <(bench_stats "${cu[@]}")

echo "tally export (tally-sim, UTF-8 Day Book):"
printf '  small export: %8.1f MB, peak RSS %6.1f MiB\n' "$(awk -v b="$bytes_small" 'BEGIN{print b/1e6}')" "$(awk -v k="$rss_small" 'BEGIN{print k/1024}')"
printf '  large export: %8.1f MB, peak RSS %6.1f MiB (%+.1f MiB over small)\n' "$(awk -v b="$bytes_large" 'BEGIN{print b/1e6}')" \
  "$(awk -v k="$rss_large" 'BEGIN{print k/1024}')" "$(awk -v a="$rss_large" -v b="$rss_small" 'BEGIN{print (a-b)/1024}')"
echo "  throughput (median of $rounds): gateway $med_agent MiB/s, curl $med_curl MiB/s, ratio $(awk -v a="$med_agent" -v c="$med_curl" 'BEGIN { printf "%.0f%%", 100 * a / c }')"
bench_row "Tally export through the gateway, $(awk -v b="$bytes_large" 'BEGIN{printf "%.0f", b/1e6}') MB (median of $rounds)" \
  "$(bench_cell MiB/s "$med_agent" "$min_agent" "$max_agent")" \
  "$(bench_cell MiB/s "$med_curl" "$min_curl" "$max_curl") curl -o /dev/null, same answer" \
  "$(bench_ratio "$med_curl" "$med_agent")" \
  "$((rss_large / 1024)) MiB ($((rss_small / 1024)) MiB at $(awk -v b="$bytes_small" 'BEGIN{printf "%.0f", b/1e6}') MB)"
