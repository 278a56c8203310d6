#!/usr/bin/env bash
# Every fuzz target for a fixed number of executions (a million unless
# FUZZ_RUNS says otherwise): executions, crashes (must be 0), time.
set -euo pipefail
cd "$(dirname "$0")/.."
exec fuzz/run.sh --runs "${FUZZ_RUNS:-1000000}"
