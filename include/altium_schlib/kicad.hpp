// altium_schlib: a whole library as a KiCad symbol library (.kicad_sym), the s-expression format
// of version 20211014 that KiCad 6 writes and every later KiCad reads; and the other way, the
// symbols of a KiCad symbol library (versions 20211014 to 20241209) as the records of new
// components.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <altium_schlib/canvas.hpp>
#include <altium_schlib/error.hpp>
#include <altium_schlib/library.hpp>
#include <altium_schlib/writer.hpp>

namespace altium_schlib {

/// What an export could not carry over.
struct KicadExport {
  /// The components left out because they could not be read, in listing order: the reader's
  /// error, its message prefixed with "{full name}: ".
  std::vector<Error> failures{};
  /// One line per component that lost something on the way, in listing order:
  /// "{full name}: {what}, ..." (display modes past the second, pins with a mark that is
  /// neither a KiCad pin shape nor drawn: a hidden pin's, or one with no glyph; images). IEEE
  /// symbols and the other pin marks are drawn as polylines where the drawing draws them.
  std::vector<std::string> notes{};
};

/// Writes every readable component of `library` to `sink` as one KiCad symbol library, a symbol
/// per component in listing order, in pieces of about 64 KiB ending after whole lines, as it is
/// made. Geometry in millimetres (1 mil = 0.0254 mm) with at most 4 decimals and no exponent, y
/// upward as in the library. Symbol names are the full names with the characters KiCad refuses
/// in a symbol name (control characters, `:`, `/`, `\`, `<`, `>`, `"`) written as `_`, made
/// unique with "_2", "_3", ...; the Value property keeps the full name exactly. Part N is unit
/// N, items drawn alike in every part go in unit 0; display mode 0 is body style 1 and mode 1
/// body style 2. Stops making text once the sink has failed. Throws std::bad_alloc, and what the
/// sink throws.
ALTIUM_SCHLIB_API KicadExport write_kicad_symbol_library(const Library& library, TextSink& sink);

/// What a KiCad symbol library became.
struct KicadImport {
  /// One component per symbol converted, in the file's order.
  std::vector<NewComponent> components{};
  /// The symbols left out, in the file's order, and the symbols asked for that the file does
  /// not hold ("symbol {name} is not in {file}"), each with its reason.
  std::vector<Error> failures{};
  /// One line per symbol converted that was changed on the way: "{name}: {what}, ...".
  std::vector<std::string> notes{};
};

/// The most units a symbol may have.
inline constexpr int most_kicad_units = 4096;
/// The records made from one file number at most its s-expression's nodes and this many more:
/// items of unit 0 are written into every unit, and no file may make that many times its size.
inline constexpr std::size_t most_repeated_records = 20000;

/// Reads the KiCad symbol library `text` (named `file` in messages) and turns each top-level
/// symbol, or each one named in `only` when it is not empty, into the records of a component as
/// real libraries hold them: the component record, its pins, shapes and texts, the designator,
/// parameters and footprint model. Coordinates keep their millimetres exactly (to 1/10,000 mil)
/// through the records' fraction fields; pins, whose records hold 10-mil units, are placed on
/// that grid. A derived symbol (`extends`) takes its parent's units, pins and shapes and its own
/// properties. Tokens the reader does not know are passed over. A symbol whose name an earlier
/// symbol has is left out. Fails with
/// ErrorCode::not_a_kicad_library ("{file}:{line}:{column}: {cause}") when the text is not one
/// well-formed s-expression or not a symbol library of version 20211014 to 20241209; a symbol
/// that cannot be converted is left out and named in `failures`; running out of memory is
/// ErrorCode::out_of_memory.
ALTIUM_SCHLIB_API std::expected<KicadImport, Error> read_kicad_symbol_library(
    std::string_view text, std::string_view file, std::span<const std::string> only = {});

}  // namespace altium_schlib
