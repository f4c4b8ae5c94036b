"""Read and draw the components of Altium schematic symbol libraries (.SchLib).

>>> import altium_schlib
>>> lib = altium_schlib.open("examples/demo.SchLib")
>>> [c.full_name for c in lib.components]

Objects are read-only but for LibraryWriter. A Library, everything read from it, and a
LibraryWriter (whose calls take turns) may be shared between threads; reading, drawing and
writing release the GIL, so threads over components run at once.
"""

import os
from typing import Sequence, Union

from ._enums import (
    ElectricalType,
    Error,
    ErrorCode,
    Justification,
    LineShape,
    LineStyle,
    PinSymbol,
    TextSource,
)
from ._altium_schlib import (
    Arc,
    Bezier,
    Bounds,
    CharacterRange,
    Colour,
    Component,
    Drawing,
    Ellipse,
    EllipticalArc,
    Font,
    IeeeSymbol,
    Image,
    KicadExport,
    Library,
    LibraryWriter,
    Line,
    Pie,
    Pin,
    PinTextStyle,
    Point,
    Polygon,
    Polyline,
    Rectangle,
    RoundRectangle,
    Stroke,
    Symbol,
    Text,
    TextFrame,
    preview_svg,
)

__all__ = [
    "Arc", "Bezier", "Bounds", "CharacterRange", "Colour", "Component", "Drawing", "ElectricalType",
    "Ellipse", "EllipticalArc", "Error", "ErrorCode", "Font", "IeeeSymbol", "Image", "Justification",
    "KicadExport", "Library", "LibraryWriter", "Line", "LineShape", "LineStyle", "Pie", "Pin", "PinSymbol",
    "PinTextStyle", "Point", "Polygon", "Polyline", "Rectangle", "RoundRectangle", "Stroke", "Symbol", "Text", "TextFrame",
    "TextSource", "merge", "open", "preview_svg", "split",
]


def open(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]) -> Library:
    """Reads the library file at `path`: Library.open(path)."""
    return Library.open(path)



def split(library: Library) -> list[LibraryWriter]:
    """A writer per component of `library`, in listing order, each holding that component alone
    (every stream of its storage, the images it draws, a header of its own): the libraries the
    companion's `split` writes, byte for byte. Name the files as you like."""
    writers: list[LibraryWriter] = []
    for component in library.components:
        # Each shares the library as the first writer read it: its header is read once.
        writer = writers[0].empty_sharing_sources() if writers else LibraryWriter()
        writer.add_component(library, component.storage_name)
        writers.append(writer)
    return writers


def merge(libraries: Sequence[Library]) -> LibraryWriter:
    """Every component of every library, in order, in one writer: the first library whole (its
    header and every stream), then the components of the others, as the companion's `merge`
    writes them when no two share a full name. Two that do fail the writing with an Error; the
    command's choices for them (--duplicates) are its own: rename or remove one first."""
    if not libraries:
        return LibraryWriter()
    writer = libraries[0].edit()
    for library in libraries[1:]:
        for component in library.components:
            writer.add_component(library, component.storage_name)
    return writer


# Shown and pickled under the package's name, where users import them from.
for _public in (ElectricalType, Error, ErrorCode, Justification, LineShape, LineStyle, PinSymbol, TextSource):
    _public.__module__ = __name__
del _public
