#!/usr/bin/env bash
# Sync history read: 50 newest of 10,000 stored runs, through the app's
# history method and the page's JSON. Budget: 20 ms per read.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
"$BUILD/bench/sync_history_bench" --benchmark_counters_tabular=true
