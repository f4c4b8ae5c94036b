#!/usr/bin/env bash
# Builds the consumer in this directory the ways an outside project would, and checks that it
# prints exactly what the project's program prints for the same library.
#
#   run.sh installed <build dir> <C++ compiler>
#       installs the build (static or shared library) into a temporary prefix and builds the
#       consumer against it twice: CMake find_package, then pkg-config; the ctest test
#       consumer_installed runs it on the tests' build (static unless configured otherwise),
#       scripts/check-package on the shared library of the packages' build;
#   run.sh embedded <build dir> <C++ compiler>
#       builds the consumer with the source tree added by add_subdirectory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
mode=$1
build_dir=$(cd "$2" && pwd)
cxx=$3
library=$source_dir/examples/demo.SchLib
version=$(sed -n 's/^ *project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL ($mode): $*" >&2; exit 1; }
# run <log name> <command...>: runs quietly, shows the log on failure.
run() {
  local log=$work/$1.log
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

"$build_dir/tarvel-altium-schlib-svg" "$library" >"$work/program.svg" || fail "the program failed"
[ "$(head -c 11 "$work/program.svg")" = '<svg xmlns=' ] || fail "the program printed no SVG"

# check_consumer <name> <program>: the same drawing as the program, and the header's version.
check_consumer() {
  "$2" "$library" >"$work/$1.svg" || fail "$1 consumer failed"
  cmp "$work/program.svg" "$work/$1.svg" || fail "$1 consumer output differs from the program's"
  [ "$("$2" --version)" = "$version $version" ] || fail "$1 consumer: version is '$("$2" --version)'"
}

installed() {
  local build=$1 prefix=$work/prefix
  run install cmake --install "$build" --prefix "$prefix"

  local pc_file libdir shared
  pc_file=$(find "$prefix" -name altium_schlib.pc -path '*/pkgconfig/*')
  [ -n "$pc_file" ] || fail "no altium_schlib.pc installed"
  libdir=$(dirname "$(dirname "$pc_file")")
  shared=$(sed -n 's/^BUILD_SHARED_LIBS:BOOL=//p' "$build/CMakeCache.txt")
  local files=(
    "$prefix/bin/tarvel-altium-schlib-svg"
    "$prefix/share/man/man1/tarvel-altium-schlib-svg.1.gz"
    "$prefix/include/altium_schlib/altium_schlib.hpp"
    "$prefix/include/altium_schlib/canvas.hpp"
    "$prefix/include/altium_schlib/documents.hpp"
    "$prefix/include/altium_schlib/drawing.hpp"
    "$prefix/include/altium_schlib/error.hpp"
    "$prefix/include/altium_schlib/kicad.hpp"
    "$prefix/include/altium_schlib/library.hpp"
    "$prefix/include/altium_schlib/marks.hpp"
    "$prefix/include/altium_schlib/symbol.hpp"
    "$prefix/include/altium_schlib/writer.hpp"
    "$prefix/include/altium_schlib/version.hpp"
    "$libdir/cmake/altium_schlib/altium_schlibConfig.cmake"
    "$libdir/cmake/altium_schlib/altium_schlibConfigVersion.cmake")
  if [ "$shared" = ON ]; then
    files+=("$libdir/libaltium_schlib.so.0" "$libdir/libaltium_schlib.so")
  else
    files+=("$libdir/libaltium_schlib.a")
  fi
  for file in "${files[@]}"; do
    [ -e "$file" ] || fail "not installed: ${file#"$prefix"/}"
  done
  # One library: no separate archive of the compound-file reader.
  [ -z "$(find "$libdir" -maxdepth 1 -name 'libcfb*')" ] || fail "a libcfb was installed"
  if [ "$shared" = ON ]; then
    "$source_dir/tests/check_shared_library.sh" "$libdir/libaltium_schlib.so.0" "$prefix/include/altium_schlib" >/dev/null
  fi
  "$prefix/bin/tarvel-altium-schlib-svg" "$library" | cmp - "$work/program.svg" ||
    fail "the installed program's output differs"

  # 1. CMake: the package must come from the temporary prefix, with nlohmann_json found through it.
  run cmake-configure cmake -S "$here" -B "$work/cmake-build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix"
  grep -qx "altium_schlib_DIR:PATH=$libdir/cmake/altium_schlib" "$work/cmake-build/CMakeCache.txt" ||
    fail "find_package found a package outside the temporary prefix"
  run cmake-build cmake --build "$work/cmake-build"
  check_consumer find_package "$work/cmake-build/consumer"

  # 2. pkg-config, the way a Makefile would use it.
  local flags
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs altium_schlib) ||
    fail "pkg-config altium_schlib"
  # shellcheck disable=SC2086  # the flags are meant to be split into words
  "$cxx" -std=c++23 "$here/main.cpp" -o "$work/pkg-config-consumer" $flags ||
    fail "building the pkg-config consumer with: $flags"
  if [ "$shared" = ON ]; then
    objdump -p "$work/pkg-config-consumer" | grep -q 'NEEDED *libaltium_schlib\.so\.0$' ||
      fail "the pkg-config consumer does not load libaltium_schlib.so.0"
  fi
  LD_LIBRARY_PATH="$libdir" check_consumer pkg-config "$work/pkg-config-consumer"
  echo "consumer ($mode, BUILD_SHARED_LIBS=$shared): find_package and pkg-config consumers match the program"
}

case $mode in
  installed)
    installed "$build_dir"
    ;;
  embedded)
    # No build type, so no optimisation: what is checked is how the target comes in, and the
    # library's sources compile faster unoptimised.
    run embedded-configure cmake -S "$here" -B "$work/embedded" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE= -DALTIUM_SCHLIB_SOURCE_DIR="$source_dir"
    run embedded-build cmake --build "$work/embedded"
    check_consumer embedded "$work/embedded/consumer"
    echo "consumer (embedded): the consumer built with add_subdirectory matches the program"
    ;;
  *)
    fail "unknown mode"
    ;;
esac
