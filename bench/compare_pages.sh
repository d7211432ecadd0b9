#!/usr/bin/env bash
# Bit-for-bit comparison of the pages two builds of tavrin-render draw: every
# page of the real documents in tests/fixtures/docs and examples, and of the
# long LaTeX document that bench/render_vs_baseline.sh typesets (with its PK
# fonts made by mf at 110 dpi), as PBM at the default 110 dpi.
#
#   bench/compare_pages.sh OLD_RENDER NEW_RENDER [--no-long]
#
# OLD_RENDER is a tavrin-render built from the revision to compare against
# (for example `git worktree add /tmp/old main` and a Release build there).
# Exits 1 at the first page that differs, naming it; 0 when every page of
# every document is identical.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
long=yes
[[ ${3:-} == --no-long ]] && long=no
for r in "$old" "$new"; do [[ -x $r ]] || { echo "no $r" >&2; exit 2; }; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# compare NAME DVI TEXFONTS: every page of DVI drawn by both, compared.
compare() {
  local name=$1 dvi=$2 fonts=$3
  mkdir -p "$work/old-$name" "$work/new-$name"
  "$old" -eTEXFONTS="$fonts" --jobs=1 --format=pbm --output="$work/old-$name/p-%d.pbm" "$dvi" >/dev/null 2>&1 || true
  "$new" -eTEXFONTS="$fonts" --jobs=1 --format=pbm --output="$work/new-$name/p-%d.pbm" "$dvi" >/dev/null 2>&1 || true
  local n_old n_new
  n_old=$(find "$work/old-$name" -name '*.pbm' | wc -l)
  n_new=$(find "$work/new-$name" -name '*.pbm' | wc -l)
  if [[ $n_old != "$n_new" ]] || ((n_old == 0)); then
    echo "$name: pages written: old $n_old, new $n_new" >&2
    exit 1
  fi
  local f
  for f in "$work/old-$name"/*.pbm; do
    cmp -s "$f" "$work/new-$name/$(basename "$f")" || { echo "$name: $(basename "$f") differs" >&2; exit 1; }
  done
  echo "$name: $n_old pages identical"
  rm -rf "$work/old-$name" "$work/new-$name"
}

for dvi in "$root"/tests/fixtures/docs/*.dvi; do
  compare "$(basename "$dvi" .dvi)" "$dvi" "$root/tests/fixtures/fonts/"
done
for dvi in "$root"/examples/*.dvi; do
  compare "$(basename "$dvi" .dvi)" "$dvi" "$root/data/fonts/"
done
[[ $long == yes ]] || exit 0

for tool in latex mf gftopk dvitype kpsewhich; do
  command -v $tool >/dev/null || { echo "$tool is needed for the long document (or give --no-long)" >&2; exit 2; }
done
cd "$work"
src=$(kpsewhich expl3-code.tex)
printf '%s\n' '\documentclass{article}' '\usepackage{verbatim}' '\begin{document}' \
  "\\verbatiminput{$src}" '\end{document}' >doc.tex
latex -interaction=batchmode doc.tex >/dev/null || { tail -20 doc.log >&2; exit 1; }
mkdir -p fonts/110 mf
for name in $(dvitype doc.dvi | sed -n 's/^Font [0-9]*: \([a-z0-9]*\).*/\1/p' | sort -u); do
  (cd mf && mf "\\mode:=ljfour; mag:=110/600; nonstopmode; input $name" </dev/null >/dev/null) || true
  gftopk "mf/$name.110gf" "fonts/110/$name.pk" >/dev/null
done
compare long "$work/doc.dvi" "$work/fonts/"
