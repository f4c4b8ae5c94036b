"""Gives every component without a footprint the one named by its "Footprint" parameter, or
DEFAULT, and writes the library back.

    python3 fix_footprints.py LIBRARY DEFAULT
"""

import sys

import altium_schlib


def fix_footprints(path: str, default: str) -> list[str]:
    lib = altium_schlib.open(path)
    writer = lib.edit()
    fixed = []
    for component in lib.components:
        symbol = lib.symbol(component.storage_name)
        if not symbol.footprints:
            writer.set_footprint(component.storage_name, symbol.parameters.get("Footprint", default))
            fixed.append(component.full_name)
    if fixed:
        writer.write(path)  # atomically: the library is whole or as it was
    return fixed


if __name__ == "__main__":
    for name in fix_footprints(sys.argv[1], sys.argv[2]):
        print(f"{sys.argv[1]}\t{name}")
