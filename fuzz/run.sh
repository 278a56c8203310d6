#!/usr/bin/env bash
# Builds the fuzz targets (clang-19, libFuzzer with address and undefined
# behaviour checks, in build-fuzz) and runs each from its seed corpus:
#   fuzz/run.sh --seconds N   each for N seconds (make test)
#   fuzz/run.sh --runs N      each for N executions (make bench)
# A crash, leak, undefined behaviour, failed property or hang (over 10 s for
# one input) fails the run; the input is kept in build-fuzz/artifacts/.
# Targets run one at a time; new inputs they find go to a scratch folder,
# never into the committed seeds. FUZZ_TARGETS="a b" runs only those.
set -euo pipefail
cd "$(dirname "$0")/.."
FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
JOBS=${JOBS:-2}

case ${1:-} in
  --seconds) limit=(-max_total_time="$2") ;;
  --runs) limit=(-runs="$2") ;;
  *) echo "usage: fuzz/run.sh --seconds N | --runs N" >&2; exit 2 ;;
esac

if ! command -v clang++-19 >/dev/null; then
  echo "fuzz: clang++-19 not installed (scripts/setup installs it)" >&2
  exit 1
fi
cmake -S . -B "$FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DTAVRIX_GUI=OFF -DTAVRIX_FUZZ=ON \
  -DTAVRIX_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
cmake --build "$FUZZ_BUILD" --target fuzz -j "$JOBS" >"$FUZZ_BUILD/fuzz-build.log" 2>&1 ||
  { tail -50 "$FUZZ_BUILD/fuzz-build.log" >&2; exit 1; }

targets=${FUZZ_TARGETS:-$(cd fuzz/corpus && echo *)}
artifacts=$FUZZ_BUILD/artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0 passed=0
printf '%-16s %12s %8s %9s %s\n' target executions crashes seconds "exec/s"
for name in $targets; do
  bin=$FUZZ_BUILD/fuzz/fuzz_$name
  mkdir -p "$scratch/$name"
  log=$scratch/$name.log
  start=$(date +%s.%N)
  status=0
  "$bin" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$scratch/$name" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  end=$(date +%s.%N)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  crashes=0
  if ((status != 0)); then
    crashes=1
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  printf '%-16s %12s %8s %9s %s\n' "$name" "${runs:-?}" "$crashes" "$secs" \
    "$(awk -v r="${runs:-0}" -v s="$secs" 'BEGIN { printf "%d", (s > 0 ? r / s : 0) }')"
  if ((status != 0)); then
    echo "---- fuzz_$name failed (exit $status); its input is in $artifacts/:" >&2
    grep -v '^#\|^INFO\|^stat::' "$log" | tail -40 >&2
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
