#!/usr/bin/env bash
# Side-by-side speed of tavrin-render and dvipng on a long real document, with
# the same PK fonts at the same resolution, monochrome, one page per PNG.
#
#   bench/render_vs_baseline.sh [BUILD_DIR]     (default: build)
#
# The document is the expl3 kernel code that Debian's texlive-latex-base
# ships (l3kernel/expl3-code.tex, about 36000 lines), set verbatim by LaTeX:
# several hundred pages of dense typewriter text. Its fonts are made with mf
# at 110 dpi (mode ljfour, mag 110/600, then gftopk) into a temporary tree
# that both programs read; dvipng is kept from making or finding any other
# font. Prints pages per second of both at one job and at one job per core,
# the ratios, the scaling of tavrin-render with --jobs, its own PNG coder
# against zlib at level 1 (--compress=1: run time and bytes), and the peak
# memory at one job and at all cores, also on a document of 1200 pages (the
# same text set twice, cut at page 1200). Checks that one job and all cores
# write the same files and the same error text.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
render=$build/tavrin-render
[[ -x $render ]] || { echo "no $render; build first" >&2; exit 1; }

need=()
command -v latex >/dev/null || need+=(texlive-latex-base)
command -v dvipng >/dev/null || need+=(dvipng)
command -v mf >/dev/null || need+=(texlive-binaries)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  sudo=; [[ $(id -u) == 0 ]] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi

src=$(kpsewhich expl3-code.tex)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat >doc.tex <<EOF
\\documentclass{article}
\\usepackage{verbatim}
\\begin{document}
\\verbatiminput{$src}
\\end{document}
EOF
latex -interaction=batchmode doc.tex >/dev/null || { tail -20 doc.log >&2; exit 1; }
pages=$(dvitype doc.dvi | sed -n 's/.*totalpages=\([0-9]*\).*/\1/p')
echo "document: $src set by LaTeX, $pages pages"

# Fonts at 110 dpi, as mktexpk would make them for a 600 dpi printer.
mkdir -p fonts/110 pk mf
for name in $(dvitype doc.dvi | sed -n 's/^Font [0-9]*: \([a-z0-9]*\).*/\1/p' | sort -u); do
  (cd mf && mf "\\mode:=ljfour; mag:=110/600; nonstopmode; input $name" </dev/null >/dev/null) || true
  gftopk "mf/$name.110gf" "fonts/110/$name.pk" >/dev/null
  ln -s "../fonts/110/$name.pk" "pk/$name.110pk"
done
echo "fonts: $(cd fonts/110 && echo *)"

# dvipng finds exactly these PK files and makes none.
export PKFONTS=$work/pk// TEXPKS=$work/pk// MKTEXPK=0 MKTEXTFM=0

secs() { # command...: wall seconds, the best of three runs, each into empty output folders
  local t0 t1 t best=
  for _ in 1 2 3; do
    rm -rf out-t out-d && mkdir out-t out-d
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; return 1; }
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}

echo "load before: $(uptime | sed 's/.*load average/load average/')"
cores=$(nproc)
run() { # jobs, extra options...: tavrin-render on doc.dvi into out-t
  local j=$1
  shift
  "$render" -eTEXFONTS="$work/fonts/" --jobs="$j" "$@" --output="out-t/p-%d.png" doc.dvi
}
t_dvipng=$(secs dvipng --freetype0 -Q 1 -D 110 -O 0in,0in -T 8.5in,14in -o "out-d/p-%d.png" doc.dvi)
n_dvipng=$(ls out-d | wc -l)
t_tav=$(secs run 1)
n_tav=$(ls out-t | wc -l)
[[ $n_tav == "$pages" && $n_dvipng == "$pages" ]] ||
  { echo "pages written: tavrin-render $n_tav, dvipng $n_dvipng, of $pages" >&2; exit 1; }
# Both must have used the PK fonts: dvipng says so when a font is missing.
if dvipng --freetype0 -Q 1 -D 110 -pp 1 -o out-d/check.png doc.dvi 2>&1 | grep -qi "not found\|mktexpk"; then
  echo "dvipng did not find the PK fonts" >&2
  exit 1
fi

rate() { echo "scale=1; $1 / $2" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
t_all=$(secs run "$cores")
printf 'dvipng:                  %6.3f s  %8s pages/s\n' "$t_dvipng" "$(rate "$pages" "$t_dvipng")"
printf 'tavrin-render --jobs=1:  %6.3f s  %8s pages/s  %6s x dvipng\n' "$t_tav" "$(rate "$pages" "$t_tav")" \
  "$(ratio "$t_dvipng" "$t_tav")"
printf 'tavrin-render --jobs=%-3d %6.3f s  %8s pages/s  %6s x dvipng (all cores)\n' "$cores" "$t_all" \
  "$(rate "$pages" "$t_all")" "$(ratio "$t_dvipng" "$t_all")"

for j in 2 4 8 16; do
  ((j < cores)) || break
  t=$(secs run $j)
  printf 'tavrin-render --jobs=%-3d %6.3f s  %8s pages/s  %6s x one job\n' "$j" "$t" "$(rate "$pages" "$t")" \
    "$(ratio "$t_tav" "$t")"
done
printf 'tavrin-render --jobs=%-3d %6.3f s  %8s pages/s  %6s x one job\n' "$cores" "$t_all" "$(rate "$pages" "$t_all")" \
  "$(ratio "$t_tav" "$t_all")"

# The PNG coder against zlib at level 1, one job: run time and bytes written.
bytes() { du -sb out-t | cut -f1; }
run 1 >/dev/null
b_own=$(bytes)
t_zlib=$(secs run 1 --compress=1)
b_zlib=$(bytes)
printf 'PNG through zlib level 1 (--compress=1), one job: %6.3f s, %s x the time with the own coder\n' "$t_zlib" \
  "$(ratio "$t_zlib" "$t_tav")"
printf 'PNG bytes: own coder %s, zlib level 1 %s (%s %%)\n' "$b_own" "$b_zlib" \
  "$(echo "scale=2; 100 * ($b_own - $b_zlib) / $b_zlib" | bc -l)"

# One job and all cores: the same files, the same names, the same error text.
same=yes
rm -rf out-t out-1 && mkdir out-t
run 1 --format=pbm >one.out 2>one.err
mv out-t out-1 && mkdir out-t
run "$cores" --format=pbm >all.out 2>all.err
{ diff -r out-1 out-t >/dev/null && cmp -s one.out all.out && cmp -s one.err all.err; } || same=no
echo "one job and $cores jobs give the same files, names and error text: $same"
rm -rf out-1

peak() { # jobs, output, dvi: peak resident memory in kB
  rm -rf out-t && mkdir out-t
  /usr/bin/time -v "$render" -eTEXFONTS="$work/fonts/" --jobs="$1" --output="$2" "$3" 2>&1 >/dev/null |
    sed -n 's/.*Maximum resident set size (kbytes): //p'
}
mb() { echo "scale=1; $1 / 1024" | bc -l; }
echo "peak memory, $pages pages: one job $(mb "$(peak 1 out-t/p-%d.png doc.dvi)") MB," \
  "$cores jobs $(mb "$(peak "$cores" out-t/p-%d.png doc.dvi)") MB"

# 1200 pages: the text twice, every page after the 1200th discarded.
cat >long.tex <<EOF
\\documentclass{article}
\\usepackage{verbatim}
\\AddToHook{shipout/before}{\\ifnum\\value{page}>1200 \\DiscardShipoutBox\\fi}
\\begin{document}
\\verbatiminput{$src}
\\verbatiminput{$src}
\\end{document}
EOF
latex -interaction=batchmode long.tex >/dev/null || { tail -20 long.log >&2; exit 1; }
lpages=$(dvitype long.dvi | sed -n 's/.*totalpages=\([0-9]*\).*/\1/p')
echo "peak memory, $lpages pages:"
for j in 1 8 "$cores"; do
  echo "  --jobs=$j: PNG files $(mb "$(peak "$j" out-t/p-%d.png long.dvi)") MB, PBM stream $(mb "$(peak "$j" - long.dvi)") MB"
done
echo "load after: $(uptime | sed 's/.*load average/load average/')"
