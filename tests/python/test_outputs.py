"""Every output of the module is byte for byte what the command-line tools print: the drawn
SVG, the drawing document, the preview and the KiCad text, for every component and part of each
library of the shared corpus (skipped without it) and of the example library."""

import collections
import pathlib

import pytest

import altium_schlib
from conftest import DEMO, corpus_libraries, run

LIBRARIES = [DEMO, *corpus_libraries()]


def files_made(folder: pathlib.Path) -> collections.Counter[bytes]:
    """The contents of the files a command's --all wrote, as a multiset (the file names are the
    companion's business)."""
    return collections.Counter(p.read_bytes() for p in folder.rglob("*") if p.is_file() and p.name != "index.json")


def every_part(lib: altium_schlib.Library) -> list[altium_schlib.Drawing]:
    drawings = []
    for component in lib.components:
        try:
            first = lib.drawing(component.storage_name)
        except altium_schlib.Error:
            continue  # the companion reports it and writes no file
        drawings.append(first)
        drawings += [lib.drawing(component.storage_name, part) for part in range(2, first.part_count + 1)]
    return drawings


@pytest.fixture(scope="module", params=LIBRARIES, ids=lambda p: p.name)
def library(request: pytest.FixtureRequest) -> pathlib.Path:
    path: pathlib.Path = request.param
    return path


@pytest.mark.parametrize("form", ["svg", "json"])
def test_every_part_as_the_companion_draws_it(library: pathlib.Path, form: str, companion: str,
                                              tmp_path: pathlib.Path) -> None:
    run(companion, form, "--all", "--drawn", "--out-dir", str(tmp_path), str(library))
    drawings = every_part(altium_schlib.open(library))
    made = collections.Counter(
        (d.svg() if form == "svg" else d.json() + "\n").encode("utf-8", "surrogateescape") for d in drawings)
    assert made == files_made(tmp_path)
    assert sum(made.values()) == len(drawings)


def test_previews_as_the_commands_draw_them(library: pathlib.Path, companion: str, preview_command: str,
                                            tmp_path: pathlib.Path) -> None:
    lib = altium_schlib.open(library)
    previews = collections.Counter()
    for component in lib.components:
        try:
            previews[altium_schlib.preview_svg(lib.symbol(component.storage_name)).encode()] += 1
        except altium_schlib.Error:
            pass  # the companion reports it and writes no file
    run(companion, "svg", "--all", "--preview", "--out-dir", str(tmp_path), str(library))
    assert previews == files_made(tmp_path)

    # The preview command draws the first component.
    printed = run(preview_command, str(library))
    if printed.returncode == 0:
        assert altium_schlib.preview_svg(lib.symbol()).encode() == printed.stdout


def test_kicad_text_as_the_companion_prints_it(library: pathlib.Path, companion: str) -> None:
    printed = run(companion, "kicad", str(library))
    exported = altium_schlib.open(library).kicad_export()
    assert exported.text.encode("utf-8", "surrogateescape") == printed.stdout
    assert altium_schlib.open(library).kicad() == exported.text
    # Each component left out is the companion's error line.
    errors = [line for line in printed.stderr.decode().splitlines() if line.startswith("Error: ")]
    assert [f"Error: {failure.message}" for failure in exported.failures] == errors
