#!/usr/bin/env python3
"""Cut one page out of a DVI file into a valid one-page DVI file.

    dvipage.py IN.dvi PAGE OUT.dvi     (PAGE counted from 1 in file order)
    dvipage.py --densest IN.dvi        prints the page with most characters

The page's commands are copied byte for byte. The definitions of the fonts
the page selects are taken from the postamble and written right after the
bop, where TeX writes a definition when a font is first used; the page's own
definitions (of fonts first used on it) are dropped, so no font is defined
twice. The preamble is copied; the postamble has the original's num, den,
mag and maximum sizes, the page's own stack depth and one page.
"""
import struct
import sys

BOP, EOP, PUSH, POP = 139, 140, 141, 142
FNT_NUM_0, FNT1, XXX1, FNT_DEF1 = 171, 235, 239, 243
PRE, POST, POST_POST = 247, 248, 249


def u(d, i, n):
    return int.from_bytes(d[i:i + n], "big")


def fontdef_len(d, i):
    """Length of the fnt_def command at i."""
    n = d[i] - FNT_DEF1 + 1
    j = i + 1 + n + 12
    return 1 + n + 12 + 2 + d[j] + d[j + 1]


def postamble(d):
    i = len(d) - 1
    while d[i] == 223:
        i -= 1
    if d[i] != 2:
        sys.exit("not a DVI file of format 2")
    q = u(d, i - 4, 4)
    if d[q] != POST:
        sys.exit("no postamble")
    return q


def pages(d):
    q = postamble(d)
    p = u(d, q + 1, 4)
    out = []
    while p != 0xFFFFFFFF:
        out.append(p)
        p = u(d, p + 41, 4)
    return out[::-1]


def postfonts(d):
    """Font number -> bytes of its postamble definition."""
    i = postamble(d) + 29
    fonts = {}
    while FNT_DEF1 <= d[i] <= FNT_DEF1 + 3:
        n = fontdef_len(d, i)
        fonts[u(d, i + 1, d[i] - FNT_DEF1 + 1)] = d[i:i + n]
        i += n
    return fonts


def walk(d, p):
    """Commands of the page at p, after its bop: yields (start, end, op)."""
    i = p + 45
    while True:
        op = d[i]
        if op < 128 or op in (138, PUSH, POP, 147, 152, 161, 166) or FNT_NUM_0 <= op < FNT1:
            n = 1
        elif op <= 136:  # set1..4, set_rule, put1..4
            n = 9 if op == 132 else 1 + (op - 127 if op <= 131 else op - 132)
        elif op == 137:
            n = 9
        elif op == EOP:
            yield i, i + 1, op
            return
        elif op <= 170:  # right, w, x, down, y, z with 1..4 bytes
            base = {143: 142, 148: 147, 153: 152, 157: 156, 162: 161, 167: 166}
            b = max(k for k in base if k <= op)
            n = 1 + op - base[b]
        elif op < XXX1:
            n = 1 + op - FNT1 + 1
        elif op < FNT_DEF1:
            k = op - XXX1 + 1
            n = 1 + k + u(d, i + 1, k)
        elif op < PRE:
            n = fontdef_len(d, i)
        else:
            sys.exit("opcode %d inside the page at %d" % (op, i))
        yield i, i + n, op
        i += n


def characters(d, p):
    return sum(1 for _, _, op in walk(d, p) if op < 128 or 128 <= op <= 131 or 133 <= op <= 136)


def cut(d, p):
    defs = postfonts(d)
    used, body, depth, maxdepth = [], bytearray(), 0, 0
    for a, b, op in walk(d, p):
        if FNT_DEF1 <= op < PRE:
            continue
        if FNT_NUM_0 <= op < FNT1:
            k = op - FNT_NUM_0
        elif FNT1 <= op < XXX1:
            k = u(d, a + 1, op - FNT1 + 1)
        else:
            k = None
        if k is not None and k not in used:
            used.append(k)
        depth += op == PUSH
        depth -= op == POP
        maxdepth = max(maxdepth, depth)
        body += d[a:b]
    pre_len = 15 + d[14]
    out = bytearray(d[:pre_len])
    bop = len(out)
    out += d[p:p + 41] + struct.pack(">i", -1)
    for k in used:
        out += defs[k]
    out += body
    q = postamble(d)
    post = len(out)
    out += bytes([POST]) + struct.pack(">I", bop) + d[q + 5:q + 25]
    out += struct.pack(">HH", maxdepth, 1)
    for k in used:
        out += defs[k]
    out += bytes([POST_POST]) + struct.pack(">I", post) + bytes([2])
    out += bytes([223]) * (4 + (-(len(out) + 4)) % 4)
    return bytes(out)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--densest":
        d = open(sys.argv[2], "rb").read()
        counts = [(characters(d, p), n + 1) for n, p in enumerate(pages(d))]
        c, n = max(counts, key=lambda t: (t[0], -t[1]))
        print(n, c)
        return
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    d = open(sys.argv[1], "rb").read()
    ps = pages(d)
    n = int(sys.argv[2])
    if not 1 <= n <= len(ps):
        sys.exit("the file has %d pages" % len(ps))
    open(sys.argv[3], "wb").write(cut(d, ps[n - 1]))


if __name__ == "__main__":
    main()
