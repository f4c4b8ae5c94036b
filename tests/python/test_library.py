"""The module's model of the example library, its enumerations, and its failures."""

import json
import pickle
import re
import pathlib
from typing import Any, Optional

import pytest

import altium_schlib
from altium_schlib import ElectricalType, ErrorCode
from conftest import DEMO, corpus_libraries, run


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
    # Nothing beside the records adds to its pins.
    assert (pin.functions, pin.package_length, pin.name_style.margin, pin.designator_style.font) == ([], None, None, None)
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
def style_value(style: altium_schlib.PinTextStyle) -> Optional[dict[str, Any]]:
    """A pin text's style as the drawing document writes it; None where the pin says nothing."""
    value: dict[str, Any] = {}
    if style.colour is not None:
        value["color"] = style.colour.hex
    if style.font is not None:
        font = style.font
        value["font"] = {"bold": font.bold, "family": font.family, "italic": font.italic, "size": font.size}
    if style.margin is not None:
        value["margin"] = style.margin
    return value or None


def pin_additions(pin: altium_schlib.Pin) -> dict[str, Any]:
    """What the pin streams add to a pin, keyed as the drawing document keys them."""
    found = {"functions": pin.functions or None, "selected_functions": pin.selected_functions or None,
             "package_length": pin.package_length, "symbol_line_width": pin.symbol_line_width,
             "name_style": style_value(pin.name_style), "designator_style": style_value(pin.designator_style)}
    return {key: value for key, value in found.items() if value is not None}


ADDITIONS = ("functions", "selected_functions", "package_length", "symbol_line_width", "name_style",
             "designator_style")


# Libraries whose pin streams add each of the pin's additions, and one pin of each as expected.
PIN_ADDITIONS = [
    ("symbols_custom_custom.SchLib", "GP40",
     {"functions": ["SPI1_RX", "I2C0_SDA", "UART1_TX", "PWM8_A", "ADC_0", "PIO"]}),
    ("symbols_altiumll_altiumll.SchLib", "SDI", {"functions": ["SDA"], "selected_functions": ["SDA"]}),
    ("MICROCHIP_MCP6V92T-E-MNY.SCHLIB", "-",
     {"name_style": {"color": "#000000", "margin": 30.0,
                     "font": {"bold": True, "family": "Times New Roman", "italic": False, "size": 100.0}}}),
    ("ST_STM32F100_64PIN.SCHLIB", "PB9/TIM4_CH4/TIM17_CH1/I2C1_SDA", {"package_length": 0.0, "symbol_line_width": 0.0}),
]


@pytest.mark.parametrize("suffix,pin_name,expected", PIN_ADDITIONS, ids=[row[0] for row in PIN_ADDITIONS])
def test_a_pins_additions_as_the_drawing_document_gives_them(suffix: str, pin_name: str,
                                                             expected: dict[str, Any]) -> None:
    path = next((p for p in corpus_libraries() if p.name.endswith(suffix)), None)
    if path is None:
        pytest.skip(f"no corpus library *{suffix}")
    lib = altium_schlib.open(path)
    pins: dict[str, altium_schlib.Pin] = {}
    for component in lib.components:
        drawing = lib.drawing(component.storage_name)
        items = json.loads(drawing.json())["items"]
        drawn = [item for item in drawing.items if isinstance(item, altium_schlib.Pin)]
        documented = [item for item in items if item["kind"] == "pin"]
        assert len(drawn) == len(documented)
        for pin, item in zip(drawn, documented):
            in_document = {key: item[key] for key in ADDITIONS if key in item}
            assert pin_additions(pin) == in_document, (component.storage_name, pin.name)
            pins.setdefault(pin.name, pin)
    assert pin_additions(pins[pin_name]) == expected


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
