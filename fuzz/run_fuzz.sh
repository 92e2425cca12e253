#!/usr/bin/env bash
# run_fuzz.sh BINARY NAME SECONDS SOURCE_DIR: runs one fuzz target over its seeds for a
# bounded time; new inputs go to a scratch folder, never into the repository.
set -euo pipefail
bin=$1 name=$2 seconds=$3 src=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dirs=("$work/corpus")
mkdir -p "$work/corpus"
[ -d "$src/fuzz/seeds/$name" ] && dirs+=("$src/fuzz/seeds/$name")
if [ -f "$src/fuzz/seeds/$name.extra" ]; then
  while IFS= read -r d; do
    [ -n "$d" ] && [ -d "$src/$d" ] && dirs+=("$src/$d")
  done < "$src/fuzz/seeds/$name.extra"
fi
cd "$work"
"$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 "${dirs[@]}"
