#!/bin/sh
# The companion command against one process per file:
#  1. the corpus (../shared/corpus, when present) through `svg --out-dir` against one run of the
#     preview command per file, each writing its own .svg;
#  2. the same for a directory of 5,000 generated libraries (4 to 64 pins each);
#  3. `png` on the demo against `tarvel-altium-schlib-svg demo.SchLib | rsvg-convert -w 512`;
#  4. the corpus and the 5,000 libraries through `png --out-dir`;
#  5. a drawn thumbnail (`png --drawn --size 256`) against `svg --drawn | rsvg-convert -w 256`,
#     and every part of every corpus component through `png --drawn --all` at 512 px: wall time
#     and CPU time per image.
# Median wall times from hyperfine; the per-file loop runs in one shell, which forks once per
# file, as xargs -n1 would.
#
# usage: bench/companion.sh [build-dir]   (default: build/bench, made by
#        `cmake --preset bench && cmake --build --preset bench`)
# Needs: hyperfine, rsvg-convert (Debian librsvg2-bin), python3.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
tool=$build/tarvel-altium-schlib
cli=$build/tarvel-altium-schlib-svg
generator=$build/bench/make_bench_library
demo=$root/examples/demo.SchLib
corpus=$root/../shared/corpus
count=5000

missing=""
command -v hyperfine >/dev/null 2>&1 || missing="$missing hyperfine"
command -v rsvg-convert >/dev/null 2>&1 || missing="$missing librsvg2-bin"
command -v python3 >/dev/null 2>&1 || missing="$missing python3"
if [ -n "$missing" ]; then
  echo "companion.sh: missing tools; install them with: apt-get install$missing" >&2
  exit 2
fi
for program in "$tool" "$cli" "$generator"; do
  if [ ! -x "$program" ]; then
    echo "companion.sh: $program not found; build it with: cmake --preset bench && cmake --build --preset bench" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/companion-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/generated"
"$generator" many "$count" "$work/generated"

# Prints "<name>: median <ms> ms" for each command of a hyperfine JSON export, and the ratio of
# the second to the first.
summary() {
  python3 - "$1" <<'PYEOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for r in results:
    print(f"  {r['command']}: median {r['median'] * 1e3:.1f} ms "
          f"(min {r['min'] * 1e3:.1f}, max {r['max'] * 1e3:.1f})")
if len(results) == 2:
    print(f"  ratio: {results[1]['median'] / results[0]['median']:.1f} x")
PYEOF
}

# svg --out-dir against one preview process per file, on the files given.
svg_against_processes() {
  label=$1
  shift
  printf '%s\n' "$@" > "$work/list"
  echo "== $label: $# libraries, svg --out-dir against one process per file"
  hyperfine --warmup 1 --runs "$runs" --ignore-failure --output=null --style=none \
    --export-json "$work/result.json" \
    --prepare "rm -rf $work/out-a $work/out-b; mkdir $work/out-a $work/out-b" \
    --command-name "tarvel-altium-schlib svg --out-dir" \
    "xargs -d '\n' $tool svg --out-dir $work/out-a < $work/list" \
    --command-name "one tarvel-altium-schlib-svg per file" \
    "while IFS= read -r f; do n=\${f##*/}; $cli \"\$f\" > $work/out-b/\${n%.*}.svg; done < $work/list" \
    > /dev/null
  summary "$work/result.json"
}

png_directory() {
  label=$1
  shift
  printf '%s\n' "$@" > "$work/list"
  echo "== $label: $# libraries, png --out-dir"
  hyperfine --runs 2 --ignore-failure --output=null --style=none \
    --export-json "$work/result.json" \
    --prepare "rm -rf $work/png; mkdir $work/png" \
    --command-name "tarvel-altium-schlib png --out-dir" \
    "xargs -d '\n' $tool png --out-dir $work/png < $work/list" > /dev/null
  summary "$work/result.json"
}

if [ -d "$corpus" ]; then
  runs=10
  svg_against_processes "corpus" "$corpus"/*.SchLib "$corpus"/*.SCHLIB
else
  echo "== corpus: $corpus absent, skipped"
fi
runs=5
svg_against_processes "generated" "$work"/generated/*.SchLib

echo "== png of the demo against tarvel-altium-schlib-svg | rsvg-convert -w 512"
hyperfine --warmup 5 --runs 50 --output=null --style=none --export-json "$work/result.json" \
  --command-name "tarvel-altium-schlib png" "$tool png --output $work/a.png $demo" \
  --command-name "tarvel-altium-schlib-svg | rsvg-convert -w 512" \
  "$cli $demo | rsvg-convert -w 512 -o $work/b.png" > /dev/null
summary "$work/result.json"

if [ -d "$corpus" ]; then png_directory "corpus" "$corpus"/*.SchLib "$corpus"/*.SCHLIB; fi
png_directory "generated" "$work"/generated/*.SchLib

echo "== a drawn thumbnail against svg --drawn | rsvg-convert -w 256"
hyperfine --warmup 5 --runs 50 --output=null --style=none --export-json "$work/result.json" \
  --command-name "tarvel-altium-schlib png --drawn --size 256" \
  "$tool png --drawn --size 256 --output $work/a.png $demo" \
  --command-name "tarvel-altium-schlib svg --drawn | rsvg-convert -w 256" \
  "$tool svg --drawn $demo | rsvg-convert -w 256 -o $work/b.png" > /dev/null
summary "$work/result.json"

if [ -d "$corpus" ]; then
  echo "== corpus: png --drawn --all at 512 px"
  hyperfine --warmup 1 --runs 10 --ignore-failure --output=null --style=none \
    --export-json "$work/result.json" --prepare "rm -rf $work/drawn" \
    --command-name "tarvel-altium-schlib png --drawn --all" \
    "$tool png --drawn --all --out-dir $work/drawn $corpus/*.SchLib" > /dev/null
  images=$(find "$work/drawn" -name '*.png' | wc -l)
  python3 - "$work/result.json" "$images" <<'PYEOF'
import json, sys
result = json.load(open(sys.argv[1]))["results"][0]
images = int(sys.argv[2])
print(f"  {images} images: median {result['median'] * 1e3:.1f} ms wall, "
      f"{(result['user'] + result['system']) / images * 1e3:.2f} ms CPU per image")
PYEOF
fi
