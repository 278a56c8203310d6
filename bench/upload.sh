#!/usr/bin/env bash
# Day Book upload: the agent's streamed gzip upload of a ~150 MiB export to
# cloud-sim, against `gzip -9 -c FILE | curl -T - -X POST` (which also
# streams: it sends while gzip still compresses) to the same endpoint in the
# same run, and against `gzip -9 -c FILE >/dev/null`, the compression alone
# at the agent's level, which no upload can beat; peak memory of the agent's upload at 150 MiB and at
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
  code=$(gzip -9 -c "$big" | curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" \
    -H 'Content-Encoding: gzip' -H 'Content-Type: application/octet-stream' -T - -X POST "$endpoint")
  t1=$(date +%s.%N)
  [[ $code == 202 ]] || { echo "baseline upload answered $code" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

compress_only() {
  local t0 t1
  t0=$(date +%s.%N)
  gzip -9 -c "$big" >/dev/null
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

# Interleaved rounds: the three compete for the same machine in turn, so a
# busy spell hits all of them alike.
rounds=$(bench_rounds 5 3)
gz=() base=() ag=() rss_big=0
for _ in $(seq "$rounds"); do
  gz+=("$(compress_only)")
  out=$(agent "$big") || exit 1
  read -r a rss <<<"$out"
  ag+=("$a")
  base+=("$(baseline)") || exit 1
  ((rss > rss_big)) && rss_big=$rss
done
out=$(agent "$small") || exit 1
read -r _ rss_small <<<"$out"
read -r med_gzip min_gzip max_gzip < <(bench_stats "${gz[@]}")
read -r med_base min_base max_base < <(bench_stats "${base[@]}")
read -r med_agent min_agent max_agent < <(bench_stats "${ag[@]}")
speed() { bench_cell MiB/s "$(mib "$size" "$1")" "$(mib "$size" "$3")" "$(mib "$size" "$2")"; }

echo "upload of $(mib "$size" 1) MiB Day Book (UTF-16) to cloud-sim, median of $rounds interleaved rounds (min–max):"
echo "  gzip -9 -c >/dev/null (bound):  $(speed "$med_gzip" "$min_gzip" "$max_gzip")"
echo "  gzip -9 -c | curl -T - -X POST: $(speed "$med_base" "$min_base" "$max_base")"
echo "  agent UploadDayBookImport:      $(speed "$med_agent" "$min_agent" "$max_agent")"
echo "  agent peak RSS: 150 MiB upload ${rss_big} KiB, 1.5 MiB upload ${rss_small} KiB (difference $((rss_big - rss_small)) KiB)"
what="Day Book upload, $(mib "$size" 1) MiB, gzip on the way (median of $rounds)"
bench_row "$what" "$(speed "$med_agent" "$min_agent" "$max_agent")" \
  "$(speed "$med_base" "$min_base" "$max_base") gzip -9 -c | curl -T - -X POST" \
  "$(bench_ratio "$med_agent" "$med_base")" "$((rss_big / 1024)) MiB ($((rss_small / 1024)) MiB at 1.5 MiB)"
bench_row "$what" "$(speed "$med_agent" "$min_agent" "$max_agent")" \
  "$(speed "$med_gzip" "$min_gzip" "$max_gzip") gzip -9 -c >/dev/null" "$(bench_ratio "$med_agent" "$med_gzip")" "-"

# The largest export the agent uploads unsplit over a 512 kbit/s uplink:
# once, against the time its compressed bytes need on the wire.
kbps=512
curl -s -o /dev/null -H 'Content-Type: application/json' -d "{\"kbps\":$kbps}" "$url/__admin/upload-kbps"
out=$(agent "$big") || exit 1
curl -s -o /dev/null -H 'Content-Type: application/json' -d '{"kbps":0}' "$url/__admin/upload-kbps"
read -r slow _ <<<"$out"
wire=$(gzip -9 -c "$big" | wc -c)
bound=$(awk -v b="$wire" -v k="$kbps" 'BEGIN { printf "%.3f", b * 8 / (k * 1000) }')
echo "  at $kbps kbit/s: ${slow}s for $(mib "$wire" 1) MiB compressed (the line alone: ${bound}s)"
bench_row "Day Book upload, $(mib "$size" 1) MiB (the largest unsplit) at $kbps kbit/s, completed" "${slow} s" \
  "${bound} s its $(mib "$wire" 1) MiB on the line" "$(bench_ratio "$slow" "$bound")" "-"
