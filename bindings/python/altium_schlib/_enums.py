"""The enumerations of the model and the one exception class, in Python.

The compiled module hands out members of these classes; their values are the C++ library's.
"""

import enum


class ErrorCode(enum.Enum):
    """What kind of failure an Error is; the message says the rest."""

    READ_FAILED = 0
    NOT_A_LIBRARY = 1
    DAMAGED_LIBRARY = 2
    NO_SUCH_COMPONENT = 3
    NO_PINS = 4
    NO_SUCH_PART = 5
    NO_SUCH_DISPLAY_MODE = 6
    TOO_LARGE = 7
    OUT_OF_MEMORY = 8
    WRITE_FAILED = 9
    RENDER_FAILED = 10
    CANNOT_WRITE = 11


class Error(Exception):
    """Every failure of the module but running out of memory (MemoryError).

    ``str(error)`` and ``error.message`` are the text the command-line tools print after
    "Error: "; ``error.code`` tells the kind of failure.
    """

    code: ErrorCode
    message: str

    def __init__(self, code: ErrorCode, message: str) -> None:
        super().__init__(message)
        self.code = code
        self.message = message

    def __reduce__(self) -> "tuple[type[Error], tuple[ErrorCode, str]]":
        # Errors cross process boundaries (concurrent.futures, Dask, Spark) by pickling.
        return (Error, (self.code, self.message))


class ElectricalType(enum.Enum):
    INPUT = 0
    IO = 1
    OUTPUT = 2
    OPEN_COLLECTOR = 3
    PASSIVE = 4
    HIZ = 5
    OPEN_EMITTER = 6
    POWER = 7
    UNKNOWN = 8


class LineStyle(enum.Enum):
    SOLID = 0
    DASHED = 1
    DOTTED = 2
    DASH_DOTTED = 3


class LineShape(enum.Enum):
    NONE = 0
    ARROW = 1
    SOLID_ARROW = 2
    TAIL = 3
    SOLID_TAIL = 4
    CIRCLE = 5
    SQUARE = 6


class Justification(enum.Enum):
    BOTTOM_LEFT = 0
    BOTTOM_CENTER = 1
    BOTTOM_RIGHT = 2
    MIDDLE_LEFT = 3
    MIDDLE_CENTER = 4
    MIDDLE_RIGHT = 5
    TOP_LEFT = 6
    TOP_CENTER = 7
    TOP_RIGHT = 8


class TextSource(enum.Enum):
    LABEL = 0
    DESIGNATOR = 1
    PARAMETER = 2
    TEXT_FRAME = 3


class PinSymbol(enum.Enum):
    """A pin's decoration; a stored code without a name here is given as a plain int."""

    NONE = 0
    DOT = 1
    RIGHT_LEFT_SIGNAL_FLOW = 2
    CLOCK = 3
    ACTIVE_LOW_INPUT = 4
    ANALOG_SIGNAL_IN = 5
    NOT_LOGIC_CONNECTION = 6
    POSTPONED_OUTPUT = 8
    OPEN_COLLECTOR = 9
    HIZ = 10
    HIGH_CURRENT = 11
    PULSE = 12
    SCHMITT = 13
    ACTIVE_LOW_OUTPUT = 17
    OPEN_COLLECTOR_PULL_UP = 22
    OPEN_EMITTER = 23
    OPEN_EMITTER_PULL_UP = 24
    DIGITAL_SIGNAL_IN = 25
    SHIFT_LEFT = 30
    OPEN_OUTPUT = 32
    LEFT_RIGHT_SIGNAL_FLOW = 33
    BIDIRECTIONAL_SIGNAL_FLOW = 34
