#!/usr/bin/env bash
# Sync engine against tally-sim and cloud-sim on the same data, each figure
# the median of interleaved rounds (agent, plain tools, agent...):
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

# 2. The whole span through the engine, then the plain tools over the same
#    chunks, in interleaved rounds; each agent round starts from a fresh
#    folder, so it sends every chunk again.
token=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
  -d '{"email":"demo@tavrix.test","password":"bench-pass"}' "$url/api/auth/sign-in/email" |
  tr -d '\r' | sed -n 's/^set-auth-token: //Ip')
company=
worker() { curl -s -o /dev/null -H 'Content-Type: application/json' -d "{\"online\":$1}" "$url/__admin/worker"; }
plain_upload() {  # file name -> seconds; cloud-sim's worker is off, so nothing waits on an import
  local t0 t1 code
  t0=$(date +%s.%N)
  code=$(gzip -c "$1" | curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $token" \
    -H 'Content-Encoding: gzip' -H 'Content-Type: application/octet-stream' -T - -X POST \
    "$url/api/org/tally/day-book/import?companyId=$company&fileName=$2&force=true&source=agent")
  t1=$(date +%s.%N)
  [[ $code == 202 ]] || { echo "baseline upload answered $code" >&2; return 1; }
  secs "$t0" "$t1"
}
plain_sync() {  # -> "seconds bytes" for curl exports and gzip|curl uploads of every chunk
  local cur end b s export_total=0 upload_total=0 bytes_total=0
  cur=$from
  while [[ ! $cur > $to ]]; do
    end=$(date -d "$cur + 30 days" +%F)
    [[ $end > $to ]] && end=$to
    read -r b s <<<"$(curl_export "$cur" "$end" "$work/chunk.xml")"
    export_total=$(awk -v x="$export_total" -v y="$s" 'BEGIN { print x + y }')
    bytes_total=$((bytes_total + b))
    s=$(plain_upload "$work/chunk.xml" "daybook-$cur-$end.xml") || return 1
    upload_total=$(awk -v x="$upload_total" -v y="$s" 'BEGIN { print x + y }')
    rm -f "$work/chunk.xml"
    cur=$(date -d "$end + 1 day" +%F)
  done
  echo "$(awk -v x="$export_total" -v y="$upload_total" 'BEGIN { printf "%.3f", x + y }') $bytes_total"
}
sync_rounds=$(bench_rounds 3 1)
own_all=() base_all=() import_all=()
for round in $(seq "$sync_rounds"); do
  worker true
  read -r run_secs import_secs chunks made _ < \
    <("$BUILD/bench/sync-bench" run "$port" "$url" demo@tavrix.test bench-pass "$from" "$to" "$work/cfg$round")
  own=$(awk -v a="$run_secs" -v b="$import_secs" 'BEGIN { printf "%.3f", a - b }')
  [[ -n ${created:-} ]] || created=$made
  worker false
  # The plain tools' own company, made once the agent has linked its own.
  [[ -n $company ]] || company=$(curl -s -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d '{"name":"Bench Baseline"}' "$url/api/org/tally/companies" | grep -o '"id":"[^"]*"' | head -1 | cut -d'"' -f4)
  plain=$(plain_sync)
  read -r base_total bytes_total <<<"$plain"
  echo "round $round: agent ${own}s (and ${import_secs}s waiting for imports), plain tools ${base_total}s"
  own_all+=("$own") base_all+=("$base_total") import_all+=("$import_secs")
done
read -r own own_min own_max < <(bench_stats "${own_all[@]}")
read -r base_total base_min base_max < <(bench_stats "${base_all[@]}")
read -r import_secs _ _ < <(bench_stats "${import_all[@]}")

# 3. Edit 1% of the vouchers before today, then an incremental run: its
#    sweep asks Tally for those alone; the plain tools export the same edited
#    vouchers with a filter and upload them. Interleaved rounds, new edits
#    each.
state() { curl -s "$tally_url/__admin/state" | grep -o "\"$1\":[0-9]*" | cut -d: -f2; }
vouchers=$(state vouchers)
edits=$((vouchers / 100))
sweep_own_all=() sweep_base_all=()
for round in $(seq "$sync_rounds"); do
  alter_before=$(state lastAlterId)
  curl -s -o /dev/null -H 'Content-Type: application/json' \
    -d "{\"count\": $edits, \"to\": \"$(date -d "$to - 1 day" +%F)\"}" "$tally_url/__admin/edit"
  worker true
  read -r _ _ _ _ sweep_secs sweep_import sweep_updated < \
    <("$BUILD/bench/sync-bench" run "$port" "$url" demo@tavrix.test bench-pass - - "$work/cfg$sync_rounds")
  worker false
  "$BUILD/bench/tally-export-bench" --envelope --port "$port" --from "$from" --to "$to" \
    --edited-after "$alter_before" >"$work/envelope.xml"
  read -r sweep_bytes sweep_export < <(curl -s -H 'Content-Type: text/xml;charset=utf-8' --data-binary @"$work/envelope.xml" \
    "$tally_url/" -o "$work/sweep.xml" -w '%{size_download} %{time_total}\n')
  s=$(plain_upload "$work/sweep.xml" "daybook-sweep-$to-$round.xml")
  sweep_own_all+=("$(awk -v a="$sweep_secs" -v b="$sweep_import" 'BEGIN { printf "%.3f", a - b }')")
  sweep_base_all+=("$(awk -v x="$sweep_export" -v y="$s" 'BEGIN { printf "%.3f", x + y }')")
  echo "sweep round $round: agent ${sweep_own_all[-1]}s, plain tools ${sweep_base_all[-1]}s"
done
read -r sweep_own sweep_own_min sweep_own_max < <(bench_stats "${sweep_own_all[@]}")
read -r sweep_base sweep_base_min sweep_base_max < <(bench_stats "${sweep_base_all[@]}")

echo "sync engine (tally-sim $from..$to, ${PER_DAY:-700} vouchers a day):"
printf '  export to spool with SHA-256, %.1f MB: agent %s MiB/s, curl -o file %s MiB/s, ratio %s (median of %s)\n' \
  "$(awk -v b="$bytes_large" 'BEGIN{print b/1e6}')" "$med_agent" "$med_curl" \
  "$(awk -v a="$med_agent" -v c="$med_curl" 'BEGIN { printf "%.2f", a / c }')" "$rounds"
printf '  agent peak RSS: %.1f MB export %s KiB, %.1f MB export %s KiB (difference %s KiB)\n' \
  "$(awk -v b="$bytes_large" 'BEGIN{print b/1e6}')" "$rss_large" "$(awk -v b="$bytes_small" 'BEGIN{print b/1e6}')" \
  "$rss_small" "$((rss_large - rss_small))"
printf '  two-year run: %s chunks, %s vouchers created in the first round, %.1f MB (median of %s rounds)\n' \
  "$chunks" "$created" "$(awk -v b="$bytes_total" 'BEGIN{print b/1e6}')" "$sync_rounds"
printf '  the agent'"'"'s own export, spool and upload: %ss (%s–%s), besides %ss waiting for cloud-sim to import\n' \
  "$own" "$own_min" "$own_max" "$import_secs"
printf '  plain tools over the same chunks, curl export + gzip|curl -T - upload: %ss (%s–%s); agent / plain %s\n' \
  "$base_total" "$base_min" "$base_max" "$(bench_ratio "$own" "$base_total")"
printf '  sweep after editing %s of %s vouchers: %s updated, %.1f MB, agent %ss (%s–%s) without the import wait\n' \
  "$edits" "$vouchers" "$sweep_updated" "$(awk -v b="$sweep_bytes" 'BEGIN{print b/1e6}')" "$sweep_own" "$sweep_own_min" "$sweep_own_max"
printf '  plain tools sending the same vouchers, filtered export + gzip|curl -T - upload: %ss (%s–%s); agent / plain %s\n' \
  "$sweep_base" "$sweep_base_min" "$sweep_base_max" "$(bench_ratio "$sweep_own" "$sweep_base")"

bench_row "export to spool with SHA-256, $(awk -v b="$bytes_large" 'BEGIN{printf "%.0f", b/1e6}') MB (median of $rounds)" \
  "$(bench_cell MiB/s "$med_agent" "$min_agent" "$max_agent")" \
  "$(bench_cell MiB/s "$med_curl" "$min_curl" "$max_curl") curl -o file, same answer" \
  "$(bench_ratio "$med_curl" "$med_agent")" \
  "$((rss_large / 1024)) MiB ($((rss_small / 1024)) MiB at $(awk -v b="$bytes_small" 'BEGIN{printf "%.0f", b/1e6}') MB)"
bench_row "two-year sync, $chunks chunks, $(awk -v b="$bytes_total" 'BEGIN{printf "%.0f", b/1e6}') MB, without the import wait (median of $sync_rounds)" \
  "$own s ($own_min–$own_max)" "$base_total s ($base_min–$base_max) curl export + gzip|curl -T - per chunk" \
  "$(bench_ratio "$own" "$base_total")"
bench_row "sweep after editing $edits vouchers, without the import wait (median of $sync_rounds)" \
  "$sweep_own s ($sweep_own_min–$sweep_own_max)" "$sweep_base s ($sweep_base_min–$sweep_base_max) filtered curl export + gzip|curl -T -" \
  "$(bench_ratio "$sweep_own" "$sweep_base")"
