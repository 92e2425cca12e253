#!/usr/bin/env bash
# archive_bench.sh BENCH_BINARY [MEGABYTES]
# Generates a data folder of dBase-like tables (default 200 MB), then measures side by side:
#   save:    gzip -9 over every table   vs  SaveArchive  (limit 0.3x)
#   restore: gzip -dc of those files    vs  RestoreArchive (limit 0.6x)
# pigz (when installed) is timed beside them as a reference only.  Each side runs twice,
# alternating; the better time of each counts.  The machine's load is printed before and
# after: on a shared machine, run it when the load is low.
set -euo pipefail
bin=$1
mb=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prog/Data" "$work/gz" "$work/gunz"

/usr/bin/python3 - "$work/prog/Data" "$mb" <<'PY'
import random, struct, sys, os
folder, mb = sys.argv[1], int(sys.argv[2])
rnd = random.Random(2024)
surnames = [b"POPESCU", b"IONESCU", b"POPA", b"STAN", b"DUMITRU", b"GHEORGHE", b"MATEI", b"RUSU", b"MUNTEANU", b"S.C. APA SRL"]
names = [b"ION", b"MARIA", b"ANA", b"VASILE", b"ELENA", b"GHEORGHE", b"", b"IOAN"]
streets = [b"STR. MORII", b"STR. PRINCIPALA", b"STR. BISERICII", b"STR. SCOLII", b"", b"CALEA NATIONALA"]
locs = [b"VALENI", b"DEALU MARE", b"BUCIUMI", b"SATU NOU"]

def table(path, fields, count, make):
    rec_len = 1 + sum(f[2] for f in fields)
    hdr_len = 32 + 32 * len(fields) + 1
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBBIHH", 3, 124, 1, 31, count, hdr_len, rec_len) + b"\0" * 16 + b"\x01\0\0\0")
        for name, typ, length, dec in fields:
            f.write(name.ljust(11, b"\0") + typ + b"\0" * 4 + bytes([length, dec]) + b"\0" * 14)
        f.write(b"\r")
        buf = []
        for i in range(count):
            rec = b" " + b"".join(v[:l].ljust(l) if t == b"C" else v[:l].rjust(l)
                                  for v, (_, t, l, _) in zip(make(i), fields))
            buf.append(rec)
            if len(buf) == 4096:
                f.write(b"".join(buf)); buf = []
        f.write(b"".join(buf) + b"\x1a")
    return os.path.getsize(path)

num = lambda x, d=2: (b"%.*f" % (d, x))
date = lambda: b"%04d%02d%02d" % (rnd.choice([2022, 2023, 2024]), rnd.randint(1, 12), rnd.randint(1, 28))
oameni_f = [(b"IDOM", b"N", 10, 0), (b"NUMEP", b"C", 40, 0), (b"LOC", b"C", 30, 0), (b"STR", b"C", 40, 0),
            (b"NR", b"C", 10, 0), (b"TIP", b"N", 1, 0), (b"COTA", b"N", 10, 2), (b"REST", b"N", 12, 2),
            (b"SERIEC", b"C", 20, 0), (b"CANAL", b"C", 2, 0), (b"OBS", b"C", 60, 0)]
facturi_f = [(b"IDFACT", b"N", 10, 0), (b"IDOM", b"N", 10, 0), (b"SERIEF", b"C", 10, 0), (b"NRF", b"N", 10, 0),
             (b"DATAF", b"D", 8, 0), (b"CONSUMA", b"N", 12, 3), (b"PIERDERE", b"N", 12, 3), (b"PRETUA", b"N", 12, 4),
             (b"VALOARE", b"N", 12, 2), (b"TVA", b"N", 12, 2), (b"TOTAL", b"N", 12, 2), (b"OBS", b"C", 40, 0)]
chit_f = [(b"IDCHIT", b"N", 10, 0), (b"IDOM", b"N", 10, 0), (b"TIP", b"C", 1, 0), (b"NRC", b"N", 10, 0),
          (b"DATAC", b"D", 8, 0), (b"SUMA", b"N", 12, 2), (b"RESTANTA", b"N", 12, 2), (b"PENAL", b"N", 12, 2),
          (b"OBS", b"C", 50, 0)]
target = mb * 1024 * 1024
n_oameni = 60000
total = table(os.path.join(folder, "Oameni.dbf"), oameni_f, n_oameni, lambda i: [
    b"%d" % (i + 1), rnd.choice(surnames) + b" " + rnd.choice(names), rnd.choice(locs), rnd.choice(streets),
    b"%d" % rnd.randint(1, 300), b"%d" % rnd.randint(0, 2), num(rnd.choice([0, 3, 4.5])),
    num(rnd.choice([0, 0, 0, rnd.uniform(-50, 500)])), rnd.choice([b"", b"", b"AP%05d" % rnd.randint(1, 999)]),
    rnd.choice([b"DA", b"NU"]), b""])
fact_rec = 1 + sum(f[2] for f in facturi_f)
chit_rec = 1 + sum(f[2] for f in chit_f)
rest = target - total
n_fact = int(rest * 0.65) // fact_rec
n_chit = int(rest * 0.35) // chit_rec
total += table(os.path.join(folder, "Facturi.dbf"), facturi_f, n_fact, lambda i: [
    b"%d" % (i + 1), b"%d" % rnd.randint(1, n_oameni), b"APA", b"%d" % (i + 1000), date(),
    num(rnd.randint(0, 40), 3), num(0, 3), num(rnd.choice([5.2, 6.1, 7.35]), 4),
    num(rnd.uniform(0, 300)), num(0), num(rnd.uniform(0, 330)), b""])
total += table(os.path.join(folder, "Chitante.dbf"), chit_f, n_chit, lambda i: [
    b"%d" % (i + 1), b"%d" % rnd.randint(1, n_oameni), rnd.choice([b"C", b"C", b"O", b"B"]), b"%d" % (i + 1),
    date(), num(rnd.uniform(0, 300)), num(rnd.choice([0, 0, rnd.uniform(0, 100)])), num(0), b""])
with open(os.path.join(folder, "Vodra.i"), "wb") as f:
    f.write(b"[CONST]\r\nDENUMIRE=Apa Canal\r\n[INDEX]\r\nIDOM=60001\r\n")
print("generated %.1f MB of tables" % (total / 1048576.0))
PY

data="$work/prog/Data"
gzip_save() {
  local t0 t1
  t0=$(date +%s.%N)
  for f in "$data"/*; do gzip -9 -c "$f" > "$work/gz/$(basename "$f").gz"; done
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }' 
}
gzip_restore() {
  local t0 t1
  t0=$(date +%s.%N)
  for f in "$work"/gz/*.gz; do gzip -dc "$f" > "$work/gunz/$(basename "$f" .gz)"; done
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }' 
}
pigz_save() {
  local t0 t1
  t0=$(date +%s.%N)
  for f in "$data"/*; do pigz -9 -c "$f" > "$work/pgz/$(basename "$f").gz"; done
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
pigz_restore() {
  local t0 t1
  t0=$(date +%s.%N)
  for f in "$work"/pgz/*.gz; do pigz -dc "$f" > "$work/gunz/$(basename "$f" .gz)"; done
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
best() { printf '%s\n' "$@" | sort -g | head -1; }
have_pigz=$(command -v pigz || true)
mkdir -p "$work/pgz"

sync
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), cores: $(nproc)"
gs=(); gr=(); vs=(); vr=(); ps=(); pr=()
for round in 1 2; do
  gs+=("$(gzip_save)")
  gr+=("$(gzip_restore)")
  out=$("$bin" "$work/prog" "$work/out.vodra")
  threads=$(echo "$out" | awk '/^threads/ {print $2}')
  vs+=("$(echo "$out" | awk '/^save/ {print $2}')")
  vr+=("$(echo "$out" | awk '/^restore/ {print $2}')")
  if [ -n "$have_pigz" ]; then
    ps+=("$(pigz_save)")
    pr+=("$(pigz_restore)")
  fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
GS=$(best "${gs[@]}"); GR=$(best "${gr[@]}"); VS=$(best "${vs[@]}"); VR=$(best "${vr[@]}")
size=$(du -sm "$data" | cut -f1)
printf 'data folder: %s MB, archive %s MB, gzip files %s MB\n' "$size" \
  "$(du -m "$work/out.vodra" | cut -f1)" "$(du -sm "$work/gz" | cut -f1)"
echo "SaveArchive threads: $threads"
if [ -n "$have_pigz" ]; then
  awk -v ps="$(best "${ps[@]}")" -v pr="$(best "${pr[@]}")" -v gs="$GS" -v gr="$GR" 'BEGIN {
    printf "reference: pigz -9 %.2f s (%.2f of gzip -9), pigz -dc %.2f s (%.2f of gzip -dc)\n", ps, ps / gs, pr, pr / gr
  }'
fi
awk -v gs="$GS" -v vs="$VS" -v gr="$GR" -v vr="$VR" 'BEGIN {
  printf "save:    gzip -9  %7.2f s   SaveArchive    %7.2f s   ratio %.2f (limit 0.30)\n", gs, vs, vs / gs
  printf "restore: gzip -dc %7.2f s   RestoreArchive %7.2f s   ratio %.2f (limit 0.60)\n", gr, vr, vr / gr
  if (vs > 0.3 * gs || vr > 0.6 * gr) { print "over the limit"; exit 1 }
}' 
