#!/usr/bin/env python3
"""Compares two KiCad symbol libraries unit by unit, for scripts/kicad-roundtrip: the symbols
(by name), and in each unit and body style its pins (electrical type, shape, electrical end,
angle, length, hidden, name, number, whether the name and the number are hidden by a text size
of 0) and graphic shapes (kind, fill, stroke and fill colours, every coordinate, 0.001 mm apart
at most). Either file may be in any KiCad format from version 20211014 on. Pin names are
compared with spaces as "_", as KiCad's reader writes them.

Usage: kicad_compare.py [--flatten] OURS BACK
With --flatten (for another program's conversion of the same library, which may share items
differently), each unit is compared with the items of every unit and body style it shows: unit 0
and body style 0 are merged into each unit, and symbol names are compared with KiCad's
forbidden characters as "_"; colours are not compared (programs differ in which they write).
Prints one line: what agreed, or the first differences; exit status 0 when they agree."""
import re
import sys

TOLERANCE = 0.001  # mm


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


def pin_key(pin):
    at = numbers(pin, "at")
    name = find(pin, "name")
    number = find(pin, "number")
    return (
        pin[1],
        pin[2],
        round(at[0], 4),
        round(at[1], 4),
        int(round(at[2])) % 360,
        round(numbers(pin, "length")[0], 4),
        hidden(pin),
        text(name[1]).replace(" ", "_") if name else "",
        text(number[1]) if number else "",
        zero_size(name),
        zero_size(number),
    )


def shape_of(item, colours=True):
    """(kind, paint, coordinates) of a graphic item, or None for anything else; its paint is its
    fill type and, with `colours`, the colours of its fill and stroke."""
    kind = head(item)
    fill = find(item, "fill")
    fill_type = text(find(fill, "type")[1]) if fill is not None and find(fill, "type") else "none"
    if kind == "rectangle":
        (x1, y1), (x2, y2) = numbers(item, "start")[:2], numbers(item, "end")[:2]
        coords = [min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)]
    elif kind == "circle":
        coords = numbers(item, "center")[:2] + numbers(item, "radius")[:1]
    elif kind == "arc":
        coords = numbers(item, "start")[:2] + numbers(item, "mid")[:2] + numbers(item, "end")[:2]
    elif kind in ("polyline", "bezier"):
        coords = [float(v) for xy in find(item, "pts")[1:] for v in xy[1:3]]
    else:
        return None
    if not colours:
        return kind, fill_type, coords
    paint = " ".join(filter(None, [fill_type, colour(item, "fill"), "stroke", colour(item, "stroke")]))
    return kind, paint, coords


def close(a, b):
    if a[0] != b[0] or a[1] != b[1] or len(a[2]) != len(b[2]):
        return False
    if all(abs(x - y) <= TOLERANCE for x, y in zip(a[2], b[2])):
        return True
    if a[0] == "arc":  # the same arc written from the other end
        s = b[2]
        reverse = s[4:6] + s[2:4] + s[0:2]
        return all(abs(x - y) <= TOLERANCE for x, y in zip(a[2], reverse))
    return False


def units(symbol, colours=True):
    out = {}
    for unit in symbol[1:]:
        if head(unit) != "symbol":
            continue
        pins = sorted(pin_key(item) for item in unit[2:] if head(item) == "pin")
        shapes = [s for s in (shape_of(item, colours) for item in unit[2:]) if s is not None]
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
    numbers = sorted({u for u, _ in parsed if u > 0}) or [0]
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


def symbols(tree, normalise=False):
    out = {}
    for item in tree[1:]:
        if head(item) != "symbol":
            continue
        name = text(item[1])
        if normalise:
            item = rename(item, name, re.sub(r'[\x00-\x1f\x7f:/\\<>"]', "_", name))
            name = text(item[1])
        out[name] = item
    return out


def rename(symbol, old, new):
    renamed = [symbol[0], ("s", new)]
    for child in symbol[2:]:
        if head(child) == "symbol" and text(child[1]).startswith(old):
            child = [child[0], ("s", new + text(child[1])[len(old):])] + child[2:]
        renamed.append(child)
    return renamed


def main():
    flatten = sys.argv[1] == "--flatten"
    files = sys.argv[2:] if flatten else sys.argv[1:]
    ours = symbols(parse(open(files[0], encoding="utf-8").read()), flatten)
    back = symbols(parse(open(files[1], encoding="utf-8").read()), flatten)
    problems = []
    for name in ours:
        if name not in back:
            problems.append(f"symbol {name!r} not read back")
    for name in back:
        if name not in ours:
            problems.append(f"symbol {name!r} appeared")
    pins = shapes = 0
    for name, symbol in ours.items():
        if name not in back:
            continue
        mine, theirs = units(symbol, not flatten), units(back[name], not flatten)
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
            left = list(b_shapes)
            for shape in a_shapes:
                match = next((k for k, other in enumerate(left) if close(shape, other)), None)
                if match is None:
                    problems.append(f"{unit}: {shape[0]} {shape[2][:6]} not read back")
                else:
                    left.pop(match)
            for shape in left:
                problems.append(f"{unit}: {shape[0]} {shape[2][:6]} appeared")
            shapes += len(a_shapes)
    if problems:
        print(f"{len(problems)} differences: " + "; ".join(problems[:5]))
        return 1
    print(f"{len(ours)} symbols, {pins} pins, {shapes} shapes read back alike")
    return 0


if __name__ == "__main__":
    sys.exit(main())
