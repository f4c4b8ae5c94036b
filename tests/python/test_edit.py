"""Editing through the library writer: each edit read back, failures, and split and merge byte
for byte as the companion writes them."""

import collections
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import altium_schlib
from altium_schlib import ErrorCode
from conftest import DEMO, SOURCE_DIR, run

GATES = DEMO.parent / "gates.SchLib"


def test_edits_read_back(tmp_path: pathlib.Path) -> None:
    writer = altium_schlib.open(DEMO).edit()
    writer.set_description("OPA_SHDN_SO8", "an op-amp")
    writer.set_parameter("OPA_SHDN_SO8", "Manufacturer", "Tarvel", shown=True)
    writer.set_footprint("OPA_SHDN_SO8", "SOIC-8")
    writer.rename("OPA_SHDN_SO8", "OPA_RENAMED")
    assert writer.components == [("OPA_RENAMED", "OPA_RENAMED")]
    path = tmp_path / "edited.SchLib"
    writer.write(path)
    assert altium_schlib.Library.from_bytes(writer.to_bytes()).drawing().svg() == altium_schlib.open(path).drawing().svg()
    symbol = altium_schlib.open(path).symbol()
    assert (symbol.name, symbol.description, symbol.footprints) == ("OPA_RENAMED", "an op-amp", ["SOIC-8"])
    assert symbol.parameters["Manufacturer"] == "Tarvel"
    # The pins come through untouched.
    assert [(p.designator, p.name) for p in symbol.pins] == [
        (p.designator, p.name) for p in altium_schlib.open(DEMO).symbol().pins]

    writer.remove_parameter("OPA_RENAMED", "Manufacturer")
    writer.add_component(altium_schlib.open(GATES), "DUAL_NAND")
    writer.move("DUAL_NAND", 0)
    writer.remove("OPA_RENAMED")
    assert [name for _, name in writer.components] == ["DUAL_NAND"]


def test_unchanged_is_written_back_unchanged() -> None:
    for path in (DEMO, GATES):
        lib = altium_schlib.open(path)
        again = altium_schlib.Library.from_bytes(lib.edit().to_bytes())
        assert [c.full_name for c in again.components] == [c.full_name for c in lib.components]
        for component in lib.components:
            assert again.drawing(component.storage_name).json() == lib.drawing(component.storage_name).json()


@pytest.mark.parametrize("edit,code", [
    (lambda w: w.remove("nope"), ErrorCode.NO_SUCH_COMPONENT),
    (lambda w: w.set_footprint("nope", "SOIC-8"), ErrorCode.NO_SUCH_COMPONENT),
    (lambda w: w.rename("OPA_SHDN_SO8", ""), ErrorCode.CANNOT_WRITE),
    (lambda w: w.remove_parameter("OPA_SHDN_SO8", "nope"), ErrorCode.NO_SUCH_COMPONENT),
    (lambda w: w.write("/nonexistent-folder/out.SchLib"), ErrorCode.WRITE_FAILED),
], ids=["remove", "footprint", "rename", "parameter", "write"])
def test_a_failed_edit_raises_and_changes_nothing(edit, code) -> None:
    writer = altium_schlib.open(DEMO).edit()
    before = writer.to_bytes()
    with pytest.raises(altium_schlib.Error) as raised:
        edit(writer)
    assert raised.value.code is code
    assert writer.to_bytes() == before


def test_split_and_merge_as_the_companion_writes_them(companion: str, tmp_path: pathlib.Path) -> None:
    libraries = [altium_schlib.open(DEMO), altium_schlib.open(GATES)]
    run(companion, "split", "--out-dir", str(tmp_path / "split"), str(DEMO), str(GATES))
    written = collections.Counter(p.read_bytes() for p in (tmp_path / "split").iterdir())
    assert collections.Counter(w.to_bytes() for lib in libraries for w in altium_schlib.split(lib)) == written
    assert sum(written.values()) == 3

    merged = tmp_path / "merged.SchLib"
    assert run(companion, "merge", "-o", str(merged), str(DEMO), str(GATES)).returncode == 0
    assert altium_schlib.merge(libraries).to_bytes() == merged.read_bytes()


def test_the_fix_example_fixes(tmp_path: pathlib.Path) -> None:
    copy = tmp_path / "gates.SchLib"
    shutil.copyfile(GATES, copy)
    lib = altium_schlib.open(copy)
    before = [c.full_name for c in lib.components if not lib.symbol(c.storage_name).footprints]
    done = subprocess.run([sys.executable, str(SOURCE_DIR / "examples" / "python" / "fix_footprints.py"), str(copy), "SOIC-14"],
                          capture_output=True, text=True, check=True, env=os.environ)
    assert done.stdout.splitlines() == [f"{copy}\t{name}" for name in before]
    lib = altium_schlib.open(copy)
    assert all(lib.symbol(c.storage_name).footprints for c in lib.components)
