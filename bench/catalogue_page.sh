#!/bin/sh
# The catalogue page on 20,000 components in headless Chromium: how soon it can be searched
# after loading, and what each keystroke of typing (and erasing) a search costs, with the
# layout it forces; also choosing a library, changing the order and making the printed sheet of
# that library (1,000 cells).
#
# usage: bench/catalogue_page.sh [build-dir] [runs]   (default: build/bench, 3 runs)
# The build needs the companion and bench/make_bench_library (ALTIUM_SCHLIB_BUILD_BENCH=ON, as
# in the bench preset). Needs: python3, chromium (scripts/setup bench browser).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
runs=${2:-3}
tool=$build/tarvel-altium-schlib
generator=$build/bench/make_bench_library

for program in python3 chromium; do
  command -v "$program" >/dev/null 2>&1 || { echo "catalogue_page.sh: $program missing (scripts/setup bench browser)" >&2; exit 2; }
done
for program in "$tool" "$generator"; do
  [ -x "$program" ] || { echo "catalogue_page.sh: $program not found; build it with: cmake --preset bench && cmake --build --preset bench" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/catalogue-page-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# 20 libraries of 1,000 16-pin components each, under names and folders of a real collection.
"$generator" components 1000 "$work/thousand.SchLib"
n=0
for name in analog/Analog_OpAmps analog/Analog_Comparators analog/Audio_Amplifiers \
            power/Power_LinearVReg power/Power_Switchers power/Power_Monitors \
            digital/Logic_Gates digital/Logic_Buffers digital/MCU_ARM_Cortex digital/MCU_AVR \
            digital/Memory_Flash digital/Memory_EEPROM interface/Interface_USB \
            interface/Interface_CAN rf/RF_Switches rf/RF_Filters passive/Passive_Resistors \
            passive/Passive_Capacitors connectors/Connectors_Headers connectors/Connectors_USB; do
  mkdir -p "$work/libs/$(dirname "$name")"
  cp "$work/thousand.SchLib" "$work/libs/$name.SchLib"
  n=$((n + 1))
done

start=$(date +%s.%N)
"$tool" catalogue --out-dir "$work/catalogue" "$work"/libs/*/*.SchLib
end=$(date +%s.%N)
echo "catalogue of $n libraries, 20,000 components: $(python3 -c "print(f'{$end - $start:.2f}')") s;" \
  "index.html $(du -k "$work/catalogue/index.html" | cut -f1) KiB"

# Each search is typed one character per input event and then erased the same way; each event's
# handler and the layout it forces are timed.
cat > "$work/measure.html" <<'HTMLEOF'
<script>
window.addEventListener("load", () => {
  const root = document.documentElement;
  const search = document.getElementById("search");
  const result = { drawnMs: Number(root.dataset.drawnMs), readyMs: Number(root.dataset.readyMs),
                   scriptMs: Number(root.dataset.scriptMs), indexedMs: Number(root.dataset.indexedMs),
                   searches: {} };
  // The page indexes parameters and pins in a task just after its first drawing, which may come
  // after this load event (and Chromium prints the page at once): then a search that looks in
  // them makes it, and the time after that search stands for when everything was indexed.
  if (!root.dataset.indexedMs) {
    search.value = "\u2603";
    search.dispatchEvent(new Event("input"));
    void document.body.offsetHeight;
    result.indexedMs = performance.now();
    search.value = "";
    search.dispatchEvent(new Event("input"));
  }
  const timed = (action) => {
    const start = performance.now();
    action();
    void document.body.offsetHeight;
    return performance.now() - start;
  };
  const all = [];
  for (const words of ["c000123 synthetic", "opamp", "pa7 pb3", "capacitors c0009", "port line 16"]) {
    const times = [];
    for (let k = 1; k <= words.length; k++) {
      times.push(timed(() => { search.value = words.slice(0, k); search.dispatchEvent(new Event("input")); }));
    }
    const found = document.getElementById("count").textContent;
    for (let k = words.length - 1; k >= 0; k--) {
      times.push(timed(() => { search.value = words.slice(0, k); search.dispatchEvent(new Event("input")); }));
    }
    all.push(...times);
    times.sort((a, b) => a - b);
    result.searches[words] = { median: times[times.length >> 1], worst: times[times.length - 1], found };
  }
  all.sort((a, b) => a - b);
  result.keystrokes = { count: all.length, median: all[all.length >> 1],
                        p95: all[Math.floor(all.length * 0.95)], worst: all[all.length - 1],
                        over16: all.filter((t) => t > 16).length };
  search.value = "c0001";
  search.dispatchEvent(new Event("input"));
  const button = document.querySelectorAll("#facet button")[3];
  result.libraryMs = timed(() => button.click());
  const sort = document.getElementById("sort");
  result.sortPinsMs = timed(() => { sort.value = "pins"; sort.dispatchEvent(new Event("change")); });
  result.sortNameMs = timed(() => { sort.value = "name"; sort.dispatchEvent(new Event("change")); });
  search.value = "";
  search.dispatchEvent(new Event("input"));
  result.printSheetMs = timed(() => window.dispatchEvent(new Event("beforeprint")));
  result.printCells = document.querySelectorAll("#sheet-cells .cell").length;
  window.dispatchEvent(new Event("afterprint"));
  const record = document.createElement("pre");
  record.id = "measured";
  record.textContent = JSON.stringify(result).replace(/[<>&]/g, (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"));
  document.body.append(record);
});
</script>
HTMLEOF
python3 - "$work/catalogue/index.html" "$work/measure.html" "$work/catalogue/measure.html" <<'PYEOF'
import sys
page = open(sys.argv[1], encoding="utf-8").read()
at = page.rindex("</body>")
open(sys.argv[3], "w", encoding="utf-8").write(page[:at] + open(sys.argv[2]).read() + page[at:])
PYEOF

for run in $(seq 1 "$runs"); do
  profile=$(mktemp -d "$work/profile.XXXXXX")
  timeout 300 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --window-size=1280,900 --dump-dom \
    "file://$work/catalogue/measure.html" 2>/dev/null > "$work/dom.html"
  python3 - "$work/dom.html" "$run" <<'PYEOF'
import json, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
found = re.search(r'<pre id="measured">(.*?)</pre>', dom, re.S)
if not found:
    sys.exit("no measurement in the page")
r = json.loads(found.group(1).replace("&amp;", "&"))
k = r["keystrokes"]
print(f"run {sys.argv[2]}: from the start of loading, grid drawn after {r['drawnMs']:.0f} ms, searchable "
      f"after {r['readyMs']:.0f} ms ({r['scriptMs']:.0f} ms of it the page's script), parameters and pins "
      f"indexed after {r['indexedMs']:.0f} ms")
print(f"  {k['count']} keystrokes: median {k['median']:.1f} ms, 95th percentile {k['p95']:.1f} ms, "
      f"worst {k['worst']:.1f} ms, {k['over16']} over 16 ms")
for words, s in r["searches"].items():
    print(f"    \"{words}\": median {s['median']:.1f} ms, worst {s['worst']:.1f} ms ({s['found']})")
print(f"  a library chosen {r['libraryMs']:.1f} ms; sorted by pins {r['sortPinsMs']:.1f} ms, "
      f"by name {r['sortNameMs']:.1f} ms; printed sheet of {r['printCells']} cells made in {r['printSheetMs']:.0f} ms")
PYEOF
done
