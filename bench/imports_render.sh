#!/usr/bin/env bash
# The Imports view over a thousand imports in Chromium: time from a search
# or filter change to the next frame (target under 100 ms).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/row.bash"
dist=${TAVRIX_BUILD:-$root/${BUILD:-build}}/src/shell/assets/dist
[[ -f $dist/index.html ]] || cmake --build "${TAVRIX_BUILD:-$root/${BUILD:-build}}" --target page_assets >/dev/null
E2E_DIR=$root/e2e node "$root/bench/imports_render.mjs" "$dist" | while read -r name med max; do
  printf 'imports view, 1,000 imports, %s change to next frame: median %s ms, max %s ms (target < 100 ms)\n' "$name" "$med" "$max"
  bench_row "Imports view, 1,000 imports, $name change to next frame (median)" "$med ms (max $max)" "100 ms target" \
    "$(bench_ratio "$med" 100)"
done
