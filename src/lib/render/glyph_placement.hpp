// Where the drawn layout puts a glyph's unit box: for an IEEE symbol record and for each slot of a
// pin's marks. The SVG drawing and the KiCad exporter both place glyphs through these, so that
// the two agree point for point.
#pragma once

#include <cmath>

#include "altium_schlib/drawing.hpp"
#include "lib/render/glyphs.hpp"

namespace altium_schlib::detail::layout {

// A pin's line and its marks are drawn this wide, in mils.
inline constexpr double pin_stroke_width = 10;

// Pin marks: each slot's glyph box, `mark_size` on a side, runs into the body from its start
// along the pin. The outer edge and the outside lie beyond the body edge, the inner edge and the
// inside within it.
inline constexpr double mark_size = 60;
inline constexpr double outer_edge_start = 60;
inline constexpr double inner_edge_start = 0;
inline constexpr double outside_start = 130;
inline constexpr double inside_start = -70;

// A pin's name stands this far into the body from its body end; further in past a mark inside
// or on the inner edge, so that it stays clear of the mark.
inline constexpr double name_gap = 50;
inline constexpr double name_gap_past_inside = 150;
inline constexpr double name_gap_past_inner_edge = 80;  // clear of the inner edge's 60-mil box

/// How far into the body a pin's name stands, for a pin with these inside and inner-edge marks
/// (codes; a mark with no glyph is not drawn and takes no room).
[[nodiscard]] inline double pin_name_gap(int inside, int inner_edge) {
  return known_glyph(inside)       ? name_gap_past_inside
         : known_glyph(inner_edge) ? name_gap_past_inner_edge
                                   : name_gap;
}

// IEEE symbols: each code's box is given per unit of scale factor (ieee_extent). A larger scale
// factor (a box of tens of thousands of inches) draws nothing, so that every point stays finite.
inline constexpr double largest_ieee_scale = 1e6;

/// A value from the caller's drawing as a number that can be written: infinities and NaN count
/// as 0, so that one bad value cannot spoil the frame or an element.
inline double finite(double value) { return std::isfinite(value) ? value : 0; }

/// An angle in degrees reduced to [0, 360).
inline double reduced_degrees(double degrees) {
  double reduced = std::fmod(finite(degrees), 360.0);
  if (reduced < 0) reduced += 360;
  return reduced >= 360 ? 0 : reduced;
}

/// The nearest of 0, 90, 180 and 270 to `degrees`.
inline int quarter_turn(double degrees) {
  const double reduced = reduced_degrees(degrees);
  return static_cast<int>(std::fmod(std::floor((reduced + 45) / 90), 4)) * 90;
}

/// A visible pin's own frame: `a` runs along the pin from the body end towards the electrical
/// end, `b` across it towards the side its texts' letters stand on: above a horizontal pin, left
/// of a vertical one, whichever way the pin points, so that decorations and designators sit on
/// the same side on both edges of a body.
struct PinFrame {
  int turn;     // 0, 90, 180 or 270
  Point along;  // unit vector from the body end to the electrical end
  Point up;     // unit vector across the pin
  Point body;

  explicit PinFrame(const Pin& pin)
      : turn(quarter_turn(pin.orientation)),
        along(turn == 0    ? Point{1, 0}
              : turn == 90 ? Point{0, 1}
              : turn == 180 ? Point{-1, 0}
                            : Point{0, -1}),
        up(turn == 0 || turn == 180 ? Point{0, 1} : Point{-1, 0}),
        body{finite(pin.body_end.x), finite(pin.body_end.y)} {}

  [[nodiscard]] Point at(double a, double b) const {
    return {body.x + a * along.x + b * up.x, body.y + a * along.y + b * up.y};
  }
  /// A point of the unit box of the mark `code` whose slot starts at `start`, in model
  /// coordinates. A glyph that reads one way is turned end for end within its slot on a pin
  /// whose texts read from the body outward, so that it reads as the texts do.
  [[nodiscard]] Point mark_point(int code, double start, Point point) const {
    const double x = forward() && glyph_reads_one_way(code) ? 1 - point.x : point.x;
    return at(start - mark_size * x, mark_size * point.y);
  }
  /// Whether a text reading along the pin reads from the body end towards the electrical end.
  [[nodiscard]] bool forward() const { return turn == 0 || turn == 90; }
  /// Vertical pins' texts are turned to read bottom to top.
  [[nodiscard]] int text_rotation() const { return turn == 90 || turn == 270 ? 90 : 0; }
};

/// An IEEE symbol's placement: the box its glyph inks (`ieee_extent`, times the scale factor)
/// with the record's location at the box's anchor; turned counter-clockwise by the orientation
/// about the location, then mirrored left to right about it when the record says so.
struct IeeePlacement {
  double size;  // a glyph circle's radius is this times its radius in the unit box
  double x_scale;
  double y_scale;
  Point offset;  // added to a unit-box point once scaled: the ink's corner and the anchor
  double c;
  double s;
  double mirror;
  Point origin;
  double width;
  double height;

  explicit IeeePlacement(const IeeeSymbol& item)
      : IeeePlacement(item, ieee_extent(item.symbol), glyph_bounds(item.symbol)) {}

  /// Whether the record draws anything: a scale of 0 or less, or past largest_ieee_scale, does
  /// not.
  [[nodiscard]] static bool drawn(const IeeeSymbol& item) {
    const double scale = finite(item.scale);
    return scale > 0 && scale <= largest_ieee_scale;
  }

  /// A point of the glyph's unit box in model coordinates.
  [[nodiscard]] Point operator()(Point point) const {
    return placed(point.x * x_scale + offset.x, point.y * y_scale + offset.y);
  }
  /// A corner of the inked box, 0 or 1 along each side, in model coordinates.
  [[nodiscard]] Point corner(int along, int across) const {
    const Point anchor = anchor_point();
    return placed(along * width - anchor.x, across * height - anchor.y);
  }

 private:
  GlyphAnchor anchor_;

  IeeePlacement(const IeeeSymbol& item, IeeeExtent extent, GlyphBounds ink)
      : c(cosine(quarter_turn(item.orientation))),
        s(cosine((quarter_turn(item.orientation) + 270) % 360)),
        mirror(item.mirrored ? -1 : 1),
        origin{finite(item.location.x), finite(item.location.y)},
        width(extent.width * finite(item.scale)),
        height(extent.height * finite(item.scale)),
        anchor_(extent.anchor) {
    // A glyph without extent one way (a group line) stands in the middle of its box that way.
    const double ink_width = ink.right - ink.left;
    const double ink_height = ink.top - ink.bottom;
    x_scale = ink_width > 0 ? width / ink_width : 0;
    y_scale = ink_height > 0 ? height / ink_height : 0;
    size = x_scale;
    const Point anchor = anchor_point();
    offset = {(ink_width > 0 ? -ink.left * x_scale : width / 2) - anchor.x,
              (ink_height > 0 ? -ink.bottom * y_scale : height / 2) - anchor.y};
  }

  [[nodiscard]] Point anchor_point() const {
    switch (anchor_) {
      case GlyphAnchor::lower_left: return {0, 0};
      case GlyphAnchor::centre: return {width / 2, height / 2};
      case GlyphAnchor::right_middle: return {width, height / 2};
      case GlyphAnchor::left_middle: break;
    }
    return {0, height / 2};
  }
  [[nodiscard]] Point placed(double x, double y) const {
    return Point{origin.x + mirror * (x * c - y * s), origin.y + x * s + y * c};
  }
  static double cosine(int turn) {
    constexpr double cosines[] = {1, 0, -1, 0};
    return cosines[turn / 90];
  }
};

}  // namespace altium_schlib::detail::layout
