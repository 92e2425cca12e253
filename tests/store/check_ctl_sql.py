"""vodractl sql: one statement over the tables of a data folder, rows as tab-separated text."""
import datetime
import os
import subprocess
import sys
import tempfile

import dbf
import dbfread

VODRACTL = os.environ["VODRACTL"]
failures = []


def check(what, cond):
    if not cond:
        failures.append(what)


def run(*args):
    p = subprocess.run([VODRACTL, "sql", *args], capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


with tempfile.TemporaryDirectory() as data:
    path = os.path.join(data, "Facturi.dbf")
    t = dbf.Table(path, "IDOM N(10,0); TOTAL N(10,2); SERIEF C(24); DATAF D", dbf_type="db3", codepage="cp1250")
    t.open(dbf.READ_WRITE)
    t.append((1, 10.5, "AB", datetime.date(2024, 1, 31)))
    t.append((1, 2.25, "Şir\tcu tab", datetime.date(2024, 2, 29)))
    t.append((2, 7, "CD", None))
    t.close()

    rc, out, err = run(data, 'SELECT IDOM, SUM(TOTAL) S, COUNT(DATAF) N FROM "Facturi.dbf" GROUP BY IDOM ORDER BY IDOM')
    check("group by exit status %d %s" % (rc, err), rc == 0)
    check("group by output %r" % out, out == "IDOM\tS\tN\n1\t12.75\t2\n2\t7\t0\n")

    rc, out, err = run(data, 'SELECT SERIEF, DATAF FROM "%s" WHERE IDOM = ? AND TOTAL < ? ORDER BY DATAF' % path, "1", "5")
    check("full path and parameters %r %s" % (out, err), rc == 0 and out == "SERIEF\tDATAF\nŞir\\tcu tab\t2024-02-29\n")

    rc, out, err = run(data, 'SELECT DATAF FROM "Facturi.dbf" WHERE IDOM = ?', "2")
    check("null printed empty %r" % out, out == "DATAF\n\n")

    rc, out, err = run(data, 'UPDATE "Facturi.dbf" SET TOTAL = ? WHERE SERIEF = ?', "2.675", "CD")
    check("update exit %d %s" % (rc, err), rc == 0)
    check("update prints no rows %r" % out, out == "")
    check("update reports the change %r" % err, "1 rows changed" in err)
    rows = list(dbfread.DBF(path))
    check("update reached the file %r" % rows, rows[2]["TOTAL"] == 2.68)

    rc, out, err = run(data, 'INSERT INTO "Facturi.dbf" (IDOM, TOTAL) VALUES (?, ?)', "3", "123456789")
    check("too wide a value fails %d %r" % (rc, err), rc != 0 and "TOTAL" in err)
    check("failed insert left the table alone", len(list(dbfread.DBF(path))) == 3)

    rc, out, err = run(data, "SELEC 1")
    check("syntax error %d %r" % (rc, err), rc == 1 and "Eroare SQL" in err)

    rc, out, err = run(data, 'SELECT * FROM "Lipsa.dbf"')
    check("missing table %d %r" % (rc, err), rc == 1 and "Lipsa.dbf" in err)

    rc, out, err = run(os.path.join(data, "nu-exista"), "SELECT 1")
    check("missing data folder %d %r" % (rc, err), rc == 1 and "nu-exista" in err)

    rc, out, err = run(data)
    check("usage %d %r" % (rc, err), rc == 2 and "DATAFOLDER" in err)

if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
print("ok")
