#!/usr/bin/env python3
"""The Python module against the companion command on the same libraries.

    PYTHONPATH=build/bench/bindings/python python3 bench/python_bench.py build/bench [library...]

Without libraries it writes a synthetic one of 1,000 16-pin components (make_bench_library
components 1000) and uses it and the shared corpus, when present. Prints, per component:
  - Python: open each library once, then each component's part 1 drawn as SVG (lib.drawing(name).svg()),
    in one thread; CPU time and wall time;
  - the companion: `svg --all --drawn --out-dir` over the same libraries in one process, the same
    drawings written to files, on every processor; its CPU time (the fair comparison with one
    Python thread) and wall time;
and the memory a 1,000-component library takes held in Python: opened, and with every
component's Symbol held as well.
"""

import gc
import glob
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

import altium_schlib


def rss_kib() -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def python_run(paths: list[str]) -> tuple[int, float, float]:
    cpu, wall = time.process_time(), time.perf_counter()
    components = 0
    for path in paths:
        lib = altium_schlib.open(path)
        for component in lib.components:
            try:
                first = lib.drawing(component.storage_name)
                first.svg()
                for part in range(2, first.part_count + 1):
                    lib.drawing(component.storage_name, part).svg()
                components += 1
            except altium_schlib.Error:
                pass
    return components, time.process_time() - cpu, time.perf_counter() - wall


def companion_run(companion: str, paths: list[str]) -> tuple[float, float]:
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    wall = time.perf_counter()
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([companion, "svg", "--all", "--drawn", "--out-dir", out, *paths],
                       check=False, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - wall
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), elapsed


def compare(name: str, companion: str, paths: list[str], rounds: int = 5) -> None:
    best_python = min((python_run(paths) for _ in range(rounds)), key=lambda r: r[1])
    best_companion = min((companion_run(companion, paths) for _ in range(rounds)), key=lambda r: r[0])
    count = best_python[0]
    us = 1e6 / count
    print(f"{name}: {count} components in {len(paths)} libraries")
    print(f"  Python     CPU {best_python[1] * us:8.1f} us/component   wall {best_python[2] * us:8.1f} us/component")
    print(f"  companion  CPU {best_companion[0] * us:8.1f} us/component   wall {best_companion[1] * us:8.1f} us/component"
          " (all processors, files written)")
    print(f"  Python / companion, CPU time: {best_python[1] / best_companion[0]:.2f}")


def main() -> None:
    build = pathlib.Path(sys.argv[1])
    companion = str(build / "tarvel-altium-schlib")
    with tempfile.TemporaryDirectory() as scratch:
        thousand = os.path.join(scratch, "thousand.SchLib")
        subprocess.run([str(build / "bench" / "make_bench_library"), "components", "1000", thousand], check=True)
        corpus = sorted(glob.glob(str(pathlib.Path(__file__).resolve().parents[2] / "shared" / "corpus" / "*.[Ss][Cc][Hh][Ll][Ii][Bb]")))
        sets = {"synthetic, 1,000 components of 16 pins": [thousand]}
        if len(sys.argv) > 2:
            sets = {"given": sys.argv[2:]}
        elif corpus:
            sets["shared corpus"] = corpus
        for name, paths in sets.items():
            compare(name, companion, paths)

        # In a fresh interpreter: this one's heap holds memory freed by the runs above.
        subprocess.run([sys.executable, __file__, "--memory", thousand], check=True)


def memory(path: str) -> None:
    gc.collect()
    base = rss_kib()
    lib = altium_schlib.open(path)
    opened = rss_kib()
    symbols = [lib.symbol(c.storage_name) for c in lib.components]
    with_symbols = rss_kib()
    drawings = [lib.drawing(c.storage_name) for c in lib.components]
    with_drawings = rss_kib()
    print(f"memory of the 1,000-component library ({os.path.getsize(path) / 1024:.0f} KiB file), RSS over the "
          f"interpreter with the module imported ({base} KiB): opened {opened - base} KiB; with its {len(symbols)} "
          f"Symbols held {with_symbols - base} KiB; and its {len(drawings)} Drawings {with_drawings - base} KiB")

if __name__ == "__main__":
    if sys.argv[1] == "--memory":
        memory(sys.argv[2])
    else:
        main()
