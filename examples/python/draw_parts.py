"""Every part of every component of a library as an SVG file, COMPONENT.PART.svg in OUT.

    python3 draw_parts.py LIBRARY OUT
"""

import pathlib
import sys

import altium_schlib


def main(library: str, out: str) -> None:
    folder = pathlib.Path(out)
    folder.mkdir(parents=True, exist_ok=True)
    lib = altium_schlib.open(library)
    for component in lib.components:
        first = lib.drawing(component.storage_name)
        for part in range(1, first.part_count + 1):
            drawing = first if part == 1 else lib.drawing(component.storage_name, part=part)
            # Storage names are unique within a library and hold no "/".
            target = folder / f"{component.storage_name}.{part}.svg"
            target.write_text(drawing.svg(), encoding="utf-8", errors="surrogateescape")
            print(target)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
