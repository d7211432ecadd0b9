#!/usr/bin/env python3
"""Cross-check a PXL file against TeX's own font tools.

usage: pxlcheck.py PXLCONV FONT.pk FONT.pxl

FONT.pk must be gftopk's output for the GF file FONT.pxl was made from. The
black pixels of every character 0..127, placed relative to the reference
point, must equal the ones pktype lists for the PK file (bitmaps or run
counts, decoded here); the TFM widths must be equal, and the magnification
must be 5 times pktype's dpi. This tests the converter's GF decoder against
METAFONT's own tool chain, with which it shares nothing. (gftype -images is
not used: its pictures leave out some rows, e.g. the second row of cmr10's
char 95 at 110 dpi.)
"""
import re
import subprocess
import sys


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def pktype_info(pk):
    """(dpi, {char: set of (m, n)}, {char: tfm width}) from pktype's listing."""
    text = run("pktype", pk)
    dpi = int(re.search(r"\((\d+) dpi\)", text).group(1))
    pixels, tfm = {}, {}
    entries = re.split(r"\n\d+:  (?=Flag byte)", text)
    for e in entries[1:]:
        m = re.match(r"Flag byte = \d+  Character = (\d+)", e)
        c = int(m.group(1))
        tfm[c] = int(re.search(r"TFM width = (-?\d+)", e).group(1))
        m = re.search(r"Height = (\d+)  Width = (\d+)  X-offset = (-?\d+)  Y-offset = (-?\d+)\n", e)
        h, w, xo, yo = map(int, m.groups())
        body = re.split(r"\n\d+:  Postamble", e[m.end():])[0]
        rows = []
        if re.search(r"Dynamic packing variable = 14\b", e):
            rows = [list(line.strip()) for line in body.split("\n") if line.strip()][:h]
            rows = [[ch == "*" for ch in r] for r in rows]
        else:
            cur, repeat = [], 0
            for rep, white, black in re.findall(r"\[(\d+)\]|\((\d+)\)|(\d+)", body):
                if rep:
                    repeat = int(rep)
                    continue
                n, colour = (int(white), False) if white else (int(black), True)
                while n > 0:
                    take = min(n, w - len(cur))
                    cur += [colour] * take
                    n -= take
                    if len(cur) == w:
                        rows += [cur] * (1 + repeat)
                        cur, repeat = [], 0
        px = set()
        for r, row in enumerate(rows):
            for k, b in enumerate(row):
                if b:
                    px.add((k - xo, yo - r))
        pixels[c] = px
    return dpi, pixels, tfm


def pxl_info(pxlconv, pxl):
    text = run(pxlconv, "--dump", pxl).splitlines()
    mag = int(text[1].split()[1])
    chars = {}
    tfm = {}
    i = 3
    while i < len(text):
        f = text[i].split()
        c, h, xo, yo, w = int(f[1]), int(f[5]), int(f[7]), int(f[9]), int(f[11])
        tfm[c] = w
        px = set()
        for r in range(h):
            for k, ch in enumerate(text[i + 1 + r]):
                if ch == "*":
                    px.add((k - xo, yo - r))
        chars[c] = px
        i += 1 + h
    return mag, chars, tfm


def main():
    pxlconv, pk, pxl = sys.argv[1:4]
    dpi, want, want_tfm = pktype_info(pk)
    want = {c: p for c, p in want.items() if c < 128}
    want_tfm = {c: w for c, w in want_tfm.items() if c < 128}
    mag, got, got_tfm = pxl_info(pxlconv, pxl)
    errors = []
    if mag != 5 * dpi:
        errors.append(f"magnification {mag}, pktype says {dpi} dpi")
    if set(got) != set(want):
        errors.append(f"characters differ: {sorted(set(got) ^ set(want))}")
    for c in sorted(set(got) & set(want)):
        if got[c] != want[c]:
            errors.append(f"char {c}: pixels differ")
    if got_tfm != want_tfm:
        errors.append("TFM widths differ")
    for e in errors:
        print(f"{pxl}: {e}", file=sys.stderr)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
