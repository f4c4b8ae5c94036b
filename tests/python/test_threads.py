"""Reading and drawing release the GIL: two threads drawing take less wall time than the same
work one after the other."""

import os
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
    tries = []
    for _ in range(3):
        yardstick, ours = two_threads_ratio(compress), two_threads_ratio(draw)
        tries.append((yardstick, ours))
        if ours < 0.8:
            return
    if min(y for y, _ in tries) > 0.8:
        pytest.skip(f"the machine is too busy to overlap two threads (zlib's ratio: {tries})")
    # The GIL held would make ours about 1 while the yardstick overlaps.
    assert min(ours - yardstick for yardstick, ours in tries) < 0.2, f"(zlib, drawing) ratios: {tries}"
