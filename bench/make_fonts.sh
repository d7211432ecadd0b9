#!/usr/bin/env bash
# The first open of a document whose fonts must all be made, against one
# round of mktexpk.
#
#   bench/make_fonts.sh [BUILD_DIR]     (default: build)
#
# A plain TeX page in 15 Computer Modern fonts, rendered at magnification
# 1000 (200 dpi, a size the bundled tree does not hold), by a user whose
# TEXMFVAR is empty: tavrin-render makes every font with mktexpk before the
# page, several at once. Prints the time of one mktexpk round (one font, the
# mean and the slowest of the 15 made one after another), the time of the
# first open, their ratio, and the time of a second open, which makes nothing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
render=$build/tavrin-render
[[ -x $render ]] || { echo "no $render; build first" >&2; exit 1; }
# shellcheck source=../scripts/deps.sh
. "$root/scripts/deps.sh"
tavrin_install_deps

fonts=(cmr5 cmr6 cmr7 cmr8 cmr9 cmr10 cmr12 cmr17 cmbx10 cmbx12 cmti10 cmsl10 cmtt10 cmss10 cmmi10)
dpi=200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset TEXFONTS MKTEXPK
export TEXMFHOME=$work/home TEXMFCONFIG=$work/config VARTEXFONTS=$work/varfonts

letters=(a b c d e f g h i j k l m n o)
{
  for i in "${!fonts[@]}"; do
    printf '\\font\\fnt%s=%s \\fnt%s %s\\par\n' "${letters[$i]}" "${fonts[$i]}" "${letters[$i]}" "${fonts[$i]}"
  done
  echo '\bye'
} >doc.tex
tex -interaction=batchmode doc.tex >/dev/null || { cat doc.log; exit 1; }

now() { date +%s.%N; }

# One round: each font alone, one after another, into an empty TEXMFVAR.
export TEXMFVAR=$work/serial
rounds=()
for f in "${fonts[@]}"; do
  t0=$(now)
  mktexpk --mfmode ljfour --bdpi 600 --mag $dpi/600 --dpi $dpi "$f" >/dev/null 2>&1
  t1=$(now)
  rounds+=("$(echo "$t1 - $t0" | bc)")
done
serial=$(printf '%s\n' "${rounds[@]}" | awk '{s += $1} END {printf "%.3f", s}')
mean=$(printf '%s\n' "${rounds[@]}" | awk '{s += $1} END {printf "%.3f", s / NR}')
slowest=$(printf '%s\n' "${rounds[@]}" | sort -g | tail -1)

export TEXMFVAR=$work/fresh
t0=$(now)
"$render" -m1000 --pages=1 --output=first.pbm doc.dvi >/dev/null
t1=$(now)
first=$(echo "$t1 - $t0" | bc)
made=$(find "$TEXMFVAR" -name "*.${dpi}pk" | wc -l)
t0=$(now)
"$render" -m1000 --pages=1 --output=second.pbm doc.dvi >/dev/null
t1=$(now)
second=$(echo "$t1 - $t0" | bc)
cmp -s first.pbm second.pbm || { echo "the two opens drew different pages" >&2; exit 1; }

printf 'cores:                          %d\n' "$(nproc)"
printf 'fonts made by the first open:   %d of %d\n' "$made" "${#fonts[@]}"
printf 'one mktexpk round (mean):       %.3f s (slowest font %.3f s)\n' "$mean" "$slowest"
printf '15 fonts one after another:     %.3f s\n' "$serial"
printf 'first open (makes 15 fonts):    %.3f s = %.2f rounds of mktexpk\n' "$first" "$(echo "$first / $mean" | bc -l)"
printf 'second open (makes nothing):    %.3f s\n' "$second"
