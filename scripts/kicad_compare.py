#!/usr/bin/env python3
"""Compares two KiCad symbol libraries unit by unit, for scripts/kicad-roundtrip: the symbols
(by name), and in each unit and body style its pins (electrical type, shape, electrical end,
angle, length, hidden, name, number, whether the name and the number are hidden by a text size
of 0, and, but with --flatten or --from-kicad, its alternate functions: the name, type and shape
of each, in any order, since KiCad sorts them) and graphic shapes (kind, fill, stroke and fill
colours, every coordinate, 0.001 mm apart at most; a text box as its box; an arc as its ends and
the point halfway along it, since a KiCad file may give any point of the arc as its middle).
Either file may be in any KiCad format from version 20211014 on. Pin names are compared with
spaces as "_", as KiCad's reader writes them, and "~", KiCad's empty name, as empty.

Usage: kicad_compare.py [--flatten | --from-kicad] FIRST BACK
With --flatten (for another program's conversion of the same library, which may share items
differently), each unit is compared with the items of every unit and body style it shows: unit 0
and body style 0 are merged into each unit, and symbol names are compared with KiCad's
forbidden characters as "_"; colours are not compared (programs differ in which they write).
With --from-kicad, FIRST is a KiCad source library and BACK KiCad's import of the .SchLib that
`from-kicad` wrote from it; units are flattened as with --flatten, and what the library's records
hold differently from KiCad is normalised on the source's side:
- a derived symbol (`extends`) is its root parent's units, as it is written whole;
- the symbols "X (Altium Display 1)" and "X (Altium Display 2)" of BACK, KiCad's import of a
  component with a second display mode, are body styles 1 and 2 of X;
- pin types the records have no code for are the nearest they have (power_out as power_in;
  unspecified, no_connect and free as passive), and a pin off the 10-mil grid is on it;
- what KiCad's importer does not read back: a pin's not-logic mark (non_logic comes back as
  line), and a pin name or number written in Windows-1252 with a character past ASCII ("I²C",
  "µA"; KiCad takes those bytes as UTF-8 only and reads an empty text);
- an arc and a bezier are not filled, nor a line of two points; a filled polyline is closed;
  a colour fill is the body's fill (KiCad's importer reads the body's colour as a colour);
- body styles past the second are left out (the records have two display modes);
- a circle of 10 mil radius or less drawn with the records' 10-mil line is filled with the
  line's colour, as KiCad's importer fills it.
In either mode an arc that ends where it starts is the circle it draws.
Prints one line: what agreed, or the first differences; exit status 0 when they agree."""
import math
import re
import sys

TOLERANCE = 0.001  # mm
GRID = 0.254  # mm: the 10 mil of a pin record's coordinates

# The pin types a library's pin record has no code for, as the nearest it has.
NEAREST_PIN_TYPE = {"power_out": "power_in", "unspecified": "passive", "no_connect": "passive", "free": "passive"}

DISPLAY = re.compile(r"^(.*) \(Altium Display (\d+)\)$")


def parse(text):
    """The s-expression as nested lists of strings; quoted strings as ('s', text)."""
    stack = [[]]
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c in " \t\r\n":
            i += 1
        elif c == "(":
            stack.append([])
            i += 1
        elif c == ")":
            done = stack.pop()
            stack[-1].append(done)
            i += 1
        elif c == '"':
            i += 1
            out = []
            while text[i] != '"':
                if text[i] == "\\":
                    i += 1
                    out.append({"n": "\n", "r": "\r", "t": "\t"}.get(text[i], text[i]))
                else:
                    out.append(text[i])
                i += 1
            i += 1
            stack[-1].append(("s", "".join(out)))
        else:
            j = i
            while j < n and text[j] not in ' \t\r\n()"':
                j += 1
            stack[-1].append(text[i:j])
            i = j
    return stack[0][0]


def head(item):
    return item[0] if isinstance(item, list) and item and isinstance(item[0], str) else None


def find(item, name):
    for child in item[1:]:
        if head(child) == name:
            return child
    return None


def text(value):
    return value[1] if isinstance(value, tuple) else value


def hidden(item):
    if "hide" in item[1:]:
        return True
    flag = find(item, "hide")
    return flag is not None and len(flag) > 1 and flag[1] == "yes"


def numbers(item, name):
    found = find(item, name)
    return [float(v) for v in found[1:] if isinstance(v, str)] if found else []


def zero_size(text):
    """Whether a pin's name or number is hidden on its own: its font size is 0."""
    effects = find(text, "effects") if text else None
    font = find(effects, "font") if effects else None
    return bool(font) and numbers(font, "size")[:1] == [0.0]


def colour(item, name):
    """"R G B A" of an item's stroke or fill colour, "" for KiCad's default (0 0 0 0) or none."""
    found = find(item, name)
    values = numbers(found, "color") if found else []
    return "" if not values or values == [0, 0, 0, 0] else " ".join(f"{v:g}" for v in values)


def pin_name(name):
    """A pin name as compared: "~" is KiCad's empty name, spaces as KiCad's reader writes them."""
    return "" if name == "~" else name.replace(" ", "_")


def as_read_back(text):
    """A pin text as KiCad's importer reads it back: it takes the pin record's bytes as UTF-8
    only, so a text written in Windows-1252 with a character past ASCII comes back empty."""
    try:
        return "" if not text.isascii() and text.encode("cp1252") else text
    except UnicodeEncodeError:
        return text  # written as UTF-8


def on_grid(value):
    """The nearest point of the 10-mil grid, halves away from zero as the records are rounded."""
    units = value / GRID
    return math.copysign(math.floor(abs(units) + 0.5), units) * GRID


def alternates(pin):
    """A pin's alternate functions, (name, type, shape) each, sorted."""
    return tuple(sorted(tuple(text(v) for v in item[1:4]) for item in pin[2:] if head(item) == "alternate"))


def pin_key(pin, source=False, per_pin_hiding=True, with_alternates=False):
    at = numbers(pin, "at")
    length = numbers(pin, "length")[0]
    angle = int(round(at[2])) % 360
    kind = pin[1]
    if source:
        # The record holds the body end and the length in 10-mil units.
        dx, dy = {0: (1, 0), 90: (0, 1), 180: (-1, 0), 270: (0, -1)}.get(angle, (0, 0))
        body_x, body_y = on_grid(at[0] + length * dx), on_grid(at[1] + length * dy)
        length = on_grid(length)
        at = [body_x - length * dx, body_y - length * dy]
        kind = NEAREST_PIN_TYPE.get(kind, kind)
    name_item = name = find(pin, "name")
    number_item = number = find(pin, "number")
    name = pin_name(text(name[1])) if name else ""
    number = text(number[1]) if number else ""
    shape = pin[2]
    if source:
        name, number = as_read_back(name), as_read_back(number)
        # KiCad's importer does not read the not-logic mark outside the pin.
        shape = "line" if shape == "non_logic" else shape
    return (
        kind,
        shape,
        round(at[0], 4) + 0.0,
        round(at[1], 4) + 0.0,
        angle,
        round(length, 4),
        hidden(pin),
        name,
        number,
        per_pin_hiding and zero_size(name_item),
        per_pin_hiding and zero_size(number_item),
        alternates(pin) if with_alternates else (),
    )


def halfway(coords):
    """An arc's start, middle and end as counter-clockwise start, the point halfway along the
    arc, and end; three points on a line are left as they are."""
    (ax, ay), (bx, by), (cx, cy) = coords[0:2], coords[2:4], coords[4:6]
    d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by))
    if abs(d) < 1e-12:
        return coords
    a2, b2, c2 = ax * ax + ay * ay, bx * bx + by * by, cx * cx + cy * cy
    ox = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d
    oy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d
    if (bx - ax) * (cy - by) - (by - ay) * (cx - bx) < 0:  # clockwise: from the other end
        ax, ay, cx, cy = cx, cy, ax, ay
    start = math.atan2(ay - oy, ax - ox)
    span = (math.atan2(cy - oy, cx - ox) - start) % (2 * math.pi) or 2 * math.pi
    radius = math.hypot(ax - ox, ay - oy)
    middle = start + span / 2
    return [ax, ay, ox + radius * math.cos(middle), oy + radius * math.sin(middle), cx, cy]


def small_width(item):
    """Whether the record's line width is its small one, 10 mil (of thinnest, 10, 30, 50)."""
    width = numbers(find(item, "stroke") or [], "width")
    return 5 <= (width[0] / 0.0254 if width else 0) < 20


def shape_of(item, source=False, colours=True):
    """(kind, paint, coordinates) of a graphic item, or None for anything else; its paint is its
    fill type and, with `colours`, the colours of its fill and stroke."""
    kind = head(item)
    fill = find(item, "fill")
    fill_type = text(find(fill, "type")[1]) if fill is not None and find(fill, "type") else "none"
    if kind == "rectangle":
        (x1, y1), (x2, y2) = numbers(item, "start")[:2], numbers(item, "end")[:2]
        coords = [min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)]
    elif kind == "text_box":  # KiCad 7's corners, or KiCad 8's position and size
        (x1, y1) = numbers(item, "start")[:2] or numbers(item, "at")[:2]
        (x2, y2) = numbers(item, "end")[:2] or [a + b for a, b in zip((x1, y1), numbers(item, "size")[:2])]
        coords = [min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)]
    elif kind == "circle":
        coords = numbers(item, "center")[:2] + numbers(item, "radius")[:1]
    elif kind == "arc":
        coords = numbers(item, "start")[:2] + numbers(item, "mid")[:2] + numbers(item, "end")[:2]
        if coords[:2] == coords[4:]:  # an arc that ends where it starts: the circle it draws
            kind = "circle"
            coords = [(coords[0] + coords[2]) / 2, (coords[1] + coords[3]) / 2,
                      math.hypot(coords[2] - coords[0], coords[3] - coords[1]) / 2]
    elif kind in ("polyline", "bezier"):
        coords = [float(v) for xy in find(item, "pts")[1:] for v in xy[1:3]]
    else:
        return None
    if source:
        closed = len(coords) >= 4 and coords[:2] == coords[-2:]
        if kind in ("arc", "bezier") or (kind == "polyline" and len(coords) <= (6 if closed else 4)):
            fill_type = "none"
        if kind == "polyline" and fill_type != "none" and not closed:
            coords = coords + coords[:2]
        if kind == "circle" and fill_type == "none" and head(item) == "circle" and small_width(item) \
                and coords[2] <= 0.254 + 1e-9:
            fill_type = "outline"
    if not colours:
        return kind, fill_type, coords
    paint = " ".join(filter(None, [fill_type, colour(item, "fill"), "stroke", colour(item, "stroke")]))
    return kind, paint, coords


def close(a, b):
    if a[0] != b[0] or a[1] != b[1] or len(a[2]) != len(b[2]):
        return False
    if all(abs(x - y) <= TOLERANCE for x, y in zip(a[2], b[2])):
        return True
    if a[0] == "arc":  # the same arc with another middle point, or written from the other end
        return all(abs(x - y) <= TOLERANCE for x, y in zip(halfway(a[2]), halfway(b[2])))
    return False


def units(symbol, source=False, back=False, colours=True, with_alternates=False):
    """Each unit's sorted pins and its shapes; `source` normalises a --from-kicad source, `back`
    KiCad's import of the .SchLib written from it (neither compares a pin's own hiding of its
    texts: the source hides them symbol-wide); `colours` compares colours, `with_alternates` the
    pins' alternate functions."""
    out = {}
    for unit in symbol[1:]:
        if head(unit) != "symbol":
            continue
        if source and int(re.search(r"(\d+)$", text(unit[1])).group(1)) > 2:
            continue  # the records have two display modes
        pins = sorted(pin_key(item, source, not (source or back), with_alternates)
                      for item in unit[2:] if head(item) == "pin")
        shapes = [s for s in (shape_of(item, source, colours) for item in unit[2:]) if s is not None]
        if source or back:
            shapes = [(kind, "background" if fill == "color" else fill, coords) for kind, fill, coords in shapes]
        out[text(unit[1])] = (pins, shapes)
    return out


def flattened(unit_map, name):
    """Each unit N >= 1 of style S with the items of unit 0 and of style 0 added."""
    pattern = re.compile(re.escape(name) + r"_(\d+)_(\d+)$")
    parsed = {}
    for unit, contents in unit_map.items():
        match = pattern.match(unit)
        if match:
            parsed[(int(match.group(1)), int(match.group(2)))] = contents
    numbers = sorted({u for u, _ in parsed if u > 0}) or [1]
    styles = sorted({st for _, st in parsed if st > 0}) or [1]
    out = {}
    for u in numbers:
        for st in styles:
            pins, shapes = [], []
            for key in {(u, st), (u, 0), (0, st), (0, 0)}:
                if key in parsed:
                    pins += parsed[key][0]
                    shapes += parsed[key][1]
            out[f"{name}_{u}_{st}"] = (sorted(pins), shapes)
    return out


def kicad_name(name):
    """A symbol name with the characters KiCad forbids in one as "_"."""
    return re.sub(r'[\x00-\x1f\x7f:/\\<>"]', "_", name)


def symbols(tree, normalise=False):
    out = {}
    for item in tree[1:]:
        if head(item) != "symbol":
            continue
        name = text(item[1])
        if normalise:
            item = rename(item, name, kicad_name(name))
            name = text(item[1])
        out[name] = item
    return out


def whole(named):
    """Each derived symbol with the units of its root parent, renamed as its own."""
    out = {}
    for name, symbol in named.items():
        body = symbol
        for _ in range(len(named)):
            parent = find(body, "extends")
            if parent is None or kicad_name(text(parent[1])) not in named:
                break
            body = named[kicad_name(text(parent[1]))]
        if body is not symbol:
            units = [unit for unit in body[2:] if head(unit) == "symbol"]
            symbol = [item for item in symbol if head(item) != "symbol" or item is symbol]
            symbol += [rename(unit, text(body[1]), name) for unit in units]
        out[name] = symbol
    return out


def display_modes(named):
    """The symbols "X (Altium Display N)" as body style N of one symbol X."""
    out = {}
    for name, symbol in named.items():
        match = DISPLAY.match(name)
        if not match:
            out[name] = symbol
            continue
        base, style = match.group(1), match.group(2)
        merged = out.setdefault(base, [symbol[0], ("s", base)])
        for unit in symbol[2:]:
            number = re.match(re.escape(name) + r"_(\d+)_\d+$", text(unit[1])) if head(unit) == "symbol" else None
            if number:
                merged.append([unit[0], ("s", f"{base}_{number.group(1)}_{style}")] + unit[2:])
    return out


def rename(symbol, old, new):
    """The symbol (or unit) named `new`, and its units named after it."""
    renamed = [symbol[0], ("s", new + text(symbol[1])[len(old):])]
    for child in symbol[2:]:
        if head(child) == "symbol" and text(child[1]).startswith(old):
            child = [child[0], ("s", new + text(child[1])[len(old):])] + child[2:]
        renamed.append(child)
    return renamed


def main():
    mode = sys.argv[1] if sys.argv[1] in ("--flatten", "--from-kicad") else None
    files = sys.argv[2:] if mode else sys.argv[1:]
    flatten = mode is not None
    source = mode == "--from-kicad"
    ours = symbols(parse(open(files[0], encoding="utf-8").read()), flatten)
    back = symbols(parse(open(files[1], encoding="utf-8").read()), flatten)
    if source:
        ours, back = whole(ours), display_modes(back)
    problems = []
    for name in ours:
        if name not in back:
            problems.append(f"symbol {name!r} not read back")
    for name in back:
        if name not in ours:
            problems.append(f"symbol {name!r} appeared")
    pins = shapes = alternates_compared = 0
    for name, symbol in ours.items():
        if name not in back:
            continue
        mine = units(symbol, source=source, colours=not flatten, with_alternates=not flatten)
        theirs = units(back[name], back=source, colours=not flatten, with_alternates=not flatten)
        if flatten:
            mine, theirs = flattened(mine, name), flattened(theirs, name)
        for unit in sorted(set(mine) | set(theirs)):
            a_pins, a_shapes = mine.get(unit, ([], []))
            b_pins, b_shapes = theirs.get(unit, ([], []))
            if a_pins != b_pins:
                missing = [p for p in a_pins if p not in b_pins][:1]
                extra = [p for p in b_pins if p not in a_pins][:1]
                problems.append(f"{unit}: pins differ: ours {missing} back {extra}")
            pins += len(a_pins)
            alternates_compared += sum(len(pin[-1]) for pin in a_pins)
            left = list(b_shapes)
            for shape in a_shapes:
                match = next((k for k, other in enumerate(left) if close(shape, other)), None)
                if match is None:
                    problems.append(f"{unit}: {shape[0]} {shape[1]} {shape[2][:6]} not read back")
                else:
                    left.pop(match)
            for shape in left:
                problems.append(f"{unit}: {shape[0]} {shape[1]} {shape[2][:6]} appeared")
            shapes += len(a_shapes)
    if problems:
        print(f"{len(problems)} differences: " + "; ".join(problems[:5]))
        return 1
    kept = f", {alternates_compared} alternate functions" if alternates_compared else ""
    print(f"{len(ours)} symbols, {pins} pins{kept}, {shapes} shapes read back alike")
    return 0


if __name__ == "__main__":
    sys.exit(main())
