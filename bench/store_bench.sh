#!/usr/bin/env bash
# store_bench.sh BUILD_DIR [FOLDER]: builds a data folder of 5,000 consumers and 200 months
# (1,000,000 invoices) with bench_store_gen unless FOLDER already holds one, then runs
# bench_store on it, then `vodractl sql` COUNT(*) and SELECT * of every invoice against the sqlite3
# command on the native copy bench_store leaves there (time and peak memory of each, best
# of five).  BUILD_DIR is a build configured with -DVODRA_BENCH=ON (use a build without
# sanitizers for meaningful figures).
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
status=0
"$build/bench/bench_store" "$folder" || status=$?

# Seconds and peak kilobytes of a command, its output thrown away; best time of five, taken
# with the shell's microsecond clock (a COUNT(*) takes a few hundredths of a second, below
# what /usr/bin/time tells apart).
measure() {
  local best="" mem=""
  for _ in 1 2 3 4 5; do
    local line t0 t1
    t0=$EPOCHREALTIME
    line=$( { /usr/bin/time -f "%M" "$@" > /dev/null; } 2>&1 | tail -n 1)
    t1=$EPOCHREALTIME
    local s m=$line
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; fi
    if [ -z "$mem" ] || [ "$m" -gt "$mem" ]; then mem=$m; fi
  done
  echo "$best $mem"
}
if [ -f "$folder/native.sqlite" ]; then
  read -r ctl_s ctl_kb < <(measure "$build/vodractl" sql "$folder" 'SELECT * FROM "Facturi.dbf"')
  read -r nat_s nat_kb < <(measure sqlite3 -header -tabs "$folder/native.sqlite" 'SELECT * FROM Facturi')
  ratio=$(awk -v a="$ctl_s" -v b="$nat_s" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  verdict=ok
  if ! awk -v r="$ratio" -v m="$ctl_kb" 'BEGIN { exit !(r <= 1.5 && m <= 50 * 1024) }'; then
    verdict=MISSED
    status=1
  fi
  read -r cc_s cc_kb < <(measure "$build/vodractl" sql "$folder" 'SELECT COUNT(*) FROM "Facturi.dbf"')
  read -r nc_s nc_kb < <(measure sqlite3 "$folder/native.sqlite" 'SELECT COUNT(*) FROM Facturi')
  cratio=$(awk -v a="$cc_s" -v b="$nc_s" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  cverdict=ok
  if ! awk -v r="$cratio" 'BEGIN { exit !(r <= 1.3) }'; then
    cverdict=MISSED
    status=1
  fi
  echo "vodractl sql COUNT(*) of every invoice: ${cc_s} s; sqlite3 on the native copy: ${nc_s} s; ratio $cratio (target <= 1.3) $cverdict"
  echo "vodractl sql SELECT * of every invoice: ${ctl_s} s, $((ctl_kb / 1024)) MB; sqlite3 on the native copy: ${nat_s} s, $((nat_kb / 1024)) MB; ratio $ratio (targets: <= 1.5, <= 50 MB) $verdict"
fi
exit $status
