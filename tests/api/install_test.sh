#!/bin/sh
# install_test.sh BUILD SOURCE: installs the build, stripped, into a prefix
# of its own, then builds and runs a C client against the installed files
# only, once through the CMake package and once through pkg-config.
set -eu
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null
test -f "$work/prefix/include/tarv/tarv.h"

cmake -S "$source" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/client"

pc=$(find "$work/prefix" -name tarv.pc)
cflags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags tarv)
libs=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --libs tarv)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror $cflags "$source/client.c" $libs -o "$work/pkgconfig-client"
libdir=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=libdir tarv)
LD_LIBRARY_PATH=$libdir "$work/pkgconfig-client"
