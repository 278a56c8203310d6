#!/usr/bin/env bash
# The fault matrix, full: a year of vouchers at a busy company's rate, every
# case, with the time each takes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target fault-matrix -j2 >/dev/null
"$BUILD/tests/faults/fault-matrix" --days "${FAULT_DAYS:-365}" --per-day "${FAULT_PER_DAY:-60}" \
  --export-timeout-ms 20000 --run-limit-seconds 600
