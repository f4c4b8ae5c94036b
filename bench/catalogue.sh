#!/bin/sh
# Whole libraries in one run, and the catalogue page:
#  1. `svg --all` over the 1,000-component library and over the corpus (../shared/corpus, when
#     present) against one `svg --component` run per component;
#  2. `catalogue` of the corpus and of 20 copies of the 1,000-component library (20,000
#     components): time to build, page weight, and in headless Chromium the time from the
#     page's script start to a drawn, searchable grid, and the time per keystroke of typing a
#     search (the page's input handler and the layout it causes, median and worst).
#
# usage: bench/catalogue.sh [build-dir]   (default: build/bench, made by
#        `cmake --preset bench && cmake --build --preset bench`)
# Needs: hyperfine, python3, chromium (scripts/setup bench browser).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
tool=$build/tarvel-altium-schlib
generator=$build/bench/make_bench_library
corpus=$root/../shared/corpus

for program in hyperfine python3 chromium; do
  command -v "$program" >/dev/null 2>&1 || { echo "catalogue.sh: $program missing (scripts/setup bench browser)" >&2; exit 2; }
done
for program in "$tool" "$generator"; do
  [ -x "$program" ] || { echo "catalogue.sh: $program not found; build it with: cmake --preset bench && cmake --build --preset bench" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/catalogue-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
"$generator" components 1000 "$work/thousand.SchLib"
mkdir "$work/twenty"
for i in $(seq -w 1 20); do cp "$work/thousand.SchLib" "$work/twenty/lib$i.SchLib"; done

# The median of each command of a hyperfine JSON export, and the ratio of the second to the first.
summary() {
  python3 - "$1" <<'PYEOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for r in results:
    print(f"  {r['command']}: median {r['median'] * 1e3:.1f} ms")
if len(results) == 2:
    print(f"  ratio: {results[1]['median'] / results[0]['median']:.1f} x")
PYEOF
}

# svg --all against one process per component (the listing made once, outside the timing).
all_against_processes() {
  label=$1
  shift
  : > "$work/pairs"
  for library in "$@"; do
    "$tool" list "$library" 2>/dev/null | cut -f1 | while IFS= read -r name; do
      printf '%s\t%s\n' "$library" "$name" >> "$work/pairs"
    done
  done
  echo "== $label: $# libraries, $(wc -l < "$work/pairs") components: svg --all against one svg --component per component"
  printf '%s\n' "$@" > "$work/list"
  hyperfine --warmup 1 --runs "$runs" --ignore-failure --output=null --style=none \
    --export-json "$work/result.json" \
    --prepare "rm -rf $work/out-a $work/out-b; mkdir $work/out-a $work/out-b" \
    --command-name "svg --all" \
    "xargs -d '\n' $tool svg --all --out-dir $work/out-a < $work/list" \
    --command-name "one svg --component per component" \
    "n=0; while IFS='	' read -r l c; do n=\$((n+1)); $tool svg --component \"\$c\" -o $work/out-b/\$n.svg \"\$l\"; done < $work/pairs" \
    > /dev/null
  summary "$work/result.json"
}

# Chromium without profile, sandbox, GPU or network of its own.
chrome() {
  profile=$(mktemp -d "$work/profile.XXXXXX")
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --window-size=1280,900 "$@" 2>/dev/null
}

# Types a search into the page, one character per input event, and records the time each
# takes (handler and the layout it forces) on the root element.
cat > "$work/typing.html" <<'HTMLEOF'
<script>
window.addEventListener("load", () => {
  const search = document.getElementById("search");
  // The page indexes parameters and pins in a task just after its first drawing: when that is
  // still to come, a search that looks in them makes it first.
  if (!document.documentElement.dataset.indexedMs) {
    search.value = "\u2603";
    search.dispatchEvent(new Event("input"));
    document.documentElement.dataset.indexedMs = performance.now().toFixed(1);
    search.value = "";
    search.dispatchEvent(new Event("input"));
  }
  const times = [];
  let typed = "";
  for (const character of "c000123 synthetic") {
    typed += character;
    search.value = typed;
    const start = performance.now();
    search.dispatchEvent(new Event("input"));
    void document.body.offsetHeight;
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  document.documentElement.dataset.keystrokeMedianMs = times[times.length >> 1].toFixed(1);
  document.documentElement.dataset.keystrokeWorstMs = times[times.length - 1].toFixed(1);
});
</script>
HTMLEOF

catalogue() {
  label=$1
  shift
  printf '%s\n' "$@" > "$work/list"
  echo "== catalogue of $label: $# libraries"
  hyperfine --runs 3 --ignore-failure --output=null --style=none --export-json "$work/result.json" \
    --prepare "rm -rf $work/catalogue" --command-name "catalogue" \
    "xargs -d '\n' $tool catalogue --out-dir $work/catalogue < $work/list" > /dev/null
  summary "$work/result.json"
  xargs -d '\n' "$tool" catalogue --out-dir "$work/catalogue" < "$work/list" 2>/dev/null || true
  echo "  index.html: $(du -k "$work/catalogue/index.html" | cut -f1) KiB; whole folder: $(du -sk "$work/catalogue" | cut -f1) KiB in $(find "$work/catalogue" -type f | wc -l) files"
  python3 - "$work/catalogue/index.html" "$work/typing.html" "$work/catalogue/typing.html" <<'PYEOF'
import sys
page = open(sys.argv[1], encoding="utf-8").read()
open(sys.argv[3], "w", encoding="utf-8").write(page.replace("</body>", open(sys.argv[2]).read() + "</body>"))
PYEOF
  for i in 1 2 3; do
    chrome --dump-dom "file://$work/catalogue/typing.html" | grep -o '<html[^>]*>' | sed 's/^/  /'
  done
}

runs=5
all_against_processes "1,000-component library" "$work/thousand.SchLib"
if [ -d "$corpus" ]; then
  runs=5
  all_against_processes "corpus" "$corpus"/*.SchLib "$corpus"/*.SCHLIB
  catalogue "the corpus" "$corpus"/*.SchLib "$corpus"/*.SCHLIB
else
  echo "== corpus: $corpus absent, skipped"
fi
catalogue "20 libraries of 1,000 components" "$work"/twenty/*.SchLib
