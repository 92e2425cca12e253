"""Workbooks written by other programs: every one opens or is refused with a message (never a
crash, the check runs under the sanitizers), and for every workbook that gnumeric's ssconvert
reads, open-then-save gives a file whose sheets export to the same CSV as the original; where
xlrd reads the original, it reads the same cells, values, styles and merged ranges in the copy."""

import csv
import io
import os
import re
import subprocess
import sys
import tempfile

VODRACTL = os.environ["VODRACTL"]
SOURCE = os.environ.get("VODRA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CORPUS = os.path.join(SOURCE, "..", "shared", "corpus", "xls")

# Files refused on purpose although ssconvert reads them, with the reason.
REFUSED = {
    # 68 bytes of text: ssconvert falls back to its text importer; it is no workbook.
    "calamine__too_small.xls": "not a compound document",
    # Excel 5.0/95 format: the program reads and writes Excel 97-2003 workbooks only.
    "edr__Test_git_issue_231_NoCodePage.xls": "Excel 5.0/95",
}

ENV = dict(os.environ)
ENV["ASAN_OPTIONS"] = ENV.get("ASAN_OPTIONS", "detect_leaks=0") + ":exitcode=86"
ENV["UBSAN_OPTIONS"] = "halt_on_error=1:exitcode=87:print_stacktrace=1"


def run(args, timeout=300):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, env=ENV)


# Functions whose result changes at every calculation; ssconvert computes them again.
VOLATILE = re.compile(r"\b(NOW|TODAY|RAND|RANDBETWEEN)\(")


def sheets_csv(path, folder, volatile):
    """Every sheet of the workbook as ssconvert exports it, {index: rows}, with the cells of
    volatile formulas blanked; None when ssconvert cannot read the file."""
    os.makedirs(folder, exist_ok=True)
    p = subprocess.run(["ssconvert", "-S", "--export-type=Gnumeric_stf:stf_csv", path,
                        os.path.join(folder, "%n.%s")], capture_output=True, timeout=300)
    if p.returncode != 0:
        return None
    out = {}
    for name in os.listdir(folder):
        index, sheet = name.split(".", 1)
        with open(os.path.join(folder, name), "rb") as f:
            rows = list(csv.reader(io.StringIO(f.read().decode("utf-8", "replace"))))
        for r, c in volatile.get(sheet, ()):
            if r < len(rows) and c < len(rows[r]):
                rows[r][c] = "<volatile>"
        out[int(index)] = rows
    return out


def volatile_cells(dump):
    cells = {}
    for line in dump.splitlines():
        parts = line.split("\t")
        if len(parts) >= 5 and parts[3] == "formula" and VOLATILE.search(parts[4]):
            cells.setdefault(parts[0], []).append((int(parts[1]) - 1, int(parts[2]) - 1))
    return cells


def xlrd_view(path):
    """Cells (type, value, style index), merged ranges and sheet names as xlrd reads them;
    None when xlrd cannot read the file."""
    import xlrd
    try:
        with open(os.devnull, "w") as quiet:
            book = xlrd.open_workbook(path, formatting_info=True, logfile=quiet)
    except Exception:
        return None
    view = []
    for sh in book.sheets():
        cells = [(r, c, sh.cell_type(r, c), sh.cell_value(r, c), sh.cell_xf_index(r, c))
                 for r in range(sh.nrows) for c in range(sh.ncols)
                 if sh.cell_type(r, c) not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)]
        view.append((sh.name, cells, sorted(sh.merged_cells)))
    return view


def crashed(p):
    return (p.returncode not in (0, 1) or "Sanitizer" in p.stderr or "runtime error" in p.stderr)


def main():
    if not os.path.isdir(CORPUS):
        print("corpus not present, skipped")
        return 0
    files = sorted(f for f in os.listdir(CORPUS) if f.lower().endswith(".xls"))
    failures = []
    opened = identical = 0
    with tempfile.TemporaryDirectory() as tmp:
        for i, name in enumerate(files):
            src = os.path.join(CORPUS, name)
            out = os.path.join(tmp, "rt%d.xls" % i)
            p = run([VODRACTL, "xls", "roundtrip", src, out])
            if crashed(p):
                failures.append("%s: crashed (%d): %s" % (name, p.returncode, p.stderr[-2000:]))
                continue
            d = run([VODRACTL, "xls", "dump", src])
            if crashed(d):
                failures.append("%s: dump crashed: %s" % (name, d.stderr[-2000:]))
            if p.returncode != 0 and not p.stderr.strip():
                failures.append("%s: refused without a message" % name)
            volatile = volatile_cells(d.stdout) if d.returncode == 0 else {}
            original = sheets_csv(src, os.path.join(tmp, "a%d" % i), volatile)
            if p.returncode != 0:
                reason = REFUSED.get(name)
                if original is not None and not (reason and reason in p.stderr):
                    failures.append("%s: refused although ssconvert reads it: %s" % (name, p.stderr.strip()))
                continue
            opened += 1
            before = xlrd_view(src)
            if before is not None and xlrd_view(out) != before:
                failures.append("%s: xlrd reads other cells, styles or merges after open and save" % name)
                continue
            if original is None:
                continue
            again = sheets_csv(out, os.path.join(tmp, "b%d" % i), volatile)
            if again is None:
                failures.append("%s: ssconvert cannot read the saved copy" % name)
                continue
            # Cells depending on volatile ones change from one export to the next.
            twice = sheets_csv(src, os.path.join(tmp, "c%d" % i), volatile)
            for k, rows in original.items():
                for r, row in enumerate(rows):
                    for c, value in enumerate(row):
                        other = twice.get(k, [])
                        if r >= len(other) or c >= len(other[r]) or other[r][c] != value:
                            row[c] = "<volatile>"
                            if k in again and r < len(again[k]) and c < len(again[k][r]):
                                again[k][r][c] = "<volatile>"
            if original != again:
                diff = [k for k in sorted(set(original) | set(again)) if original.get(k) != again.get(k)]
                failures.append("%s: sheets %s export differently after open and save" % (name, diff))
                continue
            identical += 1
    print("%d files, %d opened, %d identical after open and save" % (len(files), opened, identical))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
