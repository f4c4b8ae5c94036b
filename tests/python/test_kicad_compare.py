"""scripts/kicad_compare.py: KiCad's reading of our export must keep each pin's alternate
functions; --from-kicad, the judge of from-kicad through KiCad's importer: what the records hold
otherwise agrees, and a shape or pin that moved does not."""

import pathlib
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

COMPARE = SOURCE_DIR / "scripts" / "kicad_compare.py"


def library(*symbols: str) -> str:
    return "(kicad_symbol_lib (version 20211014) (generator kicad_symbol_editor)\n" + "\n".join(symbols) + ")\n"


def symbol(name: str, *units: tuple[str, str], extra: str = "") -> str:
    body = "".join(f'(symbol "{name}_{unit}" {items})' for unit, items in units)
    return f'(symbol "{name}" {extra} (in_bom yes) (on_board yes) {body})'


def pin(kind: str, x: float, name: str = "A", length: float = 2.54, alternates: str = "") -> str:
    return f'(pin {kind} line (at {x} 0 0) (length {length}) (name "{name}") (number "1") {alternates})'


def alternates(*names: str, kind: str = "bidirectional") -> str:
    return "".join(f'(alternate "{name}" {kind} line)' for name in names)


def compare(tmp_path: pathlib.Path, options: list[str], first: list[str], back: list[str]) -> int:
    (tmp_path / "first.kicad_sym").write_text(library(*first))
    (tmp_path / "back.kicad_sym").write_text(library(*back))
    done = subprocess.run([sys.executable, str(COMPARE), *options, str(tmp_path / "first.kicad_sym"),
                           str(tmp_path / "back.kicad_sym")], capture_output=True, text=True, check=False)
    assert done.returncode in (0, 1), done.stdout + done.stderr
    return done.returncode


def arc(start: str, mid: str, end: str, fill: str = "none") -> str:
    return f"(arc (start {start}) (mid {mid}) (end {end}) (stroke (width 0)) (fill (type {fill})))"


ROWS = [
    # name, source symbols, KiCad's import of the .SchLib, whether they agree
    ("an arc with another middle point, written from the other end",
     [symbol("S", ("1_1", arc("-0.508 -1.143", "-0.8429 -2.1194", "0 -2.667")))],
     [symbol("S", ("1_0", arc("-0.0001 -2.6666", "-0.8485 -2.1028", "-0.508 -1.1428")))], True),
    ("an arc bulging the other way",
     [symbol("S", ("1_1", arc("0 2.54", "2.54 0", "0 -2.54")))],
     [symbol("S", ("1_0", arc("0 2.54", "-2.54 0", "0 -2.54")))], False),
    ("an arc's fill, which the records do not hold",
     [symbol("S", ("1_1", arc("0 2.54", "2.54 0", "0 -2.54", "background")))],
     [symbol("S", ("1_0", arc("0 2.54", "2.54 0", "0 -2.54")))], True),
    ("pin types the records lack, an empty name, a pin off the 10-mil grid",
     [symbol("S", ("1_1", pin("no_connect", -7.62, "~") + pin("power_out", -7.62, "P", 4.953)))],
     [symbol("S", ("1_0", pin("passive", -7.62, "") + pin("power_in", -7.874, "P", 5.08)))], True),
    ("what KiCad's importer does not read: a not-logic mark, a name in Windows-1252",
     [symbol("S", ("1_1", pin("input", -7.62, "I²C").replace(" line ", " non_logic ")))],
     [symbol("S", ("1_0", pin("input", -7.62, "")))], True),
    ("a pin moved",
     [symbol("S", ("1_1", pin("input", -7.62)))],
     [symbol("S", ("1_0", pin("input", -5.08)))], False),
    ("a second body style as KiCad's two symbols, a derived symbol whole",
     [symbol("G", ("1_1", pin("input", -7.62)), ("1_2", pin("input", -7.62, "B"))),
      symbol("H", extra='(extends "G")')],
     [symbol(f"{name} (Altium Display {style})", ("1_0", pin("input", -7.62, pin_name)))
      for name in ("G", "H") for style, pin_name in ((1, "A"), (2, "B"))], True),
    ("alternate functions, which from-kicad leaves out",
     [symbol("S", ("1_1", pin("bidirectional", -7.62, "GP0", alternates=alternates("SDA", "TX"))))],
     [symbol("S", ("1_0", pin("bidirectional", -7.62, "GP0")))], True),
    ("a body style missing",
     [symbol("G", ("1_1", pin("input", -7.62)), ("1_2", pin("input", -7.62, "B")))],
     [symbol("G", ("1_0", pin("input", -7.62)))], False),
]


@pytest.mark.parametrize("name,source,back,agree", ROWS, ids=[row[0] for row in ROWS])
def test_from_kicad_normalisations(tmp_path: pathlib.Path, name: str, source: list[str], back: list[str],
                                   agree: bool) -> None:
    assert compare(tmp_path, ["--from-kicad"], source, back) == (0 if agree else 1)


OURS = symbol("S", ("1_1", pin("bidirectional", -7.62, "GP0", alternates=alternates("TX", "SDA"))))
ALTERNATES = [
    # name, KiCad's reading of our export, whether they agree
    ("every alternate kept, sorted as KiCad sorts them",
     symbol("S", ("1_1", pin("bidirectional", -7.62, "GP0", alternates=alternates("SDA", "TX")))), True),
    ("an alternate lost", symbol("S", ("1_1", pin("bidirectional", -7.62, "GP0", alternates=alternates("TX")))), False),
    ("an alternate of another type",
     symbol("S", ("1_1", pin("bidirectional", -7.62, "GP0", alternates=alternates("SDA", "TX", kind="input")))), False),
]


@pytest.mark.parametrize("name,back,agree", ALTERNATES, ids=[row[0] for row in ALTERNATES])
def test_kicad_keeps_every_alternate(tmp_path: pathlib.Path, name: str, back: str, agree: bool) -> None:
    assert compare(tmp_path, [], [OURS], [back]) == (0 if agree else 1)
