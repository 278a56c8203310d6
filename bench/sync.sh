#!/usr/bin/env bash
# Sync engine against tally-sim and cloud-sim, in one run on the same data:
#  - a ~300 MiB export streamed to a spool file with hashing, beside
#    `curl --data-binary @envelope -o file`, and the agent's peak memory at
#    ~300 MiB and ~3 MiB;
#  - a two-year (~1 GB) Day Book synced end to end, beside the sum of the
#    raw exports (curl) and streamed `gzip -c | curl -T - -X POST` uploads of the
#    same chunks;
#  - then 1% of those vouchers edited and an incremental run, its sweep
#    beside curl exporting the same edited vouchers and uploading them.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/row.bash
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target sync-bench tally-export-bench tally-sim cloud-sim -j2 >/dev/null

bench_work

to=$(date +%F)
from=$(date -d "$to - 729 days" +%F)
bench_sims "$BUILD" bench-pass "$from" --seed 1 --from "$from" --to "$to" --per-day "${PER_DAY:-700}"
port=$tally_port url=$cloud_url

secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
mibps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / 1048576 / s }'; }
envelope() { "$BUILD/bench/tally-export-bench" --envelope --port "$port" --from "$1" --to "$2" >"$work/envelope.xml"; }
curl_export() {  # from to file -> "bytes seconds"
  envelope "$1" "$2"
  curl -s -H 'Content-Type: text/xml;charset=utf-8' --data-binary @"$work/envelope.xml" "$tally_url/" -o "$3" \
    -w '%{size_download} %{time_total}\n'
}
agent_spool() {  # from to -> "peak_kib bytes seconds"
  mkdir -p "$work/spool"
  /usr/bin/time -v "$BUILD/bench/sync-bench" spool "$port" "$1" "$2" "$work/spool" >"$work/spool.out" 2>"$work/spool.time"
  echo "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/spool.time") $(cat "$work/spool.out")"
}

# 1. One large export to spool with hashing, against curl to a file.
large_to=$(date -d "$from + 214 days" +%F)
small_to=$(date -d "$from + 1 days" +%F)
rounds=$(bench_rounds 5 3)
ag=() cu=()
for round in $(seq "$rounds"); do
  read -r rss_large bytes_large s <<<"$(agent_spool "$from" "$large_to")"
  a=$(mibps "$bytes_large" "$s")
  read -r cbytes cs <<<"$(curl_export "$from" "$large_to" "$work/curl.xml")"
  c=$(mibps "$cbytes" "$cs")
  rm -f "$work/curl.xml"
  echo "round $round: spool+hash $a MiB/s, curl -o file $c MiB/s"
  ag+=("$a") cu+=("$c")
done
read -r med_agent min_agent max_agent < <(bench_stats "${ag[@]}")
read -r med_curl min_curl max_curl < <(bench_stats "${cu[@]}")
read -r rss_small bytes_small _ <<<"$(agent_spool "$from" "$small_to")"

# 2. The whole span through the engine, then the plain tools over the same chunks.
token=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
  -d '{"email":"demo@tavrix.test","password":"bench-pass"}' "$url/api/auth/sign-in/email" |
  tr -d '\r' | sed -n 's/^set-auth-token: //Ip')
read -r run_secs import_secs chunks created _ < <("$BUILD/bench/sync-bench" run "$port" "$url" demo@tavrix.test bench-pass "$from" "$to" "$work/cfg")

# 3. Edit 1% of the vouchers before today, then an incremental run: its
#    sweep asks Tally for those alone.
state() { curl -s "$tally_url/__admin/state" | grep -o "\"$1\":[0-9]*" | cut -d: -f2; }
vouchers=$(state vouchers)
alter_before=$(state lastAlterId)
edits=$((vouchers / 100))
curl -s -o /dev/null -H 'Content-Type: application/json' \
  -d "{\"count\": $edits, \"to\": \"$(date -d "$to - 1 day" +%F)\"}" "$tally_url/__admin/edit"
read -r _ _ _ _ sweep_secs sweep_import sweep_updated < <("$BUILD/bench/sync-bench" run "$port" "$url" demo@tavrix.test bench-pass - - "$work/cfg")

company=$(curl -s -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d '{"name":"Bench Baseline"}' \
  "$url/api/org/tally/companies" | grep -o '"id":"[^"]*"' | head -1 | cut -d'"' -f4)
curl -s -o /dev/null -H 'Content-Type: application/json' -d '{"online":false}' "$url/__admin/worker"
export_total=0 upload_total=0 bytes_total=0
cur=$from
while [[ ! $cur > $to ]]; do
  end=$(date -d "$cur + 30 days" +%F)
  [[ $end > $to ]] && end=$to
  read -r b s <<<"$(curl_export "$cur" "$end" "$work/chunk.xml")"
  export_total=$(awk -v x="$export_total" -v y="$s" 'BEGIN { print x + y }')
  bytes_total=$((bytes_total + b))
  t0=$(date +%s.%N)
  code=$(gzip -c "$work/chunk.xml" | curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" \
    -H 'Content-Encoding: gzip' -H 'Content-Type: application/octet-stream' -T - -X POST \
    "$url/api/org/tally/day-book/import?companyId=$company&fileName=daybook-$cur-$end.xml&force=true&source=agent")
  t1=$(date +%s.%N)
  [[ $code == 202 ]] || { echo "baseline upload answered $code" >&2; exit 1; }
  upload_total=$(awk -v x="$upload_total" -v y="$(secs "$t0" "$t1")" 'BEGIN { print x + y }')
  rm -f "$work/chunk.xml"
  cur=$(date -d "$end + 1 day" +%F)
done
base_total=$(awk -v x="$export_total" -v y="$upload_total" 'BEGIN { printf "%.3f", x + y }')

# The same edited vouchers with the plain tools: one filtered export, one upload.
"$BUILD/bench/tally-export-bench" --envelope --port "$port" --from "$from" --to "$to" \
  --edited-after "$alter_before" >"$work/envelope.xml"
read -r sweep_bytes sweep_export < <(curl -s -H 'Content-Type: text/xml;charset=utf-8' --data-binary @"$work/envelope.xml" \
  "$tally_url/" -o "$work/sweep.xml" -w '%{size_download} %{time_total}\n')
t0=$(date +%s.%N)
code=$(gzip -c "$work/sweep.xml" | curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" \
  -H 'Content-Encoding: gzip' -H 'Content-Type: application/octet-stream' -T - -X POST \
  "$url/api/org/tally/day-book/import?companyId=$company&fileName=daybook-sweep-$to.xml&force=true&source=agent")
t1=$(date +%s.%N)
[[ $code == 202 ]] || { echo "baseline sweep upload answered $code" >&2; exit 1; }
sweep_base=$(awk -v x="$sweep_export" -v y="$(secs "$t0" "$t1")" 'BEGIN { printf "%.3f", x + y }')

echo "sync engine (tally-sim $from..$to, ${PER_DAY:-700} vouchers a day):"
printf '  export to spool with SHA-256, %.1f MB: agent %s MiB/s, curl -o file %s MiB/s, ratio %s (median of %s)\n' \
  "$(awk -v b="$bytes_large" 'BEGIN{print b/1e6}')" "$med_agent" "$med_curl" \
  "$(awk -v a="$med_agent" -v c="$med_curl" 'BEGIN { printf "%.2f", a / c }')" "$rounds"
printf '  agent peak RSS: %.1f MB export %s KiB, %.1f MB export %s KiB (difference %s KiB)\n' \
  "$(awk -v b="$bytes_large" 'BEGIN{print b/1e6}')" "$rss_large" "$(awk -v b="$bytes_small" 'BEGIN{print b/1e6}')" \
  "$rss_small" "$((rss_large - rss_small))"
printf '  two-year run: %s chunks, %s vouchers created, %.1f MB, %ss end to end (following every import to its end)\n' \
  "$chunks" "$created" "$(awk -v b="$bytes_total" 'BEGIN{print b/1e6}')" "$run_secs"
own=$(awk -v a="$run_secs" -v b="$import_secs" 'BEGIN { printf "%.3f", a - b }')
printf '  of which waiting for cloud-sim to import: %ss; the agent'"'"'s own export, spool and upload: %ss\n' "$import_secs" "$own"
printf '  plain tools over the same chunks: export %.3fs + gzip|curl -T - upload %.3fs = %ss\n' "$export_total" "$upload_total" "$base_total"
printf '  agent / plain: %s end to end, %s without the import wait\n' \
  "$(awk -v a="$run_secs" -v b="$base_total" 'BEGIN { printf "%.2f", a / b }')" \
  "$(awk -v a="$own" -v b="$base_total" 'BEGIN { printf "%.2f", a / b }')"
sweep_own=$(awk -v a="$sweep_secs" -v b="$sweep_import" 'BEGIN { printf "%.3f", a - b }')
printf '  sweep after editing %s of %s vouchers: %s updated, %.1f MB, %ss (of which %ss waiting for the import)\n' \
  "$edits" "$vouchers" "$sweep_updated" "$(awk -v b="$sweep_bytes" 'BEGIN{print b/1e6}')" "$sweep_secs" "$sweep_import"
printf '  plain tools sending the same vouchers: filtered export + gzip|curl -T - upload = %ss; agent / plain %s\n' \
  "$sweep_base" "$(awk -v a="$sweep_own" -v b="$sweep_base" 'BEGIN { printf "%.2f", a / b }')"

bench_row "export to spool with SHA-256, $(awk -v b="$bytes_large" 'BEGIN{printf "%.0f", b/1e6}') MB (median of $rounds)" \
  "$(bench_cell MiB/s "$med_agent" "$min_agent" "$max_agent")" \
  "$(bench_cell MiB/s "$med_curl" "$min_curl" "$max_curl") curl -o file, same answer" \
  "$(bench_ratio "$med_curl" "$med_agent")" \
  "$((rss_large / 1024)) MiB ($((rss_small / 1024)) MiB at $(awk -v b="$bytes_small" 'BEGIN{printf "%.0f", b/1e6}') MB)"
bench_row "two-year sync (one run), $chunks chunks, $(awk -v b="$bytes_total" 'BEGIN{printf "%.0f", b/1e6}') MB, without the import wait" \
  "${own} s" "${base_total} s curl export + gzip|curl -T - per chunk" "$(bench_ratio "$own" "$base_total")"
bench_row "sweep after editing $edits vouchers (one run), without the import wait" \
  "${sweep_own} s" "${sweep_base} s filtered curl export + gzip|curl -T -" "$(bench_ratio "$sweep_own" "$sweep_base")"
