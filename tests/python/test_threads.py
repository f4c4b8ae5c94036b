"""Reading and drawing release the GIL: two threads drawing take less wall time than the same
work one after the other."""

import os
import subprocess
import threading
import time
import zlib
from typing import Callable

import pytest

import altium_schlib
from conftest import DEMO, corpus_libraries


def two_threads_ratio(work: Callable[[], None]) -> float:
    """Wall time of `work` in two threads at once over that of twice `work` in one: about 0.5
    for work that runs without the GIL on two free processors, about 1 for work that holds it."""
    started = time.perf_counter()
    work()
    work()
    serial = time.perf_counter() - started
    threads = [threading.Thread(target=work) for _ in range(2)]
    started = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return (time.perf_counter() - started) / serial


def timed_to(work: Callable[[], None], seconds: float) -> Callable[[], None]:
    """`work` repeated to take about `seconds`."""
    started = time.perf_counter()
    work()
    rounds = max(1, round(seconds / max(time.perf_counter() - started, 1e-6)))

    def repeated() -> None:
        for _ in range(rounds):
            work()

    return repeated


@pytest.mark.skipif((os.cpu_count() or 1) < 2, reason="one processor: threads cannot overlap")
def test_two_threads_drawing_overlap() -> None:
    libraries = [altium_schlib.open(path) for path in corpus_libraries() or [DEMO]]

    def draw_every_component() -> None:
        for lib in libraries:
            for component in lib.components:
                try:
                    lib.drawing(component.storage_name).svg()
                except altium_schlib.Error:
                    pass

    draw = timed_to(draw_every_component, 0.1)
    # A yardstick measured beside it: zlib releases the GIL while it compresses. When even it
    # does not overlap, the shared machine has no second processor free just now.
    data = os.urandom(1 << 16)
    compress = timed_to(lambda: zlib.compress(data, 6) and None, 0.1)
    # Tries until ours overlaps, or three tries in which the yardstick overlapped (the machine had
    # a second processor free) show ours did not.
    tries = []
    free = []
    for _ in range(6):
        yardstick, ours = two_threads_ratio(compress), two_threads_ratio(draw)
        tries.append((round(yardstick, 2), round(ours, 2)))
        if ours < 0.8:
            return
        if yardstick < 0.75:
            free.append((yardstick, ours))
            if len(free) == 3:
                break
    if len(free) < 3:
        pytest.skip(f"the machine is too busy to overlap two threads: (zlib, drawing) ratios {tries}")
    # The GIL held would make ours about 1 or more in each, well above the yardstick; a loose
    # bound, for a machine that other work may take back at any moment (the test below shows the
    # GIL released without timing two processors).
    assert any(ours < 0.95 or ours - yardstick < 0.3 for yardstick, ours in free), f"(zlib, drawing) ratios: {tries}"

def test_python_runs_while_a_drawing_is_made(tmp_path) -> None:
    """Independent of free processors: while one thread is inside a long drawing, another keeps
    running Python. Were the GIL held, the other would stop for the whole call."""
    maker = os.environ.get("ALTIUM_SCHLIB_MAKE_LOAD_LIBRARY")
    if not maker:
        pytest.skip("ALTIUM_SCHLIB_MAKE_LOAD_LIBRARY is not set (ctest sets it)")
    path = tmp_path / "pins.SchLib"
    subprocess.run([maker, "pins", "30000", str(path)], check=True)
    drawing = altium_schlib.open(path).drawing()

    def longest_gap_and_alone() -> tuple[float, float]:
        started = time.perf_counter()
        drawing.svg()
        alone = time.perf_counter() - started
        done = threading.Event()
        worker = threading.Thread(target=lambda: (drawing.svg(), done.set()))
        longest_gap = 0.0
        # From before the start: starting a thread waits for it to run, and were the GIL held,
        # that wait would last the whole drawing.
        last = time.perf_counter()
        worker.start()
        while not done.is_set():
            now = time.perf_counter()
            longest_gap = max(longest_gap, now - last)
            last = now
        worker.join()
        return longest_gap, alone

    # A busy machine may take the processor from this thread for a while; the GIL held would
    # stop it for the whole drawing every time, so one try in three that kept running is enough.
    tries = []
    for _ in range(3):
        longest_gap, alone = longest_gap_and_alone()
        if longest_gap < alone / 2:
            return
        tries.append(f"{longest_gap:.3f} s of {alone:.3f} s")
    pytest.fail("Python stopped during each drawing: " + ", ".join(tries))
