#!/bin/sh
# Time and peak memory of the commands against the size of what they read, on libraries built
# by tools/make_load_library:
#   1. many small components (10,000, 100,000 and 1,000,000, the storages' sibling tree balanced
#      and one long chain): wall time of text, lint, list --long and pins --all, which stays in
#      proportion to the components when the cost is linear;
#   2. each command's peak resident memory over the file's size (GNU time), the preview program
#      included, on two libraries of about 64 MB: one component of 1.36 million pins, and
#      160,000 one-pin components (diff compares two copies: over their combined size);
#   4. the same on libraries of about 256 MB: 5.44 million pins, and 640,000 components;
#   3. PNG: 87 wide zig-zag polylines of 3,000 points (every other one dashed) and 9,990
#      overlapping filled rectangles, at 128, 512 and 4096 px: the time to draw or to refuse.
#
# usage: bench/load.sh [build-dir] [steps]   (default: build/default; steps: "1 2 3")
# Needs: GNU time (/usr/bin/time). The million-component libraries take about 400 MB of disk
# each, in $TMPDIR. With MEMORY_CAP_MIB set, each command of steps 2 and 4 runs with its address
# space limited to that many MiB (a build whose commands would take more than the machine has
# then ends in "out of memory", its row showing the status and the peak reached).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
steps=${2:-1 2 3}
tool=$build/tarvel-altium-schlib
preview=$build/tarvel-altium-schlib-svg
generator=$build/tools/make_load_library
for program in "$tool" "$preview" "$generator"; do
  if [ ! -x "$program" ]; then
    echo "load.sh: $program not found; build it with: cmake --build --preset default" >&2
    exit 2
  fi
done
[ -x /usr/bin/time ] || { echo "load.sh: apt-get install time" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/load-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs a command with its output thrown away; prints "<label> <status> <wall s> <peak MiB>
# <peak / file>" for the file given first.
measure() {
  label=$1 file=$2
  shift 2
  set +e
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr"
  status=$?
  set -e
  # GNU time puts "Command exited with non-zero status N" before its line.
  tail -n 1 "$work/time" >"$work/time-line"
  read -r wall peak_kib <"$work/time-line"
  size=$(stat -c %s "$file")
  awk -v label="$label" -v status="$status" -v wall="$wall" -v peak="$peak_kib" -v size="$size" \
    'BEGIN { printf "%-44s %3d %8.2f %9.1f %7.2f\n", label, status, wall, peak / 1024, peak * 1024 / size }'
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then head -c 300 "$work/stderr" >&2; fi
}

printf '%-44s %3s %8s %9s %7s\n' "run" "st" "wall s" "peak MiB" "x file"

case " $steps " in *" 1 "*)
  for count in 10000 100000 1000000; do
    for shape in balanced chain; do
      lib=$work/small-$count-$shape.SchLib
      "$generator" small "$count" "$shape" "$lib"
      measure "text $count $shape" "$lib" "$tool" text "$lib"
      measure "lint $count $shape" "$lib" "$tool" lint "$lib"
      measure "list --long $count $shape" "$lib" "$tool" list --long "$lib"
      measure "pins --all $count $shape" "$lib" "$tool" pins --all "$lib"
      rm -f "$lib"
    done
  done
;; esac

# Every command on one library (and diff on two copies of it), peak memory over the file's size.
memory_table() {
  lib=$1
  cp "$lib" "$work/copy.SchLib"
  cap=
  [ -n "${MEMORY_CAP_MIB:-}" ] && cap="ulimit -v $((MEMORY_CAP_MIB * 1024)) &&"
  run() { label=$1 file=$2; shift 2; measure "$label" "$file" sh -c "$cap"' exec "$0" "$@"' "$@"; }
  run "preview program" "$lib" "$preview" "$lib"
  run "svg --preview" "$lib" "$tool" svg --preview "$lib"
  run "json" "$lib" "$tool" json "$lib"
  run "svg" "$lib" "$tool" svg "$lib"
  run "json --drawn" "$lib" "$tool" json --drawn "$lib"
  run "text" "$lib" "$tool" text "$lib"
  # diff reads two libraries: its figure is over their combined size (the file's, twice).
  cat "$lib" "$work/copy.SchLib" >"$work/both"
  run "diff (over both files)" "$work/both" "$tool" diff "$lib" "$work/copy.SchLib"
  run "diff --json (over both files)" "$work/both" "$tool" diff --json "$lib" "$work/copy.SchLib"
  rm -f "$work/both"
  run "lint" "$lib" "$tool" lint "$lib"
  run "lint --json" "$lib" "$tool" lint --json "$lib"
  run "list --long" "$lib" "$tool" list --long "$lib"
  run "pins" "$lib" "$tool" pins "$lib"
  run "pins --all --json" "$lib" "$tool" pins --all --json "$lib"
  run "catalogue" "$lib" "$tool" catalogue --out-dir "$work/catalogue" "$lib"
  rm -rf "$work/catalogue"
  run "kicad" "$lib" "$tool" kicad "$lib"
  rm -f "$work/copy.SchLib"
}

for size in 64 256; do
  case $size in
    64) step=2 pins=1360000 components=160000 ;;
    256) step=4 pins=5440000 components=640000 ;;
  esac
  case " $steps " in *" $step "*)
    "$generator" pins "$pins" "$work/pins.SchLib"
    echo "-- one component of $pins pins ($(stat -c %s "$work/pins.SchLib") bytes)"
    memory_table "$work/pins.SchLib"
    rm -f "$work/pins.SchLib"
    "$generator" small "$components" balanced "$work/small.SchLib"
    echo "-- $components one-pin components ($(stat -c %s "$work/small.SchLib") bytes)"
    memory_table "$work/small.SchLib"
    rm -f "$work/small.SchLib"
  ;; esac
done

case " $steps " in *" 3 "*)
  "$generator" zigzags 87 3000 "$work/zigzags.SchLib"
  "$generator" rectangles 9990 "$work/rectangles.SchLib"
  for lib in zigzags rectangles; do
    for size in 128 512 4096; do
      measure "png --drawn --size $size $lib" "$work/$lib.SchLib" \
        "$tool" png --drawn --size "$size" -o "$work/out.png" "$work/$lib.SchLib"
      grep -h '^Error' "$work/stderr" | head -1 || true
    done
  done
;; esac
