#!/usr/bin/env bash
# Renders the corpus songs and the title song with xmcue's three mixer paths and with two widely
# used XM players, each to nowhere at 48000 Hz with linear interpolation, in alternating runs,
# and prints the processor time (user + system) each took and xmcue's share of the peers', as
# medians.
#
#   bench/compare.sh [BUILD_DIR [ROUNDS]]     default: build/perf, 7 rounds
#
# The paths are three builds of xmcue, configured here as Release builds when missing and
# brought up to date: BUILD_DIR takes the widest loops the processor has, BUILD_DIR-avx2 stops
# at AVX2 and BUILD_DIR-portable takes the portable loops only (SSE2 on x86-64, NEON on
# AArch64). On a processor without AVX-512 the first two both run AVX2; without AVX2, all three
# run the portable loops.
#
# The peers come from Debian's packages and are installed here when missing (as root). xmcue
# writes its WAV to standard output, which goes to /dev/null: given /dev/null as its output
# file it would put a finished file in its place.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/perf}
rounds=${2:-7}
corpus=$here/../shared/corpus/songs

# Configures the build in $1 with the options that follow, unless it exists, then builds xmcue.
prepare_build() {
  local dir=$1
  shift
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DXMCUE_TESTS=OFF -DXMCUE_BENCHMARKS=OFF \
      "$@" >/dev/null
  else
    cmake "$dir" "$@" >/dev/null
  fi
  cmake --build "$dir" --target xmcue xmcue-title >/dev/null
}
echo "Building xmcue in $build, $build-avx2 and $build-portable..." >&2
prepare_build "$build" -DXMCUE_WIDE_PATHS=ON -DXMCUE_AVX512=ON
prepare_build "$build-avx2" -DXMCUE_WIDE_PATHS=ON -DXMCUE_AVX512=OFF
prepare_build "$build-portable" -DXMCUE_WIDE_PATHS=OFF
xmcue=$build/program/xmcue/xmcue
xmcue_avx2=$build-avx2/program/xmcue/xmcue
xmcue_portable=$build-portable/program/xmcue/xmcue
title_song=$build/program/title_song.xm

if ! command -v xmp >/dev/null || ! command -v openmpt123 >/dev/null; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "xmp and openmpt123 are needed: apt-get install xmp openmpt123 (as root)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xmp openmpt123 >/dev/null
fi

# Processor seconds (user + system) of one run of the command, to the millisecond.
cpu_seconds() {
  local TIMEFORMAT='%3U %3S' times
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1) || return 1
  awk '{ printf "%.3f", $1 + $2 }' <<<"$times"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_widest() { "$xmcue" render "$1" --exact -o - >/dev/null; }
run_avx2() { "$xmcue_avx2" render "$1" --exact -o - >/dev/null; }
run_portable() { "$xmcue_portable" render "$1" --exact -o - >/dev/null; }
run_xmp() { xmp -q -i linear -f 48000 -o /dev/null "$1"; }
run_openmpt() { openmpt123 --batch --quiet --filter 2 --no-float --samplerate 48000 -o /dev/null --force "$1"; }

extensions=$(grep -m 1 -o -w -e avx2 -e avx512bw /proc/cpuinfo | sort -u | paste -sd ' ' || true)
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, ${extensions:-no AVX2}, $(uname -sr)"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
echo "xmcue: $("$xmcue" --version 2>/dev/null | head -n 1), $build_type build by $("$compiler" --version 2>/dev/null | head -n 1)"
echo "Peers: xmp $(dpkg-query -W -f '${Version}' xmp), openmpt123 $(dpkg-query -W -f '${Version}' openmpt123)"
echo "Processor time per file, median of $rounds alternating rounds; ratios are xmcue's time over the peer's."
echo "Paths: widest (AVX-512 where the processor has it), avx2, portable (the baseline vectors only)."
echo
printf '%-20s %7s %8s %9s' file audio xmp openmpt123
for path in widest avx2 portable; do printf ' | %-8s %6s %7s' "$path" /xmp /openmpt; done
echo
files=()
[[ -d $corpus ]] && for f in "$corpus"/*.xm; do [[ -f $f ]] && files+=("$f"); done
[[ -f $title_song ]] && files+=("$title_song")
paths=(widest avx2 portable)
players=("${paths[@]}" xmp openmpt)
for file in "${files[@]}"; do
  name=$(basename "$file")
  if ! wav_bytes=$("$xmcue" render "$file" --exact -o - 2>/dev/null | wc -c) || [[ $wav_bytes -le 44 ]]; then
    printf '%-20s %s\n' "$name" "not rendered: xmcue rejects the module"
    continue
  fi
  audio=$(awk -v b="$wav_bytes" 'BEGIN { printf "%.1fs", (b - 44) / 192000 }')
  declare -A times=() to_xmp=() to_mpt=()
  for ((round = 0; round < rounds; round++)); do
    # The order turns each round, so that no player always runs first or last.
    turn=$((round % ${#players[@]}))
    order=("${players[@]:turn}" "${players[@]:0:turn}")
    declare -A took=()
    for player in "${order[@]}"; do took[$player]=$(cpu_seconds "run_$player" "$file"); done
    for player in "${players[@]}"; do times[$player]+="${took[$player]} "; done
    for path in "${paths[@]}"; do
      to_xmp[$path]+="$(awk -v a="${took[$path]}" -v b="${took[xmp]}" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }') "
      to_mpt[$path]+="$(awk -v a="${took[$path]}" -v b="${took[openmpt]}" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }') "
    done
    unset took
  done
  middle() { tr ' ' '\n' <<<"$1" | grep . | median; }
  printf '%-20s %7s %7ss %8ss' "$name" "$audio" "$(middle "${times[xmp]}")" "$(middle "${times[openmpt]}")"
  for path in "${paths[@]}"; do
    printf ' | %7ss %6s %7s' "$(middle "${times[$path]}")" "$(middle "${to_xmp[$path]}")" "$(middle "${to_mpt[$path]}")"
  done
  echo
  unset times to_xmp to_mpt
done
