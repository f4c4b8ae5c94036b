"""Every component of a folder of libraries, with its pin count.

    python3 list_components.py FOLDER
"""

import pathlib
import sys

import altium_schlib


def main(folder: str) -> int:
    status = 0
    for path in sorted(pathlib.Path(folder).glob("**/*.[Ss][Cc][Hh][Ll][Ii][Bb]")):
        try:
            lib = altium_schlib.open(path)
            for component in lib.components:
                symbol = lib.symbol(component.storage_name)
                print(f"{path.name}\t{symbol.name}\t{len(symbol.pins)} pins")
        except altium_schlib.Error as error:
            print(f"{path}: {error} ({error.code.name})", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
