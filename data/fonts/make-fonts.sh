#!/usr/bin/env bash
# Rebuild the bundled PK fonts in this directory, and examples/story.dvi.
#
# Layout: <r>/<name>.pk, a font made for r dots per inch. The bundle holds
#   - the 75 Computer Modern fonts, LaTeX's symbol fonts lasy5..lasy10 and
#     lasyb10, its picture fonts line10, linew10, lcircle10 and lcirclew10,
#     and the text companion fonts tcrm0500..tcrm2488 (one for each size of
#     the standard classes' size commands), all at their design size, at the
#     ten standard viewing magnifications m = 459 502 550 603 660 723 868
#     1042 1250 1500, in directory r = (m + 3) / 5;
#   - every font, at every scale, that LaTeX picks for the standard classes
#     at 10pt, 11pt and 12pt in each size command \tiny..\Huge, in each of
#     the text shapes of Computer Modern Roman, Sans and Typewriter and in
#     mathematics (found by typesetting the document below and reading its
#     font definitions), at each of the ten viewing magnifications;
#   - every font that examples/story.dvi uses, at each of the ten viewing
#     magnifications.
# A scaled font (such as cmbx12 scaled 1440) is placed where a previewer
# looks for it: its scale and the DVI magnification are each snapped to the
# nearest standard ratio, the product with the viewing magnification is
# rounded, snapped once more to the nearest standard ratio times 1000,
# rounded, and r = (that + 3) / 5.
#
# Each font is made by METAFONT from its sources the way mktexpk does it for
# a 600 dpi printer: mode ljfour, mag = r/600, then gftopk. JOBS (default:
# the number of processors) METAFONT runs go on at once.
#
# Needs: tex, latex, mf, gftopk, pktype, dvitype (Debian: texlive-binaries,
# texlive-base, texlive-latex-base) and python3; scripts/deps.sh installs them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../../examples" && pwd)
source "$here/../../scripts/deps.sh"
tavrin_install_deps texlive-binaries texlive-base texlive-latex-base python3
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=0 FORCE_SOURCE_DATE=1

# 1. The sample document. \year..\time fix the date in the DVI comment.
( cd "$work" && cp "$examples/story.tex" . &&
  tex "\\year=2000 \\month=1 \\day=1 \\time=0 \\input story" </dev/null >tex.out ) ||
  { cat "$work/tex.out"; exit 1; }
cp "$work/story.dvi" "$examples/story.dvi"
dvitype -output-level=1 "$examples/story.dvi" >"$work/story.dvitype"

# 2. A LaTeX document that sets a few letters in every text shape, some
# mathematics and the symbols of latexsym and the text companion encoding,
# at every size command; typeset for each class option.
cat >"$work/sizes.tex" <<'EOF'
\usepackage{latexsym}
\newcommand\ag{Ag\textdollar}
\newcommand\shapes{%
  \textrm{\ag} \textsl{\ag} \textit{\ag} \textsc{\ag}
  \textbf{\ag} \textbf{\textsl{\ag}} \textbf{\textit{\ag}}
  \textsf{\ag} \textsf{\textsl{\ag}} \textsf{\textbf{\ag}}
  \texttt{\ag} \texttt{\textsl{\ag}} \texttt{\textit{\ag}} \texttt{\textsc{\ag}}
  $x^{x^{x}}\le^{\le^{\le}}1^{1^{1}}
  \mathbf{x}^{\mathbf{x}^{\mathbf{x}}}\sum\Box^{\Box^{\Box}}\mho$
  {\boldmath $x^{x^{x}}\le^{\le^{\le}}\Box^{\Box^{\Box}}$}
  \begin{picture}(20,10)\put(0,0){\line(2,1){20}}\put(10,5){\circle{8}}
  \thicklines\put(0,10){\line(2,-1){20}}\put(10,5){\circle{6}}\end{picture}\par}
\begin{document}
{\tiny\shapes}{\scriptsize\shapes}{\footnotesize\shapes}{\small\shapes}
{\normalsize\shapes}{\large\shapes}{\Large\shapes}{\LARGE\shapes}
{\huge\shapes}{\Huge\shapes}
\end{document}
EOF
for size in 10 11 12; do
  printf '\\documentclass[%spt]{article}\n\\input sizes\n' "$size" >"$work/sizes$size.tex"
  ( cd "$work" && latex -interaction=nonstopmode "sizes$size" </dev/null >latex.out ) ||
    { cat "$work/latex.out"; exit 1; }
  dvitype -output-level=1 "$work/sizes$size.dvi" >"$work/sizes$size.dvitype"
done

# 3. The list of "name dpi" pairs to make.
python3 - "$work"/story.dvitype "$work"/sizes1[012].dvitype >"$work/wanted" <<'EOF'
import re, sys

# The standard magnifications (the ratio table of the program).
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
CM = """cmb10 cmbsy10 cmbx5 cmbx6 cmbx7 cmbx8 cmbx9 cmbx10 cmbx12 cmbxsl10
cmbxti10 cmcsc10 cmdunh10 cmex10 cmff10 cmfi10 cmfib8 cminch cmitt10 cmmi5
cmmi6 cmmi7 cmmi8 cmmi9 cmmi10 cmmi12 cmmib10 cmr5 cmr6 cmr7 cmr8 cmr9 cmr10
cmr12 cmr17 cmsl8 cmsl9 cmsl10 cmsl12 cmsltt10 cmss8 cmss9 cmss10 cmss12
cmss17 cmssbx10 cmssdc10 cmssi8 cmssi9 cmssi10 cmssi12 cmssi17 cmssq8 cmssqi8
cmsy5 cmsy6 cmsy7 cmsy8 cmsy9 cmsy10 cmtcsc10 cmtex8 cmtex9 cmtex10 cmti7
cmti8 cmti9 cmti10 cmti12 cmtt8 cmtt9 cmtt10 cmtt12 cmu10 cmvtt10""".split()
LATEX = ("lasy5 lasy6 lasy7 lasy8 lasy9 lasy10 lasyb10 line10 linew10 lcircle10 lcirclew10 "
         "tcrm0500 tcrm0600 tcrm0700 tcrm0800 tcrm0900 tcrm1000 tcrm1095 tcrm1200 "
         "tcrm1440 tcrm1728 tcrm2074 tcrm2488").split()
assert len(CM) == 75 and len(set(CM)) == 75

def number(ratio):
    return int(ratio * 1000 + 0.5)

def nearest(m):
    """The standard ratio whose magnification number is nearest to m."""
    for i in range(1, len(RATIOS)):
        if number(RATIOS[i]) == m:
            return RATIOS[i]
        if number(RATIOS[i]) > m:
            mid = int((RATIOS[i - 1] + RATIOS[i]) * 0.5 * 1000 + 0.5)
            return RATIOS[i - 1] if mid > m else RATIOS[i]
    return RATIOS[-1]

def directory(scale, dvimag, viewmag):
    font_mag = int(nearest(scale) * nearest(dvimag) * (viewmag * 0.0018181818181818182) * 550 + 0.5)
    return (number(nearest(font_mag)) + 3) // 5

fonts = {(name, 1000, 1000) for name in CM + LATEX}
left_out = set()
for path in sys.argv[1:]:
    text = open(path).read()
    dvimag = int(re.search(r"^magnification=(\d+);", text, re.M).group(1))
    for name, scaled in re.findall(r"^Font \d+: (\w+)(?: scaled (\d+))?(?:---| *$)", text, re.M):
        # Bold mathematics below 10pt takes cmmib5..9 and cmbsy5..9, which
        # are not Knuth's but the AMS's; they stay out.
        if name in CM or name in LATEX or re.fullmatch(r"tc[a-z]{2}\d{4}", name):
            fonts.add((name, int(scaled or 1000), dvimag))
        else:
            left_out.add(name)
if left_out:
    print("left out:", " ".join(sorted(left_out)), file=sys.stderr)
wanted = set()
for name, scale, dvimag in fonts:
    for v in VIEWMAGS:
        wanted.add((name, directory(scale, dvimag, v)))
for name, dpi in sorted(wanted):
    print(name, dpi)
EOF

# 4. The fonts, JOBS at a time.
make_font() {
  local name=$1 dpi=$2 d=$work/mf-$1-$2
  mkdir -p "$d" "$here/$dpi"
  # Like mktexpk, accept the GF file even if mf reported an error: at low
  # resolutions some sources give "Strange path" errors (e.g. the S of cmbx5
  # at 92 dpi), and the glyph is still drawn.
  ( cd "$d" && mf "\\mode:=ljfour; mag:=$dpi/600; nonstopmode; input $name" </dev/null >mf.out ) || true
  [[ -f $d/$name.${dpi}gf ]] ||
    { cat "$d/mf.out"; echo "mf wrote no $name.${dpi}gf" >&2; return 1; }
  gftopk "$d/$name.${dpi}gf" "$here/$dpi/$name.pk" >/dev/null
  [[ $(pktype "$here/$dpi/$name.pk") == *"($dpi dpi)"* ]] ||
    { echo "$name.pk is not a $dpi dpi font" >&2; return 1; }
  rm -rf "$d"
}
export -f make_font
export work here

find "$here" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*' -exec rm -rf {} +
xargs -P "$jobs" -n 2 bash -c 'make_font "$@"' make_font <"$work/wanted"

echo "$(wc -l <"$work/wanted") fonts in $(find "$here" -mindepth 1 -maxdepth 1 -type d | wc -l) directories"
du -sh --apparent-size "$here"
