#!/usr/bin/env bash
# store_bench.sh BUILD_DIR [FOLDER]: builds a data folder of 5,000 consumers and 200 months
# (1,000,000 invoices) with bench_store_gen unless FOLDER already holds one, then runs
# bench_store on it.  BUILD_DIR is a build configured with -DVODRA_BENCH=ON (use a build
# without sanitizers for meaningful figures).
set -euo pipefail
build=$1
folder=${2:-}
cleanup=""
if [ -z "$folder" ]; then
  folder=$(mktemp -d)
  cleanup=$folder
fi
trap '[ -n "$cleanup" ] && rm -rf "$cleanup"' EXIT
if [ ! -f "$folder/Facturi.dbf" ]; then
  "$build/bench/bench_store_gen" "$folder" 5000 200
fi
"$build/bench/bench_store" "$folder"
