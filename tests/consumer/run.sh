#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, builds the consumer in this directory against
# it twice (CMake find_package, then pkg-config), and checks that both print exactly what the
# installed program prints for the same library.
# Usage: run.sh <build dir> [<C++ compiler> [<library file>]]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=$(cd "$1" && pwd)
cxx=${2:-c++}
library=${3:-$source_dir/examples/demo.SchLib}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install"
}

# Everything that the install is meant to put in place.
pc_file=$(find "$prefix" -name altium_schlib.pc -path '*/pkgconfig/*')
[ -n "$pc_file" ] || fail "no altium_schlib.pc installed"
libdir=$(dirname "$(dirname "$pc_file")")
for file in \
    "$prefix/bin/tarvel-altium-schlib-svg" \
    "$prefix/share/man/man1/tarvel-altium-schlib-svg.1.gz" \
    "$prefix/include/altium_schlib/altium_schlib.hpp" \
    "$libdir/libaltium_schlib.a" \
    "$libdir/libcfb.a" \
    "$libdir/cmake/altium_schlib/altium_schlibConfig.cmake" \
    "$libdir/cmake/altium_schlib/altium_schlibConfigVersion.cmake"; do
  [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
done

"$prefix/bin/tarvel-altium-schlib-svg" "$library" >"$work/tool.svg" || fail "installed program failed"
[ "$(head -c 11 "$work/tool.svg")" = '<svg xmlns=' ] || fail "installed program printed no SVG"

# 1. CMake: the package must come from the temporary prefix, with nlohmann_json found through it.
cmake -S "$here" -B "$work/cmake-build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 || {
  cat "$work/cmake.log" >&2
  fail "configuring the find_package consumer"
}
grep -qx "altium_schlib_DIR:PATH=$libdir/cmake/altium_schlib" "$work/cmake-build/CMakeCache.txt" ||
  fail "find_package found a package outside the temporary prefix"
cmake --build "$work/cmake-build" >"$work/cmake-build.log" 2>&1 || {
  cat "$work/cmake-build.log" >&2
  fail "building the find_package consumer"
}
"$work/cmake-build/consumer" "$library" >"$work/cmake.svg" || fail "find_package consumer failed"
cmp "$work/tool.svg" "$work/cmake.svg" || fail "find_package consumer output differs from the program's"

# 2. pkg-config, the way a Makefile would use it.
export PKG_CONFIG_PATH="$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
flags=$(pkg-config --cflags --libs altium_schlib) || fail "pkg-config altium_schlib"
# shellcheck disable=SC2086  # the flags are meant to be split into words
"$cxx" -std=c++23 "$here/main.cpp" -o "$work/pkg-config-consumer" $flags ||
  fail "building the pkg-config consumer with: $flags"
"$work/pkg-config-consumer" "$library" >"$work/pkg-config.svg" || fail "pkg-config consumer failed"
cmp "$work/tool.svg" "$work/pkg-config.svg" || fail "pkg-config consumer output differs from the program's"

echo "install_consumer: find_package and pkg-config consumers match the installed program"
