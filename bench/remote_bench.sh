#!/usr/bin/env bash
# remote_bench.sh BENCH_BINARY [MEGABYTES [ROUNDS]]
# Starts the reference backup server with a throw-away certificate and measures upload and
# download of an archive (default 50 MB) through the remote backup client against copying
# the same bytes over plain TLS to the same server process (limit 1.5x each).
set -euo pipefail
bin=$1
mb=${2:-50}
rounds=${3:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid"; rm -rf "$work"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/key.pem" \
  -out "$work/cert.pem" -days 1 -subj /CN=localhost -addext subjectAltName=DNS:localhost 2>/dev/null
printf 'localhost\r\n' > "$work/addr.txt"
/usr/bin/python3 "$here/tools/backup-server/backup_server.py" --port 0 --cert "$work/cert.pem" \
  --key "$work/key.pem" --state "$work/state" --account bench@apa-sat.ro:BENCH > "$work/port" &
pid=$!
for _ in $(seq 50); do grep -q PORT "$work/port" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/PORT/ {print $2}' "$work/port")
"$bin" "$port" "$work/cert.pem" "file://$work/addr.txt" "$work/state" "$mb" "$rounds"
