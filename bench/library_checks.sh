#!/bin/sh
# `lint` and `list --long` of the companion command over the shared corpus (../shared/corpus,
# when present, all libraries in one run) and over synthetic libraries of 250, 500, 1,000 and
# 1,200 components of 16 pins: median wall time and mean CPU time (user + system) from
# hyperfine, and the CPU time per component, which stays flat when the cost is linear in
# components. CPU time is the figure to read on a busy machine.
#
# usage: bench/library_checks.sh [build-dir]   (default: build/bench, made by
#        `cmake --preset bench && cmake --build --preset bench`)
# Needs: hyperfine, python3.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
tool=$build/tarvel-altium-schlib
generator=$build/bench/make_bench_library
corpus=$root/../shared/corpus

for program in "$tool" "$generator"; do
  if [ ! -x "$program" ]; then
    echo "library_checks.sh: $program not found; build it with: cmake --preset bench && cmake --build --preset bench" >&2
    exit 2
  fi
done
command -v hyperfine >/dev/null 2>&1 || { echo "library_checks.sh: apt-get install hyperfine" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/library-checks-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prints "<label> <components> <median wall ms> <mean cpu ms> <cpu us per component>".
measure() {
  label=$1 components=$2
  shift 2
  hyperfine -N -i --warmup 2 --runs 15 --export-json "$work/run.json" --style none "$*" >/dev/null 2>&1
  python3 - "$work/run.json" "$label" "$components" <<'PY'
import json, statistics, sys
result = json.load(open(sys.argv[1]))["results"][0]
components = int(sys.argv[3])
cpu = result["user"] + result["system"]
print(f"{sys.argv[2]:<28} {components:>6} {result['median'] * 1e3:>10.2f} {cpu * 1e3:>10.2f}"
      f" {cpu * 1e6 / components:>10.1f}")
PY
}

printf '%-28s %6s %10s %10s %10s\n' "run" "comps" "wall ms" "cpu ms" "cpu us/comp"
if [ -d "$corpus" ]; then
  set -- "$corpus"/*.[Ss][Cc][Hh][Ll][Ii][Bb]  # .SchLib and .SCHLIB both occur
  components=$("$tool" list "$@" | wc -l)
  measure "corpus lint" "$components" "$tool" lint "$@"
  measure "corpus list --long" "$components" "$tool" list --long "$@"
fi
for count in 250 500 1000 1200; do
  "$generator" components "$count" "$work/c$count.SchLib"
  # missing-footprint, off by default, keeps the findings printed what the figures were made with.
  measure "lint $count" "$count" "$tool" lint --enable missing-footprint "$work/c$count.SchLib"
  measure "list --long $count" "$count" "$tool" list --long "$work/c$count.SchLib"
done
