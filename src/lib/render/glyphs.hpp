// The qualifying symbols that IEEE symbol records and pin marks draw, one table for both: each
// code's strokes in a unit box. The box runs from x = 0 to 1 in the direction of the signal (into
// the element for a pin mark, to the right for an IEEE record at orientation 0) and from
// y = -0.5 to 0.5 across it, y up, the signal line at y = 0; a few strokes (the polarity
// triangles) stand a little higher.
#pragma once

#include <cstdint>
#include <span>

#include "altium_schlib/drawing.hpp"

namespace altium_schlib::detail {

enum class GlyphStrokeKind : std::uint8_t {
  open,    // a polyline through the points
  closed,  // a polygon, outlined
  filled,  // a polygon, filled with the outline's colour
  circle,  // centred on the first point, `radius` across; outlined
};

struct GlyphStroke {
  GlyphStrokeKind kind = GlyphStrokeKind::open;
  std::span<const Point> points{};
  double radius = 0;
};

/// The strokes of `code`: empty for 0 (none) and for a code that names nothing known.
[[nodiscard]] std::span<const GlyphStroke> glyph_strokes(int code) noexcept;

/// Whether `code` names a glyph: 1 to 34.
[[nodiscard]] bool known_glyph(int code) noexcept;

/// Whether `code`'s glyph is letters or a sign that reads one way (postponed output, hysteresis,
/// pi, >=, <=, sigma, the digital #, &, 1, >=1, =1): on a pin it stands as the pin's texts read,
/// never mirror-written, whichever way the pin points. The other glyphs show the signal's
/// direction, or read alike both ways, and follow the pin.
[[nodiscard]] bool glyph_reads_one_way(int code) noexcept;

}  // namespace altium_schlib::detail
