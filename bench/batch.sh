#!/usr/bin/env bash
# Times `xmcue render` of a collection of 100 songs into a folder with one song at a time
# (-j 1) and with two at once (-j 2), and prints the wall-clock seconds of each and their ratio.
# The collection is the corpus songs, or the title song when there is no corpus, repeated. WAV
# files (2 GB for the corpus) leave the time to the disk; FLAC leaves it to the processor.
#
#   bench/batch.sh [BUILD_DIR [ROUNDS [FORMAT]]]   default: build/perf, 3 rounds (the best is
#                                                  kept), wav
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/perf}
rounds=${2:-3}
format=${3:-wav}
xmcue=$build/program/xmcue/xmcue
corpus=$here/../shared/corpus/songs

[[ -x $xmcue ]] || { echo "no xmcue in $build; build it first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/songs"
sources=()
[[ -d $corpus ]] && for f in "$corpus"/*.xm; do [[ -f $f ]] && sources+=("$f"); done
[[ ${#sources[@]} -eq 0 ]] && sources=("$build/program/title_song.xm")
for i in $(seq -w 0 99); do
  cp "${sources[$((10#$i % ${#sources[@]}))]}" "$work/songs/song$i.xm"
done

# The best wall-clock seconds over the rounds of rendering the collection with -j $1.
best_seconds() {
  local best='' start end seconds
  for _ in $(seq "$rounds"); do
    rm -rf "$work/out"
    start=$(date +%s.%N)
    "$xmcue" render "$work"/songs/*.xm --exact -j "$1" --format "$format" -o "$work/out/"
    end=$(date +%s.%N)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [[ -z $best ]] || awk -v s="$seconds" -v b="$best" 'BEGIN { exit !(s < b) }'; then best=$seconds; fi
  done
  echo "$best"
}

one=$(best_seconds 1)
two=$(best_seconds 2)
echo "100 songs (${#sources[@]} different) to $format, $(nproc) cores: -j 1 ${one} s, -j 2 ${two} s," \
     "-j 1 / -j 2 = $(awk -v a="$one" -v b="$two" 'BEGIN { printf "%.2f", a / b }')"
