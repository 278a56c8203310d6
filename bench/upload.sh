#!/usr/bin/env bash
# Day Book upload: the agent's streamed gzip upload of a ~150 MiB export to
# cloud-sim, against `gzip -c FILE | curl -T - -X POST` (which also streams:
# it sends while gzip still compresses) to the same endpoint in the same
# run, and against `gzip -c FILE >/dev/null`, the compression alone, which
# no upload can beat; peak memory of the agent's upload at 150 MiB and at
# 1.5 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/row.bash
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target upload-bench cloud-sim -j2 >/dev/null

data=$BUILD/bench-data
mkdir -p "$data"
big=$data/daybook-150m.xml
small=$data/daybook-1.5m.xml
[[ -s $big ]] || "$BUILD/bench/upload-bench" gen "$big" $((150 * 1024 * 1024))
[[ -s $small ]] || "$BUILD/bench/upload-bench" gen "$small" $((3 * 1024 * 1024 / 2))

work=$(mktemp -d)
sim_pid=
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$BUILD/sim/cloud/cloud-sim" --listen 127.0.0.1:0 --db "$work/cloud.db" --demo-password bench-pass >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
url=$(sed -n 's/^cloud-sim listening on //p' "$work/sim.out")
[[ -n $url ]] || { cat "$work/sim.out"; exit 1; }

token=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
  -d '{"email":"demo@tavrix.test","password":"bench-pass"}' "$url/api/auth/sign-in/email" |
  tr -d '\r' | sed -n 's/^set-auth-token: //Ip')
company=$(curl -s -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d '{"name":"Bench Co"}' \
  "$url/api/org/tally/companies" | grep -o '"id":"[^"]*"' | head -1 | cut -d'"' -f4)
# Jobs wait in the queue: only the uploads themselves are measured.
curl -s -o /dev/null -H 'Content-Type: application/json' -d '{"online":false}' "$url/__admin/worker"

endpoint="$url/api/org/tally/day-book/import?companyId=$company&fileName=daybook-2024-04-01-2024-04-30.xml&force=true&source=agent"
size=$(stat -c %s "$big")
mib() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / 1048576 / s }'; }

baseline() {
  local t0 t1 code
  t0=$(date +%s.%N)
  code=$(gzip -c "$big" | curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" \
    -H 'Content-Encoding: gzip' -H 'Content-Type: application/octet-stream' -T - -X POST "$endpoint")
  t1=$(date +%s.%N)
  [[ $code == 202 ]] || { echo "baseline upload answered $code" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

compress_only() {
  local t0 t1
  t0=$(date +%s.%N)
  gzip -c "$big" >/dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

agent() {  # file -> "seconds peak_kib"
  if ! /usr/bin/time -v "$BUILD/bench/upload-bench" upload "$url" "$token" "$company" "$1" >"$work/agent.out" 2>"$work/agent.time"; then
    cat "$work/agent.time" >&2
    return 1
  fi
  echo "$(cat "$work/agent.out") $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/agent.time")"
}

best_base=999999 best_agent=999999 best_gzip=999999 rss_big=0
for _ in 1 2; do
  g=$(compress_only)
  best_gzip=$(awk -v x="$best_gzip" -v y="$g" 'BEGIN { print (y < x ? y : x) }')
  b=$(baseline) || exit 1
  out=$(agent "$big") || exit 1
  read -r a rss <<<"$out"
  best_base=$(awk -v x="$best_base" -v y="$b" 'BEGIN { print (y < x ? y : x) }')
  best_agent=$(awk -v x="$best_agent" -v y="$a" 'BEGIN { print (y < x ? y : x) }')
  ((rss > rss_big)) && rss_big=$rss
done
out=$(agent "$small") || exit 1
read -r _ rss_small <<<"$out"

echo "upload of $(mib "$size" 1) MiB Day Book (UTF-16) to cloud-sim, best of 2:"
echo "  gzip -c >/dev/null (bound):     ${best_gzip}s  $(mib "$size" "$best_gzip") MiB/s"
echo "  gzip -c | curl -T - -X POST:    ${best_base}s  $(mib "$size" "$best_base") MiB/s"
echo "  agent UploadDayBookImport:      ${best_agent}s  $(mib "$size" "$best_agent") MiB/s"
echo "  agent throughput vs curl:       $(awk -v a="$best_agent" -v b="$best_base" 'BEGIN { printf "%.0f%%", b / a * 100 }')"
echo "  agent throughput vs gzip alone: $(awk -v a="$best_agent" -v b="$best_gzip" 'BEGIN { printf "%.0f%%", b / a * 100 }')"
echo "  agent peak RSS: 150 MiB upload ${rss_big} KiB, 1.5 MiB upload ${rss_small} KiB (difference $((rss_big - rss_small)) KiB)"
what="Day Book upload, $(mib "$size" 1) MiB, gzip on the way (best of 2)"
bench_row "$what" "$(mib "$size" "$best_agent") MiB/s" "$(mib "$size" "$best_base") MiB/s gzip -c | curl -T - -X POST" \
  "$(bench_ratio "$best_agent" "$best_base")" "$((rss_big / 1024)) MiB ($((rss_small / 1024)) MiB at 1.5 MiB)"
bench_row "$what" "$(mib "$size" "$best_agent") MiB/s" "$(mib "$size" "$best_gzip") MiB/s gzip -c >/dev/null" \
  "$(bench_ratio "$best_agent" "$best_gzip")" "-"
