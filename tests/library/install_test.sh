#!/bin/sh
# Installs libxmcue into a temporary prefix and builds the examples against it as users do:
# play_file.c with the C compiler and pkg-config alone, then both examples through the CMake
# package with the static library. Also checks the soname and that player.h compiles as C99 and
# as C++ on its own.
# usage: install_test.sh BUILD_DIR SOURCE_DIR LIBDIR CMAKE GENERATOR CC CXX "LINK_FLAGS"
set -eu
build=$1 source=$2 libdir=$3 cmake=$4 generator=$5 cc=$6 cxx=$7 link_flags=$8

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

# player.h alone, without a warning.
echo '#include <xmcue/player.h>' | "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -x c $cflags - ||
  fail "player.h does not compile as C99"
echo '#include <xmcue/player.h>' | "$cxx" -std=c++98 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -x c++ $cflags - ||
  fail "player.h does not compile as C++"

# The soname carries the version, and the installed file answers to it.
soname=$(readelf -d "$prefix/$libdir/libxmcue.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
case $soname in
  libxmcue.so.[0-9]*) [ -e "$prefix/$libdir/$soname" ] || fail "no file for the soname $soname" ;;
  *) fail "soname \"$soname\" has no version" ;;
esac

# play_file.c with pkg-config alone, linked with the shared library. Given a file that does not
# exist, it must load the library, try and refuse: exit code 1.
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $link_flags "$source/examples/play_file.c" $cflags $libs \
  -o "$work/play_file" || fail "play_file.c does not build with pkg-config"
status=0
LD_LIBRARY_PATH="$prefix/$libdir" XMCUE_AUDIO_DEVICE=silent "$work/play_file" "$work/missing.xm" || status=$?
[ "$status" -eq 1 ] || fail "play_file of a missing file ended with $status, not 1"

# Both examples through find_package(xmcue), with xmcue::xmcue_static; embed_song then plays
# for a second and stops at Enter.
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
