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
# font. Prints pages per second of both, the ratio, the scaling of
# tavrin-render with --jobs, and the peak memory of one job.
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

secs() { # command...: wall seconds, the best of three runs
  local t0 t1 t best=
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; return 1; }
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}

mkdir -p out-t out-d
t_tav=$(secs "$render" -eTEXFONTS="$work/fonts/" --jobs=1 --output="out-t/p-%d.png" doc.dvi)
t_dvipng=$(secs dvipng --freetype0 -Q 1 -D 110 -O 0in,0in -T 8.5in,14in -o "out-d/p-%d.png" doc.dvi)
n_tav=$(ls out-t | wc -l)
n_dvipng=$(ls out-d | wc -l)
[[ $n_tav == "$pages" && $n_dvipng == "$pages" ]] ||
  { echo "pages written: tavrin-render $n_tav, dvipng $n_dvipng, of $pages" >&2; exit 1; }
# Both must have used the PK fonts: dvipng says so when a font is missing.
if dvipng --freetype0 -Q 1 -D 110 -pp 1 -o out-d/check.png doc.dvi 2>&1 | grep -qi "not found\|mktexpk"; then
  echo "dvipng did not find the PK fonts" >&2
  exit 1
fi

rate() { echo "scale=1; $1 / $2" | bc -l; }
r_tav=$(rate "$pages" "$t_tav")
r_dvipng=$(rate "$pages" "$t_dvipng")
printf 'tavrin-render --jobs=1: %6.2f s  %8s pages/s\n' "$t_tav" "$r_tav"
printf 'dvipng:                 %6.2f s  %8s pages/s\n' "$t_dvipng" "$r_dvipng"
printf 'ratio: %s\n' "$(echo "scale=2; $t_dvipng / $t_tav" | bc -l)"

cores=$(nproc)
for j in 2 4 8 16; do
  ((j <= cores)) || break
  rm -rf out-t && mkdir out-t
  t=$(secs "$render" -eTEXFONTS="$work/fonts/" --jobs=$j --output="out-t/p-%d.png" doc.dvi)
  printf 'tavrin-render --jobs=%-2d %6.2f s  %8s pages/s  speed-up %s\n' "$j" "$t" "$(rate "$pages" "$t")" \
    "$(echo "scale=2; $t_tav / $t" | bc -l)"
done

rm -rf out-t && mkdir out-t
peak=$(/usr/bin/time -v "$render" -eTEXFONTS="$work/fonts/" --jobs=1 --output="out-t/p-%d.png" doc.dvi 2>&1 >/dev/null |
  sed -n 's/.*Maximum resident set size (kbytes): //p')
echo "peak memory of one job: $((peak / 1024)) MB ($peak kB)"
