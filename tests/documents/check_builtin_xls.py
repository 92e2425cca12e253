#!/usr/bin/python3
"""The compiled built-in spreadsheet templates print on A4: read through gnumeric (which
shares no code with our workbook writer), every template is set for A4 paper, its columns fit
the page width at its scale, long lists repeat their column titles on every page, the invoice
page holds a whole invoice with its longest line list, and every text is plain ASCII
(Romanian without diacritics)."""

import glob
import gzip
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = {"gnm": "http://www.gnumeric.org/v10.dtd"}
# A4 in points.
PAGE = {"portrait": (595.28, 841.89), "landscape": (841.89, 595.28)}
# Below this a page fitted to one width gets hard to read.
MIN_FIT_SCALE = 0.6
# The invoice documents write at most six lines per invoice, so each of the two copies on
# a page can grow by five rows.
INVOICE_EXTRA_ROWS = 2 * 5


def load(xls, workdir):
    out = os.path.join(workdir, os.path.basename(xls) + ".gnumeric")
    subprocess.run(["ssconvert", "--export-type=Gnumeric_XmlIO:sax", xls, out],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with gzip.open(out) as f:
        return ET.parse(f).getroot()


def sizes(parent, tag, default_key="DefaultSizePts"):
    """Column widths or row heights in points: (default, {index: size})."""
    default = float(parent.get(default_key))
    explicit = {}
    for info in parent.findall("gnm:" + tag, NS):
        first = int(info.get("No"))
        for i in range(first, first + int(info.get("Count", "1"))):
            explicit[i] = float(info.get("Unit"))
    return default, explicit


def ref_rows(value):
    """'Sheet!$A$3:$IV$4' -> (3, 4)."""
    area = value.split("!")[-1].replace("$", "")
    parts = area.split(":")
    digits = [int("".join(ch for ch in p if ch.isdigit())) for p in parts]
    return digits[0], digits[-1]


def check_sheet(path, sheet, problems):
    name = os.path.basename(path)
    info = sheet.find("gnm:PrintInformation", NS)
    margins = info.find("gnm:Margins", NS)
    margin = {side: float(margins.find("gnm:" + side, NS).get("Points"))
              for side in ("left", "right", "top", "bottom")}
    paper = info.findtext("gnm:paper", default="", namespaces=NS)
    orientation = info.findtext("gnm:orientation", default="portrait", namespaces=NS)
    if paper != "iso_a4":
        problems.append(f"{name}: paper {paper!r}, not A4")
    page_w, page_h = PAGE.get(orientation, PAGE["portrait"])
    printable_w = page_w - margin["left"] - margin["right"]
    printable_h = page_h - margin["top"] - margin["bottom"]

    cells = {}
    for c in sheet.find("gnm:Cells", NS).findall("gnm:Cell", NS):
        row, col = int(c.get("Row")) + 1, int(c.get("Col")) + 1
        cells[(row, col)] = c.text or ""
    for (row, col), text in cells.items():
        if any(ord(ch) > 127 for ch in text):
            problems.append(f"{name}: R{row}C{col} {text!r} is not plain ASCII")

    max_col = int(sheet.findtext("gnm:MaxCol", namespaces=NS)) + 1
    default_w, widths = sizes(sheet.find("gnm:Cols", NS), "ColInfo")
    used_w = sum(widths.get(i, default_w) for i in range(max_col))

    scale = info.find("gnm:Scale", NS)
    if scale.get("type") == "size_fit":
        if scale.get("cols") != "1":
            problems.append(f"{name}: fitted to {scale.get('cols')} pages across, not one")
        if printable_w / used_w < MIN_FIT_SCALE:
            problems.append(f"{name}: columns of {used_w:.0f} pt shrink to "
                            f"{printable_w / used_w:.0%} to fit the page")
        factor = min(1.0, printable_w / used_w)
    else:
        factor = float(scale.get("percentage")) / 100.0
        if used_w * factor > printable_w:
            problems.append(f"{name}: columns of {used_w:.0f} pt at {factor:.0%} pass the "
                            f"printable width of {printable_w:.0f} pt")

    data_rows = sorted(r for (r, c), t in cells.items() if t.strip().upper() == "#DBF")
    titles = None
    for n in sheet.findall("gnm:Names/gnm:Name", NS):
        if n.findtext("gnm:name", namespaces=NS) == "Print_Titles":
            titles = ref_rows(n.findtext("gnm:value", namespaces=NS))

    breaks = [r for (r, c), t in cells.items() if c == 1 and t.strip().upper() == "#PAGEBREAK"]
    if breaks:
        # The invoice: page ends come from the "#PageBreak" rows, which a spreadsheet
        # program ignores on a page fitted to size.
        if scale.get("type") == "size_fit":
            problems.append(f"{name}: fitted to the page, so its page breaks would be ignored")
        default_h, heights = sizes(sheet.find("gnm:Rows", NS), "RowInfo")
        end = breaks[0]
        # From the second invoice on, a page also holds the page-end row of the previous
        # invoice and the blank row after it.
        block = sum(heights.get(i, default_h) for i in range(end - 1)) + 2 * default_h
        line_h = heights.get(data_rows[0] - 1, default_h) if data_rows else default_h
        needed = (block + INVOICE_EXTRA_ROWS * line_h) * factor
        if needed > printable_h:
            problems.append(f"{name}: an invoice with six lines needs {needed:.0f} pt, the page "
                            f"has {printable_h:.0f} pt")
    elif data_rows:
        # A list: the column titles just above the data row repeat on every page.
        header = data_rows[0] - 1
        if titles is None:
            problems.append(f"{name}: no rows repeated at the top of printed pages")
        elif not (titles[0] <= header <= titles[1] < data_rows[0]):
            problems.append(f"{name}: repeated rows {titles} miss the column titles of row "
                            f"{header}")


def main():
    ctl = os.environ.get("VODRACTL")
    if not ctl:
        print("VODRACTL is not set", file=sys.stderr)
        return 1
    folder = os.path.join(os.path.dirname(ctl), "generated", "templates")
    templates = sorted(glob.glob(os.path.join(folder, "*", "*.xls")))
    if not templates:
        print(f"no compiled templates under {folder}", file=sys.stderr)
        return 1
    problems = []
    with tempfile.TemporaryDirectory() as workdir:
        for xls in templates:
            root = load(xls, workdir)
            sheets = root.findall("gnm:Sheets/gnm:Sheet", NS)
            if not sheets:
                problems.append(f"{os.path.basename(xls)}: no sheet")
            for sheet in sheets:
                check_sheet(xls, sheet, problems)
    for p in problems:
        print(p)
    print(f"{len(templates)} templates checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
