// The pieces of the KiCad symbol text that are geometry and spelling: numbers in millimetres,
// strings, names, and the outlines of shapes KiCad has no item for.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/drawing.hpp"

namespace altium_schlib::detail::kicad {

// Millimetres per mil.
inline constexpr double mm_per_mil = 0.0254;
// KiCad's text size per em of the font: 10 pt (100 mil) as 72 mil, as KiCad's own importer of
// these libraries sizes it.
inline constexpr double text_size_ratio = 0.72;
// KiCad's size of pin names and numbers per em of the system font: the height of its capitals
// (0.66 em in Times New Roman, the usual system font; about 0.72 in Arial), since KiCad draws
// capitals as tall as its text size; so a pin's letters are never taller than the author's.
inline constexpr double pin_text_size_ratio = 0.66;
// The size of a text that has none of its own: KiCad's usual 1.27 mm.
inline constexpr double default_text_mils = 50;
// The furthest an outline drawn with straight lines strays from the curve.
inline constexpr double outline_tolerance_mils = 1;

/// `mils` in millimetres with at most 4 decimals, no exponent, no trailing zeros; anything
/// that is not a finite number as 0.
[[nodiscard]] std::string mm(double mils);

/// Appends `text` as the inside of a quoted KiCad string: `\` and `"` escaped with `\`, line
/// feed, carriage return and tab as `\n`, `\r`, `\t`, other control characters as U+FFFD.
void append_escaped(std::string& out, std::string_view text);

/// The nearest of 0, 90, 180 and 270 to `degrees`; 0 for what is not a finite number.
[[nodiscard]] int quarter_turn(double degrees) noexcept;

/// The counter-clockwise sweep from `start` to `end` degrees in [0, 360); 0 is a full turn.
[[nodiscard]] double arc_sweep(double start, double end) noexcept;

/// The point at parameter angle `degrees` on the ellipse.
[[nodiscard]] Point on_ellipse(Point centre, double rx, double ry, double degrees) noexcept;

/// The outline of an ellipse from `start` degrees counter-clockwise by `sweep`, both ends
/// included, with points close enough that no point of the curve is more than
/// `outline_tolerance_mils` from it.
[[nodiscard]] std::vector<Point> ellipse_outline(Point centre, double rx, double ry, double start,
                                                 double sweep);

/// The closed outline of a round rectangle (radii at most half its sides).
[[nodiscard]] std::vector<Point> round_rectangle_outline(const RoundRectangle& item);

/// The shape at one end of a polyline, as the drawing draws it: `tip` is the end point and
/// `inward` the points from the tip into the line. None for no shape or a line of one point.
struct LineEndShape {
  std::vector<Point> points{};  // closed when filled
  bool circle = false;          // a circle of `radius` around the tip instead
  double radius = 0;
  bool filled = false;
};
[[nodiscard]] std::optional<LineEndShape> line_end_shape(LineShape shape, int size_code, Point tip,
                                                         std::span<const Point> inward);

/// A text size in mils: the em height of the drawing's font at KiCad's letter height.
[[nodiscard]] double text_size_mils(double em) noexcept;

/// The size of a pin's name and number in mils, from the em height of the system font: the
/// height of its capitals (see pin_text_size_ratio).
[[nodiscard]] double pin_text_size_mils(double em) noexcept;

/// A pin's name as KiCad writes it: overlined runs as `~{...}`, an empty name as `~`.
[[nodiscard]] std::string pin_name(const Pin& pin);

/// A full name as a KiCad symbol name: control characters, `:`, `/`, `\`, `<`, `>` and `"` as
/// `_`; an empty name as `_`.
[[nodiscard]] std::string kicad_symbol_name(std::string_view full_name);

}  // namespace altium_schlib::detail::kicad
