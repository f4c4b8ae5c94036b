// altium_schlib: a whole library as a KiCad symbol library (.kicad_sym), the s-expression format
// of version 20211014 that KiCad 6 writes and every later KiCad reads.
#pragma once

#include <string>
#include <vector>

#include <altium_schlib/canvas.hpp>
#include <altium_schlib/error.hpp>
#include <altium_schlib/library.hpp>

namespace altium_schlib {

/// What an export could not carry over.
struct KicadExport {
  /// The components left out because they could not be read, in listing order: the reader's
  /// error, its message prefixed with "{full name}: ".
  std::vector<Error> failures{};
  /// One line per component that lost something on the way, in listing order:
  /// "{full name}: {what}, ..." (display modes past the second, pin marks without a KiCad
  /// shape, images, IEEE symbols).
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

}  // namespace altium_schlib
