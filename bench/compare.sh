#!/usr/bin/env bash
# Renders the corpus songs and the title song with xmcue and with two widely used XM players,
# each to nowhere at 48000 Hz with linear interpolation, in alternating runs, and prints the
# processor time (user + system) each took and xmcue's share of it, as medians.
#
#   bench/compare.sh [BUILD_DIR [ROUNDS]]     default: build/perf, 7 rounds
#
# With PORTABLE_BUILD=DIR (a build of the portable preset, whose mixer takes no AVX2 or AVX-512
# loop) that build's xmcue runs in the same rounds too, in columns of its own.
#
# The peers come from Debian's packages and are installed here when missing (as root). xmcue
# writes its WAV to standard output, which goes to /dev/null: given /dev/null as its output
# file it would put a finished file in its place.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/perf}
rounds=${2:-7}
xmcue=$build/program/xmcue/xmcue
portable=${PORTABLE_BUILD:+$PORTABLE_BUILD/program/xmcue/xmcue}
title_song=$build/program/title_song.xm
corpus=$here/../shared/corpus/songs

[[ -x $xmcue ]] || { echo "no xmcue in $build; build it first" >&2; exit 1; }
[[ -z $portable || -x $portable ]] || { echo "no xmcue in $PORTABLE_BUILD; build it first" >&2; exit 1; }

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

run_xmcue() { "$xmcue" render "$1" -o - >/dev/null; }
run_portable() { "$portable" render "$1" -o - >/dev/null; }
run_xmp() { xmp -q -i linear -f 48000 -o /dev/null "$1"; }
run_openmpt() { openmpt123 --batch --quiet --filter 2 --no-float --samplerate 48000 -o /dev/null --force "$1"; }

extensions=$(grep -m 1 -o -w -e avx2 -e avx512bw /proc/cpuinfo | sort -u | paste -sd ' ')
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, ${extensions:-no AVX2}, $(uname -sr)"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
echo "xmcue: $("$xmcue" --version 2>/dev/null | head -n 1), $build_type build by $("$compiler" --version 2>/dev/null | head -n 1)"
echo "Peers: xmp $(dpkg-query -W -f '${Version}' xmp), openmpt123 $(dpkg-query -W -f '${Version}' openmpt123)"
echo "Processor time per file, median of $rounds alternating rounds; ratios are xmcue's time over the peer's."
[[ -n $portable ]] && echo "portable: xmcue with the portable mixer loops only, from $PORTABLE_BUILD."
echo
header=(file audio xmcue xmp openmpt123 xmcue/xmp xmcue/openmpt)
[[ -n $portable ]] && header+=(portable portable/xmp)
printf '%-22s %7s %9s %9s %11s %9s %13s' "${header[@]:0:7}"
[[ -n $portable ]] && printf ' %9s %12s' "${header[@]:7}"
echo
files=("$corpus"/*.xm)
[[ -f $title_song ]] && files+=("$title_song")
for file in "${files[@]}"; do
  name=$(basename "$file")
  if ! wav_bytes=$("$xmcue" render "$file" -o - 2>/dev/null | wc -c) || [[ $wav_bytes -le 44 ]]; then
    printf '%-22s %s\n' "$name" "not rendered: xmcue rejects the module"
    continue
  fi
  audio=$(awk -v b="$wav_bytes" 'BEGIN { printf "%.1fs", (b - 44) / 192000 }')
  mine=() theirs_xmp=() theirs_mpt=() to_xmp=() to_mpt=() plain=() plain_to_xmp=()
  players=(xmcue xmp openmpt)
  [[ -n $portable ]] && players+=(portable)
  for ((round = 0; round < rounds; round++)); do
    # The order turns each round, so that no player always runs first or last.
    turn=$((round % ${#players[@]}))
    order=("${players[@]:turn}" "${players[@]:0:turn}")
    declare -A took=()
    for player in "${order[@]}"; do took[$player]=$(cpu_seconds "run_$player" "$file"); done
    mine+=("${took[xmcue]}") theirs_xmp+=("${took[xmp]}") theirs_mpt+=("${took[openmpt]}")
    to_xmp+=("$(awk -v a="${took[xmcue]}" -v b="${took[xmp]}" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')")
    to_mpt+=("$(awk -v a="${took[xmcue]}" -v b="${took[openmpt]}" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')")
    if [[ -n $portable ]]; then
      plain+=("${took[portable]}")
      plain_to_xmp+=("$(awk -v a="${took[portable]}" -v b="${took[xmp]}" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')")
    fi
    unset took
  done
  printf '%-22s %7s %8ss %8ss %10ss %9s %13s' "$name" "$audio" \
    "$(printf '%s\n' "${mine[@]}" | median)" "$(printf '%s\n' "${theirs_xmp[@]}" | median)" \
    "$(printf '%s\n' "${theirs_mpt[@]}" | median)" "$(printf '%s\n' "${to_xmp[@]}" | median)" \
    "$(printf '%s\n' "${to_mpt[@]}" | median)"
  if [[ -n $portable ]]; then
    printf ' %8ss %12s' "$(printf '%s\n' "${plain[@]}" | median)" "$(printf '%s\n' "${plain_to_xmp[@]}" | median)"
  fi
  echo
done
