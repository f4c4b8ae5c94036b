"""One function over many library files, on every processor: the pin count of each component.

    python3 many_libraries.py LIBRARY...

`pin_counts` takes a path and returns plain data, so the same function can be handed to any
engine's map over a list of paths (see docs/python.md).
"""

import concurrent.futures
import sys

import altium_schlib


def pin_counts(path: str) -> list[tuple[str, str, int]]:
    """(library, component, pins) for each component; a library that cannot be read gives none
    and says why on standard error."""
    try:
        lib = altium_schlib.open(path)
        return [(path, c.full_name, len(lib.symbol(c.storage_name).pins)) for c in lib.components]
    except altium_schlib.Error as error:
        print(f"{path}: {error}", file=sys.stderr)
        return []


def main(paths: list[str]) -> None:
    # Threads suffice: reading and drawing release the GIL. A ProcessPoolExecutor works the same.
    with concurrent.futures.ThreadPoolExecutor() as pool:
        for rows in pool.map(pin_counts, paths):
            for library, component, pins in rows:
                print(f"{library}\t{component}\t{pins}")


if __name__ == "__main__":
    main(sys.argv[1:])
