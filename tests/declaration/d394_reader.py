"""An independent reading of a written declaration 394: its layout and its sums.

usage: d394_reader.py D394.xml JOURNAL.json
JOURNAL.json: {"journal": [[series, number, total_bani], ...]} - the sales journal of the
period, in series and number order.  Prints "ok" and a summary line, or fails with the
first difference found.
"""
import json
import sys
import xml.etree.ElementTree as ET

ROOT_ATTRS = ["luna", "an", "tip_D394", "sistemTVA", "op_efectuate", "prsAfiliat", "cui", "caen", "den",
              "adresa", "telefon", "totalPlata_A", "denR", "functie_reprez", "adresaR", "tip_intocmit",
              "den_intocmit", "cif_intocmit", "calitate_intocmit", "optiune", "schimb_optiune"]
CHILD_ORDER = ["informatii", "rezumat1", "rezumat2", "serieFacturi", "op1", "op2"]
REZUMAT2 = ["cota", "bazaFSLcod", "TVAFSLcod", "bazaFSL", "TVAFSL", "bazaFSA", "TVAFSA", "bazaFSAI", "TVAFSAI",
            "bazaBFAI", "TVABFAI", "nrFacturiL", "bazaL", "tvaL", "nrFacturiA", "bazaA", "tvaA", "nrFacturiAI",
            "bazaAI", "tvaAI", "baza_incasari_i1", "tva_incasari_i1", "baza_incasari_i2", "tva_incasari_i2",
            "bazaL_PF", "tvaL_PF"]
TEXTS = {"cui", "den", "adresa", "telefon", "denR", "functie_reprez", "adresaR", "den_intocmit", "cif_intocmit",
         "calitate_intocmit", "tip_D394", "luna", "serieI", "tip", "cuiP", "denP", "tip_op2", "caen"}


def fail(msg):
    sys.exit("d394_reader: " + msg)


def whole(el, name):
    v = el.get(name)
    if v is None:
        fail("%s has no %s" % (el.tag, name))
    if not (v.lstrip("-").isdigit()):
        fail("%s/@%s = %r is not a whole number" % (el.tag, name, v))
    return int(v)


def main():
    raw = open(sys.argv[1], "rb").read()
    raw.decode("utf-8")  # must be UTF-8
    if raw.lstrip().startswith(b"<?xml"):
        fail("the document carries an XML declaration")
    journal = json.load(open(sys.argv[2]))["journal"]
    # ElementTree keeps the attributes in document order; the namespace goes into the tags.
    root = ET.fromstring(raw)
    ns = root.tag[1:].split("}")[0]
    if root.tag != "{%s}declaratie394" % ns or not ns.startswith("mfp:anaf:dgti:d394:declaratie:v"):
        fail("root %s" % root.tag)
    if raw.find(b"<declaratie394 xmlns=") < 0:
        fail("xmlns is not the first attribute of the root")
    if list(root.attrib) != ROOT_ATTRS:
        fail("root attributes %s" % list(root.attrib))
    for el in root.iter():
        for k, v in el.attrib.items():
            if k not in TEXTS and not v.lstrip("-").isdigit():
                fail("%s/@%s = %r is not a whole number" % (el.tag, k, v))
    tags = [c.tag.split("}")[1] for c in root]
    rank = [CHILD_ORDER.index(t) for t in tags]
    if rank != sorted(rank) or tags.count("informatii") != 1 or tags.count("op2") != 1:
        fail("children out of order: %s" % tags)
    kids = lambda t: [c for c in root if c.tag.endswith("}" + t)]

    info = kids("informatii")[0]
    op1 = kids("op1")
    sales = [o for o in op1 if o.get("tip") == "L"]
    purchases = [o for o in op1 if o.get("tip") == "A"]
    for o in op1:
        if list(o.attrib)[:3] != ["tip", "tip_partener", "cota"]:
            fail("op1 attributes %s" % list(o.attrib))
    for r in kids("rezumat2"):
        if list(r.attrib) != REZUMAT2:
            fail("rezumat2 attributes %s" % list(r.attrib))
    cotas = [r.get("cota") for r in kids("rezumat2")]
    if len(set(cotas)) != len(cotas):
        fail("two rezumat2 of one rate: %s" % cotas)

    # The sales: one op1 per journal row, each the journal's total in whole lei.
    if len(sales) != len(journal):
        fail("%d sales op1 for %d journal rows" % (len(sales), len(journal)))
    for o, (series, number, total) in zip(sales, journal):
        lei = (abs(total) + 50) // 100 * (1 if total >= 0 else -1)
        if whole(o, "baza") + whole(o, "tva") != lei:
            fail("invoice %s %s: %s + %s is not the journal's %s" % (series, number, o.get("baza"), o.get("tva"),
                                                                   total))
    taxed = [o for o in sales if whole(o, "tva") > 0]
    SL = sum(whole(o, "baza") for o in taxed)
    TL = sum(whole(o, "tva") for o in taxed)
    NX = len(taxed)
    NG = len(purchases)
    PB = sum(whole(o, "baza") for o in purchases)
    NIN = sum(whole(o, "nrFact") for o in purchases)

    checks = [
        ("totalPlata_A", whole(root, "totalPlata_A"), NG + NX + SL + PB),
        ("op_efectuate", whole(root, "op_efectuate"), 1 if NIN + NX else 0),
        ("nrCui1", whole(info, "nrCui1"), NG),
        ("nrCui2", whole(info, "nrCui2"), NX),
        ("nrFacturi", whole(info, "nrFacturi"), NX),
        ("incasari_i2", whole(info, "incasari_i2"), SL + TL),
    ]
    op2 = kids("op2")[0]
    parts = sum(int(v) for k, v in op2.attrib.items() if k.startswith("baza") or k.startswith("TVA"))
    checks.append(("op2/@total", whole(op2, "total"), parts))
    checks.append(("op2/@total is the sales", whole(op2, "total"), SL + TL))
    # The purchases summaries per rate are the sums of their op1.
    for r in kids("rezumat1"):
        cota = r.get("cota")
        if r.get("tip_partener") == "1":
            at = [o for o in purchases if o.get("cota") == cota]
            checks.append(("rezumat1 %s facturiA" % cota, whole(r, "facturiA"), len(at)))
            checks.append(("rezumat1 %s bazaA" % cota, whole(r, "bazaA"), sum(whole(o, "baza") for o in at)))
            checks.append(("rezumat1 %s tvaA" % cota, whole(r, "tvaA"), sum(whole(o, "tva") for o in at)))
        else:
            checks.append(("rezumat1 sales bazaL", whole(r, "bazaL"), SL))
            checks.append(("rezumat1 sales tvaL", whole(r, "tvaL"), TL))
    for r in kids("rezumat2"):
        at = [o for o in purchases if o.get("cota") == r.get("cota")]
        checks.append(("rezumat2 %s bazaA" % r.get("cota"), whole(r, "bazaA"), sum(whole(o, "baza") for o in at)))
    for name, got, want in checks:
        if got != want:
            fail("%s is %s, its parts give %s" % (name, got, want))
    print("ok")
    print("sales %d %d %d purchases %d %d rezumat2 %s op2 %s" % (NX, SL, TL, NG, PB, ",".join(cotas),
          ",".join("%s=%s" % kv for kv in op2.attrib.items() if kv[1] != "0" and kv[0] not in ("tip_op2", "luna"))))


main()
