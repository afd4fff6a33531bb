#!/usr/bin/env bash
# Renders the corpus songs, XM, MOD, S3M and IT, and the title song with xmcue's three mixer paths
# and with two widely used module players, each to nowhere at 48000 Hz with linear interpolation,
# in alternating runs, and prints the processor time (user + system) each took and xmcue's share
# of the peers', as medians: a row for each song, the XM songs first, then the MOD, the S3M and
# the IT songs, and a row of totals for each format, so that xmcue's share on each format reads
# beside its share on XM.
#
#   bench/compare.sh [BUILD_DIR [ROUNDS]]     default: build/perf, 7 rounds
#
# A song that any of the players refuses (xmcue and openmpt123 an AC1D-packed MOD, xmp some
# Soundtracker files) is named with the player that refuses it and left out of the rows and
# the totals, so that every total holds the same songs for every player.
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

# The players that refuse the file, by name, with xmcue's reason; empty when all render it. A
# peer's refusal shows only in its output: each exits 0 and writes a WAV file with no samples.
refusers() {
  local file=$1 probe reason
  local names=()
  probe=$(mktemp -d)
  if ! reason=$("$xmcue" render "$file" --exact -o "$probe/xmcue.wav" 2>&1 >/dev/null); then
    names+=("xmcue (${reason#"xmcue: $file: "})")
  fi
  xmp -q -i linear -f 48000 -o "$probe/xmp.wav" "$file" >/dev/null 2>&1 || true
  [[ $(stat -c %s "$probe/xmp.wav" 2>/dev/null || echo 0) -gt 44 ]] || names+=(xmp)
  openmpt123 --batch --quiet --filter 2 --no-float --samplerate 48000 -o "$probe/openmpt.wav" --force "$file" \
    >/dev/null 2>&1 || true
  [[ $(stat -c %s "$probe/openmpt.wav" 2>/dev/null || echo 0) -gt 44 ]] || names+=(openmpt123)
  rm -rf "$probe"
  local joined='' name
  for name in "${names[@]}"; do joined+="${joined:+, }$name"; done
  echo "$joined"
}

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
# The songs of each format: XM (the corpus's and the title song), MOD, S3M and IT (any case).
xm_files=() mod_files=() s3m_files=() it_files=()
if [[ -d $corpus ]]; then
  for f in "$corpus"/*.xm; do [[ -f $f ]] && xm_files+=("$f"); done
  for f in "$corpus"/*.[mM][oO][dD]; do [[ -f $f ]] && mod_files+=("$f"); done
  for f in "$corpus"/*.[sS]3[mM]; do [[ -f $f ]] && s3m_files+=("$f"); done
  for f in "$corpus"/*.[iI][tT]; do [[ -f $f ]] && it_files+=("$f"); done
fi
[[ -f $title_song ]] && xm_files+=("$title_song")
paths=(widest avx2 portable)
players=("${paths[@]}" xmp openmpt)
formats=(XM MOD S3M IT)
# Per format: the songs measured, their seconds of sound, and each player's total of medians.
declare -A songs=() seconds=() total=()
# Measures one song, prints its row and adds it to the totals of `format`.
measure() {
  local format=$1 file=$2 name refused wav_bytes audio path player round turn
  name=$(basename "$file")
  refused=$(refusers "$file")
  if [[ -n $refused ]]; then
    printf '%-20s %s\n' "$name" "left out: refused by $refused"
    return
  fi
  wav_bytes=$("$xmcue" render "$file" --exact -o - 2>/dev/null | wc -c)
  audio=$(awk -v b="$wav_bytes" 'BEGIN { printf "%.1f", (b - 44) / 192000 }')
  declare -A times=() to_xmp=() to_mpt=() middle_of=()
  local order=()
  local -A took=()
  for ((round = 0; round < rounds; round++)); do
    # The order turns each round, so that no player always runs first or last.
    turn=$((round % ${#players[@]}))
    order=("${players[@]:turn}" "${players[@]:0:turn}")
    took=()
    for player in "${order[@]}"; do took[$player]=$(cpu_seconds "run_$player" "$file"); done
    for player in "${players[@]}"; do times[$player]+="${took[$player]} "; done
    for path in "${paths[@]}"; do
      to_xmp[$path]+="$(awk -v a="${took[$path]}" -v b="${took[xmp]}" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }') "
      to_mpt[$path]+="$(awk -v a="${took[$path]}" -v b="${took[openmpt]}" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }') "
    done
  done
  for player in "${players[@]}"; do
    middle_of[$player]=$(middle "${times[$player]}")
    total[$format $player]=$(awk -v a="${total[$format $player]:-0}" -v b="${middle_of[$player]}" 'BEGIN { printf "%.3f", a + b }')
  done
  songs[$format]=$((${songs[$format]:-0} + 1))
  seconds[$format]=$(awk -v a="${seconds[$format]:-0}" -v b="$audio" 'BEGIN { printf "%.1f", a + b }')
  printf '%-20s %7s %7ss %8ss' "$name" "${audio}s" "${middle_of[xmp]}" "${middle_of[openmpt]}"
  for path in "${paths[@]}"; do
    printf ' | %7ss %6s %7s' "${middle_of[$path]}" "$(middle "${to_xmp[$path]}")" "$(middle "${to_mpt[$path]}")"
  done
  echo
}
middle() { tr ' ' '\n' <<<"$1" | grep . | median; }
for file in "${xm_files[@]}"; do measure XM "$file"; done
for file in "${mod_files[@]}"; do measure MOD "$file"; done
for file in "${s3m_files[@]}"; do measure S3M "$file"; done
for file in "${it_files[@]}"; do measure IT "$file"; done

# The totals: each player's medians added up over the songs of a format, and xmcue's total over
# each peer's, its share of their processor time on that format.
echo
echo "Totals by format: the medians above added up; ratios are xmcue's total over the peer's."
share() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }'; }
for format in "${formats[@]}"; do
  [[ -n ${songs[$format]:-} ]] || continue
  label="$format, ${songs[$format]} songs"
  printf '%-20s %7s %7ss %8ss' "$label" "${seconds[$format]}s" "${total[$format xmp]}" "${total[$format openmpt]}"
  for path in "${paths[@]}"; do
    printf ' | %7ss %6s %7s' "${total[$format $path]}" "$(share "${total[$format $path]}" "${total[$format xmp]}")" \
      "$(share "${total[$format $path]}" "${total[$format openmpt]}")"
  done
  echo
done
