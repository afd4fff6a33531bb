#!/bin/sh
# Installs libxmcue-core and libxmcue into a temporary prefix and builds the examples against them
# as users do: each C example with the C compiler and pkg-config alone (shared libraries), then
# all of them through the CMake package with the static libraries; a 20-line program renders 10
# seconds of SONG into its own buffer with libxmcue-core. Also checks the sonames and that the
# headers compile as C99 and as C++ on their own. sdl_play is left out when SDL2 is not installed.
# usage: install_test.sh BUILD_DIR SOURCE_DIR LIBDIR CMAKE GENERATOR CC CXX "LINK_FLAGS" SONG
set -eu
build=$1 source=$2 libdir=$3 cmake=$4 generator=$5 cc=$6 cxx=$7 link_flags=$8 song=$9

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "install test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" --component library || fail "cmake --install failed"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
cflags=$(pkg-config --cflags xmcue) || fail "pkg-config does not know xmcue"
libs=$(pkg-config --libs xmcue)

core_cflags=$(pkg-config --cflags xmcue-core) || fail "pkg-config does not know xmcue-core"
core_libs=$(pkg-config --libs xmcue-core)
lib=$prefix/$libdir
sdl=no
pkg-config --exists sdl2 && sdl=yes

# Each header alone, without a warning.
for header in player.h xmcue.h; do
  echo "#include <xmcue/$header>" | "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -x c $cflags - ||
    fail "$header does not compile as C99"
  echo "#include <xmcue/$header>" | "$cxx" -std=c++98 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -x c++ $cflags - ||
    fail "$header does not compile as C++"
done

# The sonames carry the version, and the installed files answer to them.
for name in xmcue xmcue-core; do
  soname=$(readelf -d "$lib/lib$name.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  case $soname in
    "lib$name.so."[0-9]*) [ -e "$lib/$soname" ] || fail "no file for the soname $soname" ;;
    *) fail "soname \"$soname\" of lib$name.so has no version" ;;
  esac
done
# libxmcue-core.so needs neither ALSA nor the thread library nor the C++ library.
needed=$(readelf -d "$lib/libxmcue-core.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
case $needed in
  *asound*|*pthread*|*stdc++*) fail "libxmcue-core.so needs $(echo $needed)" ;;
esac

# play_file.c with pkg-config alone, linked with the shared library. Given a file that does not
# exist, it must load the library, try and refuse: exit code 1.
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $link_flags "$source/examples/play_file.c" $cflags $libs \
  -o "$work/play_file" || fail "play_file.c does not build with pkg-config"
status=0
LD_LIBRARY_PATH="$prefix/$libdir" XMCUE_AUDIO_DEVICE=silent "$work/play_file" "$work/missing.xm" || status=$?
[ "$status" -eq 1 ] || fail "play_file of a missing file ended with $status, not 1"

# render_file.c and the 20-line program with pkg-config xmcue-core alone, linked with the shared
# library: the program's 10 seconds are the first 10 seconds of the file render_file writes.
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $link_flags "$source/examples/render_file.c" $core_cflags $core_libs \
  -o "$work/render_file" || fail "render_file.c does not build with pkg-config"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $link_flags "$source/tests/library/ten_seconds.c" $core_cflags \
  $core_libs -o "$work/ten_seconds" || fail "a 20-line program does not build with pkg-config xmcue-core"
export LD_LIBRARY_PATH="$lib"
"$work/render_file" "$song" "$work/song.raw" 44100 >/dev/null || fail "render_file failed"
"$work/ten_seconds" "$song" >"$work/ten_seconds.raw" || fail "the 20-line program failed"
head -c 1764000 "$work/song.raw" | cmp -s - "$work/ten_seconds.raw" ||
  fail "the 20-line program's 10 seconds differ from render_file's"

# sdl_play.c with pkg-config xmcue-core and sdl2; on SDL's dummy driver it plays for a second.
if [ $sdl = yes ]; then
  # shellcheck disable=SC2086
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $link_flags "$source/examples/sdl_play.c" $core_cflags $core_libs \
    $(pkg-config --cflags --libs sdl2) -o "$work/sdl_play" || fail "sdl_play.c does not build with pkg-config"
  SDL_AUDIODRIVER=dummy "$work/sdl_play" "$song" 1 </dev/null >/dev/null || fail "sdl_play failed"
fi
unset LD_LIBRARY_PATH

# All the examples through find_package(xmcue), with the static libraries: embed_song plays for
# a second and stops at Enter, render_file writes what the shared library's render_file wrote.
"$cmake" -S "$source/examples" -B "$work/examples" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
  -DXMCUE_EXAMPLES_STATIC=ON -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_EXE_LINKER_FLAGS="$link_flags" || fail "the examples do not configure with the CMake package"
"$cmake" --build "$work/examples" || fail "the examples do not build with the CMake package"
output=$( (sleep 1; echo) | XMCUE_AUDIO_DEVICE=silent "$work/examples/embed_song") ||
  fail "embed_song linked statically failed"
case $output in
  *'Playing "xmcue example tune"'*) ;;
  *) fail "embed_song said: $output" ;;
esac
"$work/examples/render_file" "$song" "$work/static.raw" 44100 >/dev/null || fail "render_file linked statically failed"
cmp -s "$work/song.raw" "$work/static.raw" || fail "render_file linked statically wrote other frames"
if [ $sdl = yes ]; then
  SDL_AUDIODRIVER=dummy "$work/examples/sdl_play" "$song" 1 </dev/null >/dev/null ||
    fail "sdl_play linked statically failed"
fi
