#!/bin/sh
# Whole-process cost of the command, beside the floor of any process:
#  1. median wall time on examples/demo.SchLib against a dynamically linked no-op C program
#     (hyperfine -N, side by side), as a ratio; target at most 1.25; the same ratio against a
#     statically linked no-op is printed beside it;
#  2. peak memory (maximum resident set size) on the demo against the dynamic no-op; target at
#     most 2 MiB above it;
#  3. a synthetic 256 MiB version-4 library written to a temporary directory: wall time, and peak
#     memory against the budget of 1.1 x the file size + 8 MiB.
#
# usage: bench/cli.sh [build-dir]      (default: build/bench, made by `cmake --build --preset bench`)
# Needs: cc, hyperfine, /usr/bin/time (GNU time), python3; on Debian:
#   apt-get install gcc hyperfine time python3
# Exits 1 when a memory budget is exceeded (the timings only report: they depend on the load of
# the machine), 2 when something is missing.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
cli=$build/tarvel-altium-schlib-svg
generator=$build/bench/make_bench_library
demo=$root/examples/demo.SchLib
large_mib=256

missing=""
command -v cc >/dev/null 2>&1 || missing="$missing gcc"
command -v hyperfine >/dev/null 2>&1 || missing="$missing hyperfine"
[ -x /usr/bin/time ] || missing="$missing time"
command -v python3 >/dev/null 2>&1 || missing="$missing python3"
if [ -n "$missing" ]; then
  echo "cli.sh: missing tools; install them with: scripts/setup bench (apt-get install$missing)" >&2
  exit 2
fi
for program in "$cli" "$generator"; do
  if [ ! -x "$program" ]; then
    echo "cli.sh: $program not found; build it with: cmake --preset bench && cmake --build --preset bench" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/cli-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

printf 'int main(void){return 0;}\n' > "$work/noop.c"
# The floor of a process: a no-op linked as the command is (C library shared), and one linked
# statically, which skips the dynamic loader altogether.
cc -O2 -o "$work/noop" "$work/noop.c"
cc -O2 -static -o "$work/noop-static" "$work/noop.c"

# Peak resident set size in KiB: the median of several runs of the command given.
peak_kib() {
  runs=9
  : > "$work/peaks"
  i=0
  while [ $i -lt $runs ]; do
    /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null
    sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.txt" >> "$work/peaks"
    i=$((i + 1))
  done
  sort -n "$work/peaks" | sed -n "$(( (runs + 1) / 2 ))p"
}

echo "== 1. start-up: the command on the demo against a dynamically linked no-op (hyperfine -N)"
# Several rounds, each running the programs side by side; the ratio is the median of the
# rounds' ratios, which a burst of load on the machine during one round does not move.
rounds=5
round=1
while [ $round -le $rounds ]; do
  hyperfine -N --warmup 50 --runs 500 --output=null --style=none \
    --export-json "$work/startup$round.json" \
    --command-name "no-op" "$work/noop" \
    --command-name "command" "$cli $demo" \
    --command-name "static no-op" "$work/noop-static" > /dev/null
  round=$((round + 1))
done
python3 - "$work"/startup*.json <<'EOF'
import json, statistics, sys
rounds = [json.load(open(path))["results"] for path in sys.argv[1:]]
for number, results in enumerate(rounds, 1):
    print(f"round {number} medians: " +
          ", ".join(f"{r['command']} {r['median'] * 1e6:.0f} us" for r in results))
ratio = statistics.median(r[1]["median"] / r[0]["median"] for r in rounds)
static = statistics.median(r[1]["median"] / r[2]["median"] for r in rounds)
print(f"ratio command / no-op: {ratio:.2f} (target at most 1.25: "
      f"{'met' if ratio <= 1.25 else 'NOT met'}); command / static no-op: {static:.2f}")
EOF

echo
echo "== 2. peak memory on the demo against the no-op (/usr/bin/time -v, median of 9 runs)"
noop_kib=$(peak_kib "$work/noop")
demo_kib=$(peak_kib "$cli" "$demo")
status=0
python3 - "$noop_kib" "$demo_kib" <<'EOF' || status=1
import sys
noop, cli = (int(v) for v in sys.argv[1:3])
diff = cli - noop
print(f"no-op {noop} KiB, command {cli} KiB: {diff} KiB above "
      f"(target at most 2048 KiB: {'met' if diff <= 2048 else 'NOT met'})")
sys.exit(0 if diff <= 2048 else 1)
EOF

echo
echo "== 3. a synthetic ${large_mib} MiB library"
"$generator" large "$large_mib" "$work/large.SchLib"
large_bytes=$(stat -c %s "$work/large.SchLib")
"$cli" "$work/large.SchLib" > "$work/large.svg"  # must succeed; also warms the page cache
hyperfine -N --warmup 2 --runs 15 --output=null --style=none \
  --export-json "$work/large.json" "$cli $work/large.SchLib" > /dev/null
large_kib=$(peak_kib "$cli" "$work/large.SchLib")
python3 - "$work/large.json" "$large_bytes" "$large_kib" <<'EOF' || status=1
import json, sys
result = json.load(open(sys.argv[1]))["results"][0]
size, peak = int(sys.argv[2]), int(sys.argv[3]) * 1024
mib = size / 2**20
budget = 1.1 * size + 8 * 2**20
print(f"file {mib:.1f} MiB: median {result['median'] * 1e3:.1f} ms "
      f"({result['median'] * 1e3 / mib:.3f} ms per MiB; user {result['user'] * 1e3:.1f} ms, "
      f"system {result['system'] * 1e3:.1f} ms on average)")
print(f"peak memory {peak / 2**20:.1f} MiB = {peak / size:.3f} x the file; budget "
      f"1.1 x file + 8 MiB = {budget / 2**20:.1f} MiB: {'met' if peak <= budget else 'NOT met'}")
sys.exit(0 if peak <= budget else 1)
EOF
exit $status
