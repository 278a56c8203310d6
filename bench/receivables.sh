#!/usr/bin/env bash
# Receivables pass against tally-sim and cloud-sim: a debtor-ledger
# collection of ~200 MB and one of ~2 MB streamed from the gateway into the
# ingest endpoint (gzip on the way, never spooled), the agent's peak memory
# at both sizes, and its throughput beside `curl | gzip | curl` copying the
# same answer to the same endpoint.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/row.bash
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target receivables-bench tally-sim cloud-sim -j2 >/dev/null

bench_work

to=$(date +%F)
from=$(date -d "$to - 30 days" +%F)
# About 640 bytes a ledger.
"$BUILD/sim/tally/tally-sim" --listen 127.0.0.1:0 --from "$from" --to "$to" --per-day 4 \
  --extra-debtors "${LARGE_DEBTORS:-320000}" >"$work/large.out" 2>&1 &
pids+=($!)
"$BUILD/sim/tally/tally-sim" --listen 127.0.0.1:0 --from "$from" --to "$to" --per-day 4 \
  --extra-debtors "${SMALL_DEBTORS:-3200}" >"$work/small.out" 2>&1 &
pids+=($!)
"$BUILD/sim/cloud/cloud-sim" --listen 127.0.0.1:0 --db "$work/cloud.db" --demo-password bench-pass >"$work/cloud.out" 2>&1 &
pids+=($!)
for _ in $(seq 600); do
  grep -q listening "$work/large.out" && grep -q listening "$work/small.out" && grep -q "listening on" "$work/cloud.out" && break
  sleep 0.1
done
port_of() { local u; u=$(grep -o 'http://[0-9.:]*' "$1" | head -1); echo "${u##*:}"; }
large=$(port_of "$work/large.out")
small=$(port_of "$work/small.out")
url=$(sed -n 's/^cloud-sim listening on //p' "$work/cloud.out")

token=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
  -d '{"email":"demo@tavrix.test","password":"bench-pass"}' "$url/api/auth/sign-in/email" |
  tr -d '\r' | sed -n 's/^set-auth-token: //Ip')
company=$(curl -s -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d '{"name":"Demo Traders Pvt Ltd"}' \
  "$url/api/org/tally/companies" | grep -o '"id":"[^"]*"' | head -1 | cut -d'"' -f4)

mibps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / 1048576 / s }'; }
agent() {  # port -> "peak_kib bytes seconds"
  /usr/bin/time -v "$BUILD/bench/receivables-bench" pass "$1" "$url" "$token" "$company" >"$work/agent.out" 2>"$work/agent.time" ||
    { cat "$work/agent.time" >&2; exit 1; }
  echo "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/agent.time") $(cat "$work/agent.out")"
}
plain() {  # port -> "bytes seconds": the same answer through curl, gzip and curl
  "$BUILD/bench/receivables-bench" envelope "$1" >"$work/envelope.xml"
  local t0 t1 code
  t0=$(date +%s.%N)
  code=$(curl -s -H 'Content-Type: text/xml;charset=utf-8' --data-binary @"$work/envelope.xml" "http://127.0.0.1:$1/" |
    tee >(wc -c >"$work/plain.bytes") | gzip -c |
    curl -s -o /dev/null -w '%{http_code}' -X POST -T - -H "Authorization: Bearer $token" \
      -H 'Content-Encoding: gzip' -H 'Content-Type: application/xml' \
      "$url/api/dso/ingest/debtor-ledgers?collection=debtors&companyId=$company")
  t1=$(date +%s.%N)
  [[ $code == 200 ]] || { echo "baseline upload answered $code" >&2; exit 1; }
  sleep 0.2  # wc writes its count as the pipe ends
  echo "$(tr -d ' ' <"$work/plain.bytes") $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')"
}

# Interleaved rounds: both compete for the same machine in turn, so a busy
# spell hits them alike.
rounds=$(bench_rounds 5 3)
ag=() pl=() rss_large=0
for round in $(seq "$rounds"); do
  read -r rss bytes_large s <<<"$(agent "$large")"
  ((rss > rss_large)) && rss_large=$rss
  a=$(mibps "$bytes_large" "$s")
  read -r pbytes ps <<<"$(plain "$large")"
  p=$(mibps "$pbytes" "$ps")
  echo "round $round: agent $a MiB/s, curl|gzip|curl $p MiB/s"
  ag+=("$a") pl+=("$p")
done
read -r rss_small bytes_small _ <<<"$(agent "$small")"
read -r med_agent min_agent max_agent < <(bench_stats "${ag[@]}")
read -r med_plain min_plain max_plain < <(bench_stats "${pl[@]}")

echo "receivables pass (debtor ledgers from tally-sim into cloud-sim's ingest endpoint):"
printf '  %.1f MB ledger collection: agent %s, curl|gzip|curl %s, ratio %s (median of %s)\n' \
  "$(awk -v b="$bytes_large" 'BEGIN{print b/1e6}')" "$(bench_cell MiB/s "$med_agent" "$min_agent" "$max_agent")" \
  "$(bench_cell MiB/s "$med_plain" "$min_plain" "$max_plain")" "$(bench_ratio "$med_plain" "$med_agent")" "$rounds"
printf '  agent peak RSS: %.1f MB collection %s KiB, %.1f MB collection %s KiB (difference %s KiB)\n' \
  "$(awk -v b="$bytes_large" 'BEGIN{print b/1e6}')" "$rss_large" "$(awk -v b="$bytes_small" 'BEGIN{print b/1e6}')" \
  "$rss_small" "$((rss_large - rss_small))"
bench_row "receivables, $(awk -v b="$bytes_large" 'BEGIN{printf "%.0f", b/1e6}') MB ledgers Tally to ingest (median of $rounds)" \
  "$(bench_cell MiB/s "$med_agent" "$min_agent" "$max_agent")" \
  "$(bench_cell MiB/s "$med_plain" "$min_plain" "$max_plain") curl | gzip | curl -T -" \
  "$(bench_ratio "$med_plain" "$med_agent")" \
  "$((rss_large / 1024)) MiB ($((rss_small / 1024)) MiB at $(awk -v b="$bytes_small" 'BEGIN{printf "%.0f", b/1e6}') MB)"
