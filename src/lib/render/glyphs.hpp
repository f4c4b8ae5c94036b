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

/// Where an IEEE symbol record's location sits on the box its glyph inks.
enum class GlyphAnchor : std::uint8_t { left_middle, lower_left, centre, right_middle };

/// How an IEEE symbol record draws `code`: the box its glyph's ink fills, in mils per unit of
/// scale (the record's scale factor), and where the record's location sits on that box. Each
/// code has its own, as measured from another renderer of the format and from where the
/// authors of real logic libraries placed their records (docs/glyphs.md); 0 × 0 for a code
/// that draws nothing.
struct IeeeExtent {
  double width = 0;
  double height = 0;
  GlyphAnchor anchor = GlyphAnchor::left_middle;
};
[[nodiscard]] IeeeExtent ieee_extent(int code) noexcept;

/// The box that the strokes of `code` ink in the unit box (a circle by its radius); empty (left
/// past right) for a code that draws nothing.
struct GlyphBounds {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};
[[nodiscard]] GlyphBounds glyph_bounds(int code) noexcept;

/// Whether `code` names a glyph: 1 to 34.
[[nodiscard]] bool known_glyph(int code) noexcept;

/// Whether `code`'s glyph is a sign that reads one way (postponed output, hysteresis, pi, >=, <=,
/// sigma, the digital #): on a pin it stands as the pin's texts read,
/// never mirror-written, whichever way the pin points. The other glyphs show the signal's
/// direction, or read alike both ways, and follow the pin.
[[nodiscard]] bool glyph_reads_one_way(int code) noexcept;

}  // namespace altium_schlib::detail
