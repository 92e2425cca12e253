"""The backup archive against a reader and a writer of its own, built here from the format
with Python's zlib: what vodractl saves decodes to exactly the data folder's non-empty files,
and what this writer builds restores through vodractl."""

import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

VODRACTL = os.environ["VODRACTL"]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run([VODRACTL, *args], capture_output=True, text=True)


def decode(blob):
    """Entries (name, size, stream bytes, content) of an archive, failing on any irregularity."""
    (count,) = struct.unpack_from("<i", blob, 0)
    pos = 4
    entries = []
    for _ in range(count):
        (name_len,) = struct.unpack_from("<i", blob, pos)
        pos += 4
        name = blob[pos:pos + name_len].decode("cp1250")
        pos += name_len
        (size,) = struct.unpack_from("<i", blob, pos)
        pos += 4
        inflater = zlib.decompressobj()
        content = inflater.decompress(blob[pos:])
        assert inflater.eof, "stream of %s does not end" % name
        used = len(blob) - pos - len(inflater.unused_data)
        entries.append((name, size, blob[pos:pos + used], content))
        pos += used
    assert pos == len(blob), "%d bytes after the last entry" % (len(blob) - pos)
    return entries


def encode(files):
    out = struct.pack("<i", len(files))
    for name, content in files:
        raw = name.encode("cp1250")
        out += struct.pack("<i", len(raw)) + raw + struct.pack("<i", len(content))
        out += zlib.compress(content, 9)
    return out


def table(records, seed):
    """A dBase-like table: header with the production-index flag set, fixed-width records."""
    rnd = random.Random(seed)
    header = bytearray(64)
    header[0] = 3
    header[28] = 1
    body = b"".join(
        b" %-20s%-30s%8d%12.2f20240131" % (rnd.choice([b"POPESCU ION", b"IONESCU ANA", b"S.C. APA SRL"]),
                                           b"STR. MORII", rnd.randrange(10**6), rnd.random() * 1000)
        for _ in range(records))
    return bytes(header) + body + b"\x1a"


def snapshot(folder):
    out = {}
    for root, dirs, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, folder)] = fh.read()
        for d in dirs:
            out[os.path.relpath(os.path.join(root, d), folder) + "/"] = b"<dir>"
    return out


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as fh:
        fh.write(content)


with tempfile.TemporaryDirectory() as tmp:
    # --- what the program writes -------------------------------------------------------
    data = os.path.join(tmp, "prog", "Data")
    oameni = table(30000, 1)  # over 2 MB, several buffers of the writer
    files = {
        "Oameni.dbf": oameni,
        "OAMENI.MDX": b"production index",
        "Facturi.DBF": table(50, 2),
        "Facturi.mdx": b"another index",
        "Gol.dbf": b"",
        "Situa\u0163ie.xls": bytes(range(256)) * 40,
        "Vodra.i": b"[CONST]\r\nDENUMIRE=Apa Canal\r\n",
        "sub/ignored.dbf": b"subfolders are not saved",
    }
    for name, content in files.items():
        write(os.path.join(data, name), content)
    before = snapshot(data)
    archive = os.path.join(tmp, "out.vodra")
    r = run("archive", "save", data, archive)
    check(r.returncode == 0, "save exits with 0: " + r.stderr)
    blob = open(archive, "rb").read()
    entries = decode(blob)
    got = {name: content for name, _, _, content in entries}
    expected = {n: c for n, c in files.items() if c and "/" not in n and not n.lower().endswith(".mdx")}
    for name in ("Oameni.dbf", "Facturi.DBF"):
        c = bytearray(expected[name])
        c[28] = 0
        expected[name] = bytes(c)
    check(got == expected, "archive holds exactly the non-empty files: %s" % sorted(got))
    for name, size, stream, content in entries:
        check(size == len(content), "S of %s is its size" % name)
        check(stream[:2] == b"\x78\xda", "stream of %s starts with 78 DA" % name)
        check(stream == zlib.compress(content, 9), "stream of %s is the level-9 zlib stream" % name)
    check(struct.unpack_from("<i", blob, 0)[0] == len(expected), "N counts the stored files")
    raw_name = "Situa\u0163ie.xls".encode("cp1250")
    check(struct.pack("<i", len(raw_name)) + raw_name in blob, "names are stored in Windows-1250")
    check(snapshot(data) == before, "saving leaves the data folder as it was")

    listing = run("archive", "list", archive)
    check(listing.returncode == 0, "list exits with 0")
    check(listing.stdout.splitlines() == ["%s\t%d" % (n, s) for n, s, _, _ in entries],
          "list shows each entry's name and size: " + listing.stdout)

    # --- one thread and eight, in small blocks ----------------------------------------------
    # Oameni.dbf then spans some forty blocks of one stream, Adler-32 combined from theirs.
    written = {}
    for threads in (1, 8):
        path = os.path.join(tmp, "t%d.vodra" % threads)
        r = run("archive", "save", "--threads", str(threads), "--block-size", "65536", data, path)
        check(r.returncode == 0, "save on %d threads exits with 0: %s" % (threads, r.stderr))
        written[threads] = open(path, "rb").read()
        entries = decode(written[threads])
        check({n: c for n, _, _, c in entries} == expected,
              "%d threads: every entry inflates to its file" % threads)
        for name, size, stream, content in entries:
            check(size == len(content) and stream[:2] == b"\x78\xda",
                  "%d threads: %s has its size and a level-9 header" % (threads, name))
            if name == "Oameni.dbf":
                check(stream.count(b"\x00\x00\xff\xff") >= len(content) // 65536,
                      "%d threads: Oameni.dbf is joined from its blocks" % threads)
        target = os.path.join(tmp, "prog_t%d" % threads, "Data")
        r = run("archive", "restore", path, target)
        check(r.returncode == 0, "restore of the %d-thread archive exits with 0: %s" % (threads, r.stderr))
        check(snapshot(target) == expected, "%d threads: the restored folder holds the saved files" % threads)
    check(written[1] == written[8], "the archive does not depend on the number of threads")

    # --- what another writer builds ---------------------------------------------------------
    prog2 = os.path.join(tmp, "prog2")
    data2 = os.path.join(prog2, "Data")
    write(os.path.join(data2, "Oameni.dbf"), b"old Oameni")
    write(os.path.join(data2, "Plati.dbf"), b"old Plati")
    write(os.path.join(data2, "Zero.dbf"), b"")
    incoming = [("Oameni.dbf", table(20000, 3)), ("\u00cenchideri.dbf", b"\x00\xff" * 70000),
                ("Chitante.dbf", b"x")]
    foreign = os.path.join(tmp, "foreign.vodra")
    write(foreign, encode(incoming))
    r = run("archive", "restore", foreign, data2)
    check(r.returncode == 0, "restore of a foreign archive exits with 0: " + r.stderr)
    want = {n: c for n, c in incoming}
    want["Zero.dbf"] = b""
    check(snapshot(data2) == want, "the data folder holds the archive's files: %s" % sorted(snapshot(data2)))
    check(snapshot(os.path.join(prog2, "DataBAK")) == {"Oameni.dbf": b"old Oameni", "Plati.dbf": b"old Plati"},
          "DataBAK holds the previous non-empty files")
    check(sorted(os.listdir(prog2)) == ["Data", "DataBAK"], "nothing else is left beside the data folder")

    # --- archives that must not restore -----------------------------------------------------
    good = zlib.compress(b"payload", 9)
    bad = {
        "empty count": struct.pack("<i", 0),
        "damaged first entry": struct.pack("<i", 2) + struct.pack("<i", 1) + b"A" + struct.pack("<i", 7)
        + good[:5] + b"\xff" + good[6:] + struct.pack("<i", 1) + b"B" + struct.pack("<i", 7) + good,
        "parent step": encode([("..\\Oameni.dbf", b"payload")]),
        "folder in the name": encode([("../Data/Oameni.dbf", b"payload")]),
        "inflates to more than S": struct.pack("<i", 1) + struct.pack("<i", 1) + b"A" + struct.pack("<i", 3) + good,
    }
    for what, content in bad.items():
        before = snapshot(prog2)
        path = os.path.join(tmp, "bad.vodra")
        write(path, content)
        r = run("archive", "restore", path, data2)
        check(r.returncode != 0, "%s: restore fails" % what)
        check("Restaurare esuata!" in r.stderr, "%s: the operator is told: %s" % (what, r.stderr))
        check(snapshot(prog2) == before, "%s: data folder and DataBAK untouched" % what)
        check(run("archive", "list", path).returncode != 0 or what == "empty count", "%s: list fails" % what)

    r = run("archive", "save", os.path.join(tmp, "missing"), os.path.join(tmp, "x.vodra"))
    check(r.returncode != 0 and r.stderr.strip() != "", "saving a missing folder fails with a message")

if failures:
    sys.exit("%d failed checks" % len(failures))
print("all checks passed")
