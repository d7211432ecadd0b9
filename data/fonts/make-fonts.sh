#!/usr/bin/env bash
# Rebuild the bundled PK fonts in this directory, and examples/story.dvi.
#
# Layout: <r>/<name>.pk, a font made for r dots per inch. The bundle holds
#   - the sixteen Computer Modern fonts that plain TeX loads, at the ten
#     standard viewing magnifications m = 459 502 550 603 660 723 868 1042
#     1250 1500, in directory r = (m + 3) / 5;
#   - every font that examples/story.dvi uses, at each of those ten viewing
#     magnifications, with a scaled font (such as cmbx10 scaled \magstep2)
#     placed where a previewer looks for it: its scale and the DVI
#     magnification are each snapped to the nearest standard ratio, the
#     product with the viewing magnification is rounded, snapped once more
#     to the nearest standard ratio times 1000, rounded, and r = (that + 3) / 5.
#
# Each font is made by METAFONT from Knuth's sources the way mktexpk does it
# for a 600 dpi printer: mode ljfour, mag = r/600, then gftopk.
#
# Needs: tex, mf, gftopk, pktype, dvitype (Debian: texlive-binaries,
# texlive-base) and python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=0 FORCE_SOURCE_DATE=1

# 1. The sample document. \year..\time fix the date in the DVI comment.
( cd "$work" && cp "$examples/story.tex" . &&
  tex "\\year=2000 \\month=1 \\day=1 \\time=0 \\input story" </dev/null >tex.out ) ||
  { cat "$work/tex.out"; exit 1; }
cp "$work/story.dvi" "$examples/story.dvi"
dvitype -output-level=1 "$examples/story.dvi" >"$work/story.dvitype"

# 2. The list of "name dpi" pairs to make.
python3 - "$work/story.dvitype" >"$work/wanted" <<'EOF'
import re, sys

RATIOS = [
    0.2790816472336534, 0.31696906822795623, 0.34885205904206673,
    0.382148283938928, 0.4186224708504801, 0.45857794072671365,
    0.5023469650205762, 0.5502935288720564, 0.6028163580246914,
    0.6603522346464676, 0.7233796296296297, 0.7924226815757611,
    0.8333333333333334, 0.8680555555555556, 0.9128709291752769,
    0.9509072178909134, 1.0, 1.0416666666666667, 1.0954451150103321,
    1.141088661469096, 1.2, 1.25, 1.3145341380123987, 1.3693063937629153,
    1.44, 1.5, 1.5774409656148785, 1.6431676725154984, 1.728, 1.8, 2.0736,
    2.16, 2.48832, 2.592, 2.985984, 3.1104, 3.73248, 4.478976, 5.3747712,
    5.887766855338222,
]
VIEWMAGS = [459, 502, 550, 603, 660, 723, 868, 1042, 1250, 1500]
PLAIN = ["cmr10", "cmr7", "cmr5", "cmmi10", "cmmi7", "cmmi5", "cmsy10",
         "cmsy7", "cmsy5", "cmex10", "cmbx10", "cmbx7", "cmbx5", "cmsl10",
         "cmtt10", "cmti10"]

def snap(x):
    return min(RATIOS, key=lambda r: abs(r - x))

def directory(scale, dvimag, viewmag):
    font_mag = int(snap(scale) * snap(dvimag) * viewmag + 0.5)
    return (int(snap(font_mag / 1000) * 1000 + 0.5) + 3) // 5

text = open(sys.argv[1]).read()
dvimag = int(re.search(r"^magnification=(\d+);", text, re.M).group(1)) / 1000
fonts = {(name, 1.0) for name in PLAIN}
for name, scaled in re.findall(r"^Font \d+: (\w+)(?: scaled (\d+))?(?:---| *$)", text, re.M):
    fonts.add((name, int(scaled or 1000) / 1000))
wanted = set()
for name, scale in fonts:
    for v in VIEWMAGS:
        wanted.add((name, directory(scale, dvimag, v)))
for name, dpi in sorted(wanted):
    print(name, dpi)
EOF

# 3. The fonts.
find "$here" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*' -exec rm -rf {} +
while read -r name dpi; do
  d=$work/mf-$name-$dpi
  mkdir -p "$d" "$here/$dpi"
  # Like mktexpk, accept the GF file even if mf reported an error: at low
  # resolutions some sources give "Strange path" errors (e.g. the S of cmbx5
  # at 92 dpi), and the glyph is still drawn.
  ( cd "$d" && mf "\\mode:=ljfour; mag:=$dpi/600; nonstopmode; input $name" </dev/null >mf.out ) || true
  [[ -f $d/$name.${dpi}gf ]] ||
    { cat "$d/mf.out"; echo "mf wrote no $name.${dpi}gf" >&2; exit 1; }
  gftopk "$d/$name.${dpi}gf" "$here/$dpi/$name.pk" >/dev/null
  [[ $(pktype "$here/$dpi/$name.pk") == *"($dpi dpi)"* ]] ||
    { echo "$name.pk is not a $dpi dpi font" >&2; exit 1; }
done <"$work/wanted"

du -sh "$here"
