/*
 * Turns schematic geometry in mils into what a KiCad symbol needs: millimetre text, quarter-turn
 * rotations, arc sweeps, sampled outlines of ellipse arcs and rounded rectangles, line end shapes,
 * text sizes, and escaped or sanitised names. Most functions pass inputs through finite first, so
 * an infinity or NaN acts as 0 and results stay finite. round_rectangle_outline builds its corners
 * from ellipse_outline, which samples points through on_ellipse; the other functions stand alone.
 */
#include "lib/kicad/kicad_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "common/decimal_text.hpp"

namespace altium_schlib::detail::kicad {
namespace {

// The most points an outline takes: a curve larger than a metre still keeps to the tolerance.
constexpr double most_outline_steps = 4096;
// Polyline end shapes: the size of code n is line_shape_unit * (n + 1), codes 0 to 3.
constexpr double line_shape_unit = 40;
constexpr int largest_line_shape_code = 3;

// Maps an infinity or NaN to 0, so one bad coordinate cannot spread through later arithmetic.
double finite(double value) { return std::isfinite(value) ? value : 0; }

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

}  // namespace

// A non-finite length becomes 0 before conversion; 4 is the digit count passed to decimal_text.
std::string mm(double mils) { return common::decimal_text(finite(mils) * mm_per_mil, 4); }

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes and DEL are replaced with a fixed three-byte sequence; bytes of 0x80
        // and above pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
}

int quarter_turn(double degrees) noexcept {
  if (!std::isfinite(degrees)) return 0;
  // Rounds to the nearest quarter, halves away from zero, then wraps: 135 gives 1.5, which rounds
  // to 2 and yields 180; -90 gives -1, which becomes 3 and yields 270.
  const double turns = std::fmod(std::round(degrees / 90), 4);
  return static_cast<int>(turns < 0 ? turns + 4 : turns) * 90;
}

double arc_sweep(double start, double end) noexcept {
  // Wraps the difference into [0, 360): start 350 and end 10 give -340, then 20.
  double sweep = std::fmod(finite(end) - finite(start), 360);
  if (sweep < 0) sweep += 360;
  // Equal angles, and any difference within 1e-9 of a full turn, give a sweep of 0.
  if (sweep < 1e-9 || sweep > 360 - 1e-9) return 0;
  return sweep;
}

Point on_ellipse(Point centre, double rx, double ry, double degrees) noexcept {
  const double t = radians(finite(degrees));
  return {finite(centre.x) + finite(rx) * std::cos(t), finite(centre.y) + finite(ry) * std::sin(t)};
}

std::vector<Point> ellipse_outline(Point centre, double rx, double ry, double start, double sweep) {
  // A chord of parameter step h strays at most h^2/8 times the larger radius from the curve.
  const double radius = std::max(std::abs(finite(rx)), std::abs(finite(ry)));
  const double span = radians(std::clamp(finite(sweep), 0.0, 360.0));
  // Picks the largest parameter step whose chord error, h^2/8 times the radius, stays within the
  // tolerance; with a zero radius the whole span is one step.
  const double step = radius > 0 ? std::sqrt(8 * outline_tolerance_mils / radius) : span;
  // The 1e-12 floor avoids dividing by zero when both span and step are 0, and steps stay between
  // 1 and 4096, so a sweep of 0 still yields two identical points.
  const double steps = std::clamp(std::ceil(span / std::max(step, 1e-12)), 1.0, most_outline_steps);
  std::vector<Point> points;
  const auto count = static_cast<std::size_t>(steps);
  points.reserve(count + 1);
  // Uses steps + 1 points, so both the start and the end of the arc are included.
  for (std::size_t i = 0; i <= count; ++i) {
    points.push_back(on_ellipse(centre, rx, ry, finite(start) + finite(sweep) * static_cast<double>(i) / steps));
  }
  return points;
}

std::vector<Point> round_rectangle_outline(const RoundRectangle& item) {
  const double x1 = std::min(finite(item.corner1.x), finite(item.corner2.x));
  const double x2 = std::max(finite(item.corner1.x), finite(item.corner2.x));
  const double y1 = std::min(finite(item.corner1.y), finite(item.corner2.y));
  const double y2 = std::max(finite(item.corner1.y), finite(item.corner2.y));
  const double rx = std::clamp(finite(item.rx), 0.0, (x2 - x1) / 2);
  const double ry = std::clamp(finite(item.ry), 0.0, (y2 - y1) / 2);
  // Zero radii give a closed five-point rectangle, starting at the top-right corner (x2, y2).
  if (rx == 0 || ry == 0) return {{x2, y2}, {x1, y2}, {x1, y1}, {x2, y1}, {x2, y2}};
  std::vector<Point> points;
  const Point centres[] = {{x2 - rx, y2 - ry}, {x1 + rx, y2 - ry}, {x1 + rx, y1 + ry}, {x2 - rx, y1 + ry}};
  for (int corner = 0; corner < 4; ++corner) {
    // Corner k takes the quarter from 90k to 90k + 90 degrees around its own centre, so the ends
    // of adjacent quarters are joined by the straight edges.
    const auto quarter = ellipse_outline(centres[corner], rx, ry, 90.0 * corner, 90);
    points.insert(points.end(), quarter.begin(), quarter.end());
  }
  points.push_back(points.front());
  return points;
}

std::optional<LineEndShape> line_end_shape(LineShape shape, int size_code, Point tip,
                                           std::span<const Point> inward) {
  if (shape == LineShape::none) return std::nullopt;
  std::optional<Point> d;
  // The direction is taken from the first inward point that differs from the tip and points toward
  // the tip; if every point coincides with it, or the span is empty, no shape is returned.
  for (const Point& point : inward) {
    const double dx = finite(tip.x) - finite(point.x);
    const double dy = finite(tip.y) - finite(point.y);
    const double length = std::hypot(dx, dy);
    if (length > 0 && std::isfinite(length)) {
      d = Point{dx / length, dy / length};
      break;
    }
  }
  if (!d) return std::nullopt;
  // The size code is clamped to 0 to 3, so s is 40, 80, 120 or 160.
  const double s = line_shape_unit * (std::clamp(size_code, 0, largest_line_shape_code) + 1);
  const Point n{-d->y, d->x};
  const auto at = [&](double along, double across) {
    return Point{finite(tip.x) + along * d->x + across * n.x, finite(tip.y) + along * d->y + across * n.y};
  };
  LineEndShape out;
  switch (shape) {
    case LineShape::none: return std::nullopt;
    case LineShape::arrow:
    case LineShape::solid_arrow:
      // The arrow's two barbs sit s behind the tip and s/2 to each side of the line.
      out.points = {at(-s, s / 2), at(0, 0), at(-s, -s / 2)};
      break;
    case LineShape::tail:
    case LineShape::solid_tail:
      out.points = {at(0, s / 2), at(-s, 0), at(0, -s / 2)};
      break;
    case LineShape::square:
      out.points = {at(s / 2, s / 2), at(-s / 2, s / 2), at(-s / 2, -s / 2), at(s / 2, -s / 2)};
      break;
    case LineShape::circle:
      out.circle = true;
      out.radius = s / 2;
      break;
  }
  // Only arrow and tail stay open; a filled polygon is closed by repeating its first point.
  out.filled = shape != LineShape::arrow && shape != LineShape::tail;
  if (out.filled && !out.circle) out.points.push_back(out.points.front());
  return out;
}

double text_size_mils(double em) noexcept {
  // A zero, negative or non-finite size falls back to default_text_mils.
  return std::isfinite(em) && em > 0 ? em * text_size_ratio : default_text_mils;
}

double pin_text_size_mils(double em) noexcept {
  return std::isfinite(em) && em > 0 ? em * pin_text_size_ratio : default_text_mils;
}

std::string pin_name(const Pin& pin) {
  if (pin.display_name.empty()) return "~";
  std::string out;
  std::size_t character = 0;
  auto range = pin.overline.begin();
  bool over = false;
  for (std::size_t i = 0; i < pin.display_name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(pin.display_name[i]);
    if ((byte & 0xC0) != 0x80) {  // the first byte of a character
      while (range != pin.overline.end() && range->end <= character) ++range;
      const bool now = range != pin.overline.end() && range->begin <= character;
      if (now != over) out += now ? "~{" : "}";
      over = now;
      ++character;
    }
    out += pin.display_name[i];
  }
  // Closes a run that is still open at the end of the name.
  if (over) out += '}';
  return out;
}

std::string kicad_symbol_name(std::string_view full_name) {
  if (full_name.empty()) return "_";
  std::string out(full_name);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    // Works byte by byte, so UTF-8 bytes pass through unchanged: "A:B/C" becomes "A_B_C".
    if (byte < 0x20 || byte == 0x7F || c == ':' || c == '/' || c == '\\' || c == '<' || c == '>' ||
        c == '"') {
      c = '_';
    }
  }
  return out;
}

}  // namespace altium_schlib::detail::kicad
