"""The components that name no PCB footprint, in every library given.

    python3 without_footprint.py LIBRARY...
"""

import sys

import altium_schlib


def without_footprint(path: str) -> list[str]:
    lib = altium_schlib.open(path)
    return [c.full_name for c in lib.components if not lib.symbol(c.storage_name).footprints]


if __name__ == "__main__":
    for library in sys.argv[1:]:
        for name in without_footprint(library):
            print(f"{library}\t{name}")
