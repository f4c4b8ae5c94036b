"""Read and draw the components of Altium schematic symbol libraries (.SchLib).

>>> import altium_schlib
>>> lib = altium_schlib.open("examples/demo.SchLib")
>>> [c.full_name for c in lib.components]

Objects are read-only. A Library, and everything read from it, may be shared between threads;
reading and drawing release the GIL, so threads over components run at once.
"""

import os
from typing import Union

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
    Line,
    Pie,
    Pin,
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
    "KicadExport", "Library", "Line", "LineShape", "LineStyle", "Pie", "Pin", "PinSymbol", "Point",
    "Polygon", "Polyline", "Rectangle", "RoundRectangle", "Stroke", "Symbol", "Text", "TextFrame",
    "TextSource", "open", "preview_svg",
]


def open(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]) -> Library:
    """Reads the library file at `path`: Library.open(path)."""
    return Library.open(path)


# Shown and pickled under the package's name, where users import them from.
for _public in (ElectricalType, Error, ErrorCode, Justification, LineShape, LineStyle, PinSymbol, TextSource):
    _public.__module__ = __name__
del _public
