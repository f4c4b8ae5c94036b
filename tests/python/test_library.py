"""The module's model of the example library, its enumerations, and its failures."""

import pickle
import re
import pathlib

import pytest

import altium_schlib
from altium_schlib import ElectricalType, ErrorCode
from conftest import DEMO, run


@pytest.fixture(scope="module")
def lib() -> altium_schlib.Library:
    return altium_schlib.open(DEMO)


def test_components_symbol_and_pins(lib: altium_schlib.Library) -> None:
    (component,) = lib.components
    assert (component.storage_name, component.full_name) == ("OPA_SHDN_SO8", "OPA_SHDN_SO8")
    symbol = lib.symbol()
    assert symbol.name == "OPA_SHDN_SO8" and symbol.part_count == 1
    assert symbol.description == component.description
    assert symbol.parameters == {"Value": "OPA_SHDN"}
    pins = {pin.designator: pin for pin in symbol.pins}
    assert sorted(pins) == [str(n) for n in range(1, 9)]
    pin = pins["3"]
    assert (pin.name, pin.electrical_type, tuple(pin.position), pin.orientation, pin.length, pin.hidden) == (
        "IN+", ElectricalType.INPUT, (-800.0, 300.0), 180, 200.0, False)
    # The same pins, read from the bytes, as drawn items.
    drawn = altium_schlib.Library.from_bytes(DEMO.read_bytes()).drawing("OPA_SHDN_SO8")
    assert [p.designator for p in drawn.items if isinstance(p, altium_schlib.Pin)] == [p.designator for p in symbol.pins]


def test_a_symbol_of_several_parts_has_each_pin_once_with_its_part() -> None:
    lib = altium_schlib.open(DEMO.parent / "gates.SchLib")
    nand = lib.symbol("DUAL_NAND")
    assert nand.part_count == 2
    assert [(p.designator, p.part, p.electrical_type) for p in nand.pins] == [
        ("1", 1, ElectricalType.INPUT), ("2", 1, ElectricalType.INPUT), ("3", 1, ElectricalType.OUTPUT),
        ("4", 2, ElectricalType.INPUT), ("5", 2, ElectricalType.INPUT), ("6", 2, ElectricalType.OUTPUT)]
    # A pin of every part has none.
    assert {p.part for p in lib.symbol("D_FLIPFLOP").pins} == {None}
    second = lib.drawing("DUAL_NAND", part=2, display_mode=1)
    assert (second.part, second.display_mode, second.display_mode_count) == (2, 1, 2)


def test_items_are_typed_and_bounds_are_the_svg_frame(lib: altium_schlib.Library) -> None:
    drawing = lib.drawing()
    kinds = {item.kind for item in drawing.items}
    assert {"rectangle", "polygon", "bezier", "polyline", "ellipse", "arc", "text", "pin"} <= kinds
    for item in drawing.items:
        assert type(item).__name__.lower() == item.kind.replace("_", "")
    rectangle = next(i for i in drawing.items if isinstance(i, altium_schlib.Rectangle))
    assert re.fullmatch(r"#[0-9a-f]{6}", rectangle.stroke.colour.hex)
    bounds = drawing.bounds
    view_box = re.search(r'viewBox="([^"]*)"', drawing.svg())
    assert view_box and [float(v) for v in view_box.group(1).split()] == [bounds.x, bounds.y, bounds.width, bounds.height]


def test_png_and_pdf(lib: altium_schlib.Library) -> None:
    png = lib.drawing().png(size=128)
    assert png.startswith(b"\x89PNG\r\n\x1a\n")
    assert max(int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")) == 128
    assert lib.drawing().pdf().startswith(b"%PDF-")


def test_enumerations_are_python_enums() -> None:
    assert [t.name for t in ElectricalType] == [
        "INPUT", "IO", "OUTPUT", "OPEN_COLLECTOR", "PASSIVE", "HIZ", "OPEN_EMITTER", "POWER", "UNKNOWN"]
    assert [c.name for c in ErrorCode] == [
        "READ_FAILED", "NOT_A_LIBRARY", "DAMAGED_LIBRARY", "NO_SUCH_COMPONENT", "NO_PINS", "NO_SUCH_PART",
        "NO_SUCH_DISPLAY_MODE", "TOO_LARGE", "OUT_OF_MEMORY", "WRITE_FAILED", "RENDER_FAILED",
        "CANNOT_WRITE"]
    assert altium_schlib.PinSymbol(34) is altium_schlib.PinSymbol.BIDIRECTIONAL_SIGNAL_FLOW


# Each failure: how it is made, its code, and the command whose error line must be the same.
# The file errors are checked against the preview command, which prints the library's message
# as it is (the companion names the file around it); the others against the companion, whose
# line for a missing component ends in a hint to list the library.
def truncated(tmp: pathlib.Path) -> pathlib.Path:
    path = tmp / "truncated.SchLib"
    path.write_bytes(DEMO.read_bytes()[:700])
    return path


def not_a_library(tmp: pathlib.Path) -> pathlib.Path:
    path = tmp / "text.SchLib"
    path.write_bytes(b"hello\n")
    return path


FAILURES = [
    ("damaged", truncated, None, ErrorCode.DAMAGED_LIBRARY, ["preview"]),
    ("not a library", not_a_library, None, ErrorCode.NOT_A_LIBRARY, ["preview"]),
    ("missing file", lambda tmp: tmp / "none.SchLib", None, ErrorCode.READ_FAILED, ["preview"]),
    ("missing component", lambda tmp: DEMO, {"name": "nope"}, ErrorCode.NO_SUCH_COMPONENT, ["--component", "nope"]),
    ("bad part", lambda tmp: DEMO, {"part": 9}, ErrorCode.NO_SUCH_PART, ["--part", "9"]),
    ("bad display mode", lambda tmp: DEMO, {"display_mode": 3}, ErrorCode.NO_SUCH_DISPLAY_MODE, ["--display-mode", "3"]),
]


@pytest.mark.parametrize("name,make,choice,code,options", FAILURES, ids=[row[0] for row in FAILURES])
def test_failures_carry_the_code_and_the_commands_message(name, make, choice, code, options, tmp_path,
                                                          companion, preview_command) -> None:
    path = make(tmp_path)
    with pytest.raises(altium_schlib.Error) as raised:
        altium_schlib.open(path).drawing(**(choice or {}))
    assert raised.value.code is code and str(raised.value) == raised.value.message
    if options == ["preview"]:
        printed = run(preview_command, str(path))
    else:
        printed = run(companion, "svg", *options, str(path))
    line = printed.stderr.decode().splitlines()[0]
    # The command's line names the file that the library's message calls "SchLib".
    expected = f"Error: {raised.value.message}"
    if code is ErrorCode.NO_SUCH_COMPONENT:
        expected = expected.removesuffix(" in SchLib") + f" in {path}"
    assert re.sub(r" \(see: .*\)$", "", line) == expected
    # An error crosses process boundaries whole.
    copy = pickle.loads(pickle.dumps(raised.value))
    assert (copy.code, copy.message) == (code, raised.value.message)


def test_no_other_exception_escapes() -> None:
    # Bytes too short to be a compound document are not one; a wrong argument is Python's own
    # TypeError, before anything is read.
    with pytest.raises(altium_schlib.Error) as raised:
        altium_schlib.Library.from_bytes(b"")
    assert raised.value.code is ErrorCode.NOT_A_LIBRARY
    with pytest.raises(TypeError):
        altium_schlib.open(None)  # type: ignore[arg-type]
