#!/usr/bin/env bash
# Size of the page as shipped: the script bundle and the style sheet, raw and
# gzip-compressed, from the build's copy of the page (built if missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/row.bash"
dist=${TAVRIX_BUILD:-$root/${BUILD:-build}}/src/shell/assets/dist
if ! compgen -G "$dist/assets/*.js" >/dev/null; then
  dist=$(mktemp -d)
  trap 'rm -rf "$dist"' EXIT
  (cd "$root/frontend" && npm run --silent build -- --outDir "$dist" --emptyOutDir --logLevel warn)
fi
for f in "$dist"/assets/*.js "$dist"/assets/*.css; do
  raw=$(stat -c %s "$f")
  gz=$(gzip -9c "$f" | wc -c)
  printf "page %-4s %s: %d bytes, %d bytes gzip (%.1f KB)\n" "${f##*.}" "$(basename "$f")" "$raw" "$gz" \
    "$(awk "BEGIN { print $gz / 1024 }")"
  bench_row "page ${f##*.} as shipped, gzip -9" "$(awk "BEGIN { printf \"%.1f KiB\", $gz / 1024 }")" "-" "-"
done
# Everything the binaries embed: the page, its fonts and images.
total=$(find "$dist" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
printf "page all: %d files, %d bytes (%.1f KB) embedded\n" "$(find "$dist" -type f | wc -l)" "$total" \
  "$(awk "BEGIN { print $total / 1024 }")"
bench_row "page, everything embedded in the binaries" "$(awk "BEGIN { printf \"%.1f KiB\", $total / 1024 }")" "-" "-"
