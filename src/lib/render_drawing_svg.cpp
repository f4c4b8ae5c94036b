// Draws a Drawing as SVG: the symbol as its author drew it, one user unit per mil, y flipped.
// Shapes are drawn first in stream order, then the pins, then every text, so that a filled
// body recorded after its pins never hides their names.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "altium_schlib/drawing.hpp"
#include "svg_writer.hpp"
#include "utf8.hpp"

namespace altium_schlib {
namespace {

using detail::EscapedAttribute;
using detail::HexColour;
using detail::write_element;

// The frame, in mils.
constexpr double frame_padding = 200;
constexpr double empty_half_size = 500;  // the box drawn around a drawing with nothing drawn
constexpr double mils_per_pixel = 10;

// Pins, in mils along the pin (a) and across it (b).
constexpr double pin_stroke_width = 10;
constexpr double name_gap = 50;            // from the body end into the body
constexpr double designator_along = 80;    // from the body end towards the electrical end
constexpr double designator_across = 10;   // off the pin line, on the side of its letters
constexpr double dot_radius = 30;
constexpr double clock_depth = 60;
constexpr double clock_half_width = 30;
constexpr double active_low_height = 40;
constexpr double active_low_length = 60;

// Polyline end shapes: the size of code n is line_shape_unit * (n + 1), codes 0 to 3.
constexpr double line_shape_unit = 40;
constexpr int largest_line_shape_code = 3;

constexpr double min_dash_unit = 10;     // the width that dashes of a hairline are made for
constexpr double text_line_spacing = 1;  // a text frame's lines, in font sizes

constexpr std::string_view font_weight_bold = " font-weight=\"bold\"";
constexpr std::string_view font_style_italic = " font-style=\"italic\"";

/// A value from the caller's drawing as a number that can be written: infinities and NaN count
/// as 0, so that one bad value cannot spoil the frame or an element.
double finite(double value) { return std::isfinite(value) ? value : 0; }

HexColour hex(Colour colour) { return {colour.red, colour.green, colour.blue}; }

/// A point in SVG coordinates.
struct SvgPoint {
  double x;
  double y;
};

SvgPoint to_svg(Point point) { return {finite(point.x), -finite(point.y)}; }

/// An angle in degrees reduced to [0, 360).
double reduced_degrees(double degrees) {
  double reduced = std::fmod(finite(degrees), 360.0);
  if (reduced < 0) reduced += 360;
  return reduced >= 360 ? 0 : reduced;
}

/// The point at `degrees` on the ellipse, in SVG coordinates.
SvgPoint on_ellipse(Point centre, double rx, double ry, double degrees) {
  const double radians = degrees * std::numbers::pi / 180;
  return to_svg(
      {finite(centre.x) + rx * std::cos(radians), finite(centre.y) + ry * std::sin(radians)});
}

/// The box around everything drawn, in model coordinates.
class Bounds {
 public:
  void add(double x, double y) {
    x = finite(x);
    y = finite(y);
    min_x_ = std::min(min_x_, x);
    max_x_ = std::max(max_x_, x);
    min_y_ = std::min(min_y_, y);
    max_y_ = std::max(max_y_, y);
  }
  void add(Point point) { add(point.x, point.y); }
  void add(std::span<const Point> points) {
    for (const Point& point : points) add(point);
  }
  /// The full ellipse around `centre`.
  void add_ellipse(Point centre, double rx, double ry) {
    rx = std::abs(finite(rx));
    ry = std::abs(finite(ry));
    add(finite(centre.x) - rx, finite(centre.y) - ry);
    add(finite(centre.x) + rx, finite(centre.y) + ry);
  }

  /// The part of the ellipse that an arc from `start` sweeping to `end` (degrees, counter-
  /// clockwise) covers: its ends, the extreme points it passes and, for a pie, the centre.
  void add_arc(Point centre, double rx, double ry, double start, double end, bool pie) {
    rx = std::abs(finite(rx));
    ry = std::abs(finite(ry));
    const double from = reduced_degrees(start);
    const double sweep = reduced_degrees(finite(end) - finite(start));
    if (sweep == 0) {
      add_ellipse(centre, rx, ry);
      return;
    }
    const auto add_svg = [&](SvgPoint point) { add(point.x, -point.y); };
    add_svg(on_ellipse(centre, rx, ry, from));
    add_svg(on_ellipse(centre, rx, ry, from + sweep));
    for (const double extreme : {0.0, 90.0, 180.0, 270.0, 360.0, 450.0, 540.0, 630.0}) {
      if (extreme > from && extreme < from + sweep) add_svg(on_ellipse(centre, rx, ry, extreme));
    }
    if (pie) add(centre);
  }

  /// Appends the root element: the padded box as viewBox, 1 px per 10 mil.
  void append_root(std::string& out) const {
    double min_x = min_x_;
    double max_x = max_x_;
    double min_y = min_y_;
    double max_y = max_y_;
    if (min_x > max_x) {
      min_x = min_y = -empty_half_size;
      max_x = max_y = empty_half_size;
    }
    const double width = max_x - min_x + 2 * frame_padding;
    const double height = max_y - min_y + 2 * frame_padding;
    write_element<
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"{:g} {:g} {:g} {:g}\" "
        "width=\"{:g}\" height=\"{:g}\">\n">(
        out, min_x - frame_padding, -(max_y + frame_padding), width, height,
        std::ceil(width / mils_per_pixel), std::ceil(height / mils_per_pixel));
  }

 private:
  double min_x_ = std::numeric_limits<double>::infinity();
  double max_x_ = -std::numeric_limits<double>::infinity();
  double min_y_ = std::numeric_limits<double>::infinity();
  double max_y_ = -std::numeric_limits<double>::infinity();
};

/// Appends " x,y x,y ..." without the leading space: the points in SVG coordinates.
void append_points(std::string& out, std::span<const Point> points) {
  bool first = true;
  for (const Point& point : points) {
    const SvgPoint svg = to_svg(point);
    if (!first) out += ' ';
    first = false;
    write_element<"{:g},{:g}">(out, svg.x, svg.y);
  }
}

/// Appends the fill and stroke attributes and closes nothing: a hairline (width 0, or no
/// usable width) is one device pixel wide at any size.
void append_paint(std::string& out, const Stroke& stroke, const std::optional<Colour>& fill) {
  if (fill) {
    write_element<" fill=\"{}\"">(out, hex(*fill));
  } else {
    out += " fill=\"none\"";
  }
  if (stroke.width > 0 && std::isfinite(stroke.width)) {
    write_element<" stroke=\"{}\" stroke-width=\"{:g}\"">(out, hex(stroke.colour), stroke.width);
  } else {
    write_element<" stroke=\"{}\" stroke-width=\"1\" vector-effect=\"non-scaling-stroke\"">(
        out, hex(stroke.colour));
  }
  out += " stroke-linecap=\"round\" stroke-linejoin=\"round\"";
}

void append_dashes(std::string& out, const Stroke& stroke, LineStyle style) {
  const double unit =
      stroke.width > min_dash_unit && std::isfinite(stroke.width) ? stroke.width : min_dash_unit;
  switch (style) {
    case LineStyle::solid: return;
    case LineStyle::dashed:
      write_element<" stroke-dasharray=\"{:g},{:g}\"">(out, 4 * unit, 2 * unit);
      return;
    case LineStyle::dotted:
      write_element<" stroke-dasharray=\"{:g},{:g}\"">(out, unit, 2 * unit);
      return;
    case LineStyle::dash_dotted:
      write_element<" stroke-dasharray=\"{:g},{:g},{:g},{1:g}\"">(out, 4 * unit, 2 * unit, unit);
      return;
  }
}

/// An arc, elliptical arc or pie: counter-clockwise in the model from `start` by the sweep
/// (end - start) mod 360, a sweep of 0 being the full ellipse. The y flip makes the SVG sweep
/// flag 0. A pie is closed through the centre.
void append_arc(std::string& out, Point centre, double rx, double ry, double start, double end,
                bool pie, const Stroke& stroke, const std::optional<Colour>& fill) {
  rx = std::abs(finite(rx));
  ry = std::abs(finite(ry));
  const double from = reduced_degrees(start);
  const double sweep = reduced_degrees(finite(end) - finite(start));
  const SvgPoint c = to_svg(centre);
  if (sweep == 0) {
    if (rx == ry) {
      write_element<"<circle cx=\"{:g}\" cy=\"{:g}\" r=\"{:g}\"">(out, c.x, c.y, rx);
    } else {
      write_element<"<ellipse cx=\"{:g}\" cy=\"{:g}\" rx=\"{:g}\" ry=\"{:g}\"">(out, c.x, c.y, rx,
                                                                              ry);
    }
  } else {
    const SvgPoint p0 = on_ellipse(centre, rx, ry, from);
    const SvgPoint p1 = on_ellipse(centre, rx, ry, from + sweep);
    const std::string_view large = sweep > 180 ? "1" : "0";
    if (pie) {
      write_element<"<path d=\"M{:g},{:g} L{:g},{:g} A{:g},{:g} 0 {},0 {:g},{:g} Z\"">(
          out, c.x, c.y, p0.x, p0.y, rx, ry, large, p1.x, p1.y);
    } else {
      write_element<"<path d=\"M{:g},{:g} A{:g},{:g} 0 {},0 {:g},{:g}\"">(out, p0.x, p0.y, rx, ry,
                                                                          large, p1.x, p1.y);
    }
  }
  append_paint(out, stroke, fill);
  out += "/>\n";
}

/// The unit vector from `from` to `to`, or nothing when they coincide.
std::optional<Point> direction(Point from, Point to) {
  const double dx = finite(to.x) - finite(from.x);
  const double dy = finite(to.y) - finite(from.y);
  const double length = std::hypot(dx, dy);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  return Point{dx / length, dy / length};
}

/// The shape at one end of a polyline: `tip` is the end point, `inward` the neighbouring points
/// from the tip into the line, of which the first that differs from the tip gives the direction.
template <typename Points>
void append_line_shape(std::string& out, LineShape shape, int size_code, Point tip,
                       const Points& inward, const Stroke& stroke) {
  if (shape == LineShape::none) return;
  std::optional<Point> d;
  for (const Point& point : inward) {
    d = direction(point, tip);
    if (d) break;
  }
  if (!d) return;
  const double s = line_shape_unit * (std::clamp(size_code, 0, largest_line_shape_code) + 1);
  const Point n{-d->y, d->x};
  const auto at = [&](double along, double across) {
    return Point{finite(tip.x) + along * d->x + across * n.x,
                 finite(tip.y) + along * d->y + across * n.y};
  };
  const std::optional<Colour> solid = stroke.colour;
  std::vector<Point> points;
  switch (shape) {
    case LineShape::none: return;
    case LineShape::arrow:
    case LineShape::solid_arrow:
      points = {at(-s, s / 2), at(0, 0), at(-s, -s / 2)};
      break;
    case LineShape::tail:
    case LineShape::solid_tail:
      points = {at(0, s / 2), at(-s, 0), at(0, -s / 2)};
      break;
    case LineShape::square:
      points = {at(s / 2, s / 2), at(-s / 2, s / 2), at(-s / 2, -s / 2), at(s / 2, -s / 2)};
      break;
    case LineShape::circle: {
      const SvgPoint c = to_svg(tip);
      write_element<"<circle cx=\"{:g}\" cy=\"{:g}\" r=\"{:g}\"">(out, c.x, c.y, s / 2);
      append_paint(out, stroke, solid);
      out += "/>\n";
      return;
    }
  }
  const bool open = shape == LineShape::arrow || shape == LineShape::tail;
  out += open ? "<polyline points=\"" : "<polygon points=\"";
  append_points(out, points);
  out += '"';
  append_paint(out, stroke, open ? std::nullopt : solid);
  out += "/>\n";
}

void append_bezier_path(std::string& out, const std::vector<Point>& points) {
  out += "<path d=\"M";
  append_points(out, std::span(points).first(1));
  std::size_t next = 1;
  for (; points.size() - next >= 3; next += 3) {
    out += " C";
    append_points(out, std::span(points).subspan(next, 3));
  }
  // A trailing incomplete segment is drawn as straight lines.
  if (next < points.size()) {
    out += " L";
    append_points(out, std::span(points).subspan(next));
  }
  out += '"';
}

/// Appends one shape (and a text frame's box) and widens `bounds` by it; pins and texts are
/// left for later.
struct ShapeWriter {
  std::string& out;
  Bounds& bounds;

  void operator()(const Rectangle& item) const {
    rect(item.corner1, item.corner2, 0, 0, item.stroke, item.fill);
  }
  void operator()(const RoundRectangle& item) const {
    rect(item.corner1, item.corner2, item.rx, item.ry, item.stroke, item.fill);
  }
  void operator()(const Line& item) const {
    bounds.add(item.start);
    bounds.add(item.end);
    const SvgPoint a = to_svg(item.start);
    const SvgPoint b = to_svg(item.end);
    write_element<"<line x1=\"{:g}\" y1=\"{:g}\" x2=\"{:g}\" y2=\"{:g}\"">(out, a.x, a.y, b.x, b.y);
    append_paint(out, item.stroke, std::nullopt);
    append_dashes(out, item.stroke, item.style);
    out += "/>\n";
  }
  void operator()(const Polyline& item) const {
    if (item.points.empty()) return;
    bounds.add(item.points);
    out += "<polyline points=\"";
    append_points(out, item.points);
    out += '"';
    append_paint(out, item.stroke, std::nullopt);
    append_dashes(out, item.stroke, item.style);
    out += "/>\n";
    append_line_shape(out, item.start_shape, item.shape_size, item.points.front(),
                      std::span(item.points).subspan(1), item.stroke);
    append_line_shape(out, item.end_shape, item.shape_size, item.points.back(),
                      std::span(item.points).first(item.points.size() - 1) | std::views::reverse,
                      item.stroke);
  }
  void operator()(const Polygon& item) const {
    if (item.points.empty()) return;
    bounds.add(item.points);
    out += "<polygon points=\"";
    append_points(out, item.points);
    out += '"';
    append_paint(out, item.stroke, item.fill);
    out += "/>\n";
  }
  void operator()(const Bezier& item) const {
    if (item.points.empty()) return;
    bounds.add(item.points);
    append_bezier_path(out, item.points);
    append_paint(out, item.stroke, std::nullopt);
    out += "/>\n";
  }
  void operator()(const Ellipse& item) const {
    bounds.add_ellipse(item.centre, item.rx, item.ry);
    const SvgPoint c = to_svg(item.centre);
    write_element<"<ellipse cx=\"{:g}\" cy=\"{:g}\" rx=\"{:g}\" ry=\"{:g}\"">(
        out, c.x, c.y, std::abs(finite(item.rx)), std::abs(finite(item.ry)));
    append_paint(out, item.stroke, item.fill);
    out += "/>\n";
  }
  void operator()(const Arc& item) const {
    bounds.add_arc(item.centre, item.radius, item.radius, item.start_angle, item.end_angle, false);
    append_arc(out, item.centre, item.radius, item.radius, item.start_angle, item.end_angle, false,
               item.stroke, std::nullopt);
  }
  void operator()(const EllipticalArc& item) const {
    bounds.add_arc(item.centre, item.rx, item.ry, item.start_angle, item.end_angle, false);
    append_arc(out, item.centre, item.rx, item.ry, item.start_angle, item.end_angle, false,
               item.stroke, std::nullopt);
  }
  void operator()(const Pie& item) const {
    bounds.add_arc(item.centre, item.radius, item.radius, item.start_angle, item.end_angle, true);
    append_arc(out, item.centre, item.radius, item.radius, item.start_angle, item.end_angle, true,
               item.stroke, item.fill);
  }
  // Their artwork is not in the drawing.
  void operator()(const Image& /*item*/) const {}
  void operator()(const IeeeSymbol& /*item*/) const {}
  void operator()(const Text& item) const {
    if (item.hidden || !item.frame) return;
    const TextFrame& frame = *item.frame;
    bounds.add(frame.corner1);
    bounds.add(frame.corner2);
    if (!frame.fill && !frame.border) return;
    rect(frame.corner1, frame.corner2, 0, 0,
         Stroke{frame.border.value_or(Colour{}), frame.stroke_width}, frame.fill,
         frame.border.has_value());
  }
  void operator()(const Pin& /*item*/) const {}

  void rect(Point corner1, Point corner2, double rx, double ry, const Stroke& stroke,
            const std::optional<Colour>& fill, bool stroked = true) const {
    bounds.add(corner1);
    bounds.add(corner2);
    const SvgPoint a = to_svg(corner1);
    const SvgPoint b = to_svg(corner2);
    write_element<"<rect x=\"{:g}\" y=\"{:g}\" width=\"{:g}\" height=\"{:g}\"">(
        out, std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
    rx = std::abs(finite(rx));
    ry = std::abs(finite(ry));
    if (rx > 0 || ry > 0) write_element<" rx=\"{:g}\" ry=\"{:g}\"">(out, rx, ry);
    if (stroked) {
      append_paint(out, stroke, fill);
    } else {
      write_element<" fill=\"{}\"">(out, hex(fill.value_or(Colour{})));
    }
    out += "/>\n";
  }
};

/// Text as valid UTF-8: itself when it is, else decoded with U+FFFD for each ill-formed part
/// into `buffer`.
std::string_view valid_utf8(std::string_view text, std::string& buffer) {
  return detail::decode_utf8_lossy(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), buffer);
}

enum class Align : std::uint8_t { start, middle, end };  // along the reading direction
enum class Baseline : std::uint8_t { bottom, middle, top };  // across it

constexpr std::string_view text_anchors[] = {"start", "middle", "end"};
// The anchor on the baseline, in the middle of the letters, or at their top. A shift of the
// text (dy, in font sizes) rather than dominant-baseline, which not every renderer applies.
constexpr std::string_view baseline_shifts[] = {"", "0.35em", "0.8em"};

/// How a text is placed: its anchor in SVG coordinates, the anchor's point of the text's box,
/// and its rotation in degrees counter-clockwise.
struct Placement {
  SvgPoint anchor;
  Align align;
  Baseline baseline;
  int rotation;
};

// The box a text is estimated to fill, in font sizes: letters of this average width, and from
// below the baseline to the top of the tallest letters.
constexpr double average_advance = 0.6;
constexpr double descent = 0.2;

/// Widens `bounds` by the box that `text` is estimated to fill as placed, so that the frame holds
/// a long text whole and not only its anchor.
void add_text_box(Bounds& bounds, const Placement& placement, double size, std::string_view text) {
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  size = std::abs(finite(size));
  const double width = average_advance * size * static_cast<double>(characters);
  const double left = placement.align == Align::start    ? 0
                      : placement.align == Align::middle ? -width / 2
                                                         : -width;
  const double bottom = placement.baseline == Baseline::bottom   ? -descent * size
                        : placement.baseline == Baseline::middle ? -size / 2
                                                                 : -size;
  // Texts turn by quarter turns only: exact cosines keep the frame's size exact.
  const int turn = ((placement.rotation / 90) % 4 + 4) % 4;
  constexpr double cosines[] = {1, 0, -1, 0};
  const double c = cosines[turn];
  const double s = cosines[(turn + 3) % 4];
  const Point anchor{placement.anchor.x, -placement.anchor.y};
  for (const double x : {left, left + width}) {
    for (const double y : {bottom, bottom + size}) {
      bounds.add(anchor.x + x * c - y * s, anchor.y + x * s + y * c);
    }
  }
}

/// Appends a text's start tag.
void append_text_start(std::string& out, const Placement& placement, const Font& font,
                       Colour colour) {
  std::string family_buffer;
  write_element<"<text x=\"{:g}\" y=\"{:g}\" font-family=\"{}\" font-size=\"{:g}\"">(
      out, placement.anchor.x, placement.anchor.y,
      EscapedAttribute{valid_utf8(font.family, family_buffer)}, std::abs(finite(font.size)));
  if (font.bold) out += font_weight_bold;
  if (font.italic) out += font_style_italic;
  write_element<" fill=\"{}\" text-anchor=\"{}\"">(
      out, hex(colour), text_anchors[static_cast<std::size_t>(placement.align)]);
  if (placement.baseline != Baseline::bottom) {
    write_element<" dy=\"{}\"">(out, baseline_shifts[static_cast<std::size_t>(placement.baseline)]);
  }
  if (placement.rotation != 0) {
    write_element<" transform=\"rotate({:g} {:g} {:g})\"">(
        out, -static_cast<double>(placement.rotation), placement.anchor.x, placement.anchor.y);
  }
  out += '>';
}

/// Appends a whole text element whose content is `text` (any bytes; escaped here), and widens
/// `bounds` by its box.
void append_text(std::string& out, Bounds& bounds, const Placement& placement, const Font& font,
                 Colour colour, std::string_view text) {
  std::string buffer;
  const std::string_view valid = valid_utf8(text, buffer);
  add_text_box(bounds, placement, font.size, valid);
  append_text_start(out, placement, font, colour);
  detail::append_escaped(out, valid);
  out += "</text>\n";
}

/// 0, 90, 180 or 270 for any orientation in degrees: the nearest quarter turn.
int quarter_turn(double degrees) {
  const double reduced = reduced_degrees(degrees);
  return static_cast<int>(std::fmod(std::floor((reduced + 45) / 90), 4)) * 90;
}

Placement text_placement(Point anchor, Justification justification, int orientation) {
  const auto index = static_cast<unsigned>(justification);
  const unsigned column = index < 9 ? index % 3 : 0;
  const unsigned row = index < 9 ? index / 3 : 0;
  return {to_svg(anchor), static_cast<Align>(column), static_cast<Baseline>(row),
          quarter_turn(orientation)};
}

/// Appends a label, designator, parameter or text frame, and widens `bounds` by its box.
void append_text_item(std::string& out, Bounds& bounds, const Text& text) {
  if (text.hidden || text.text.empty()) return;
  if (!text.frame) {
    bounds.add(text.anchor);
    append_text(out, bounds, text_placement(text.anchor, text.justification, text.orientation),
                text.font, text.colour, text.text);
    return;
  }
  // A text frame: one element per line ("~1" separates them), the first hanging from the top.
  Justification justification = text.justification;
  switch (justification) {
    case Justification::top_left:
    case Justification::top_center:
    case Justification::top_right: break;
    default: justification = Justification::top_left;
  }
  const double line_height = std::abs(finite(text.font.size)) * text_line_spacing;
  std::string_view rest = text.text;
  for (std::size_t line = 0;; ++line) {
    const std::size_t separator = rest.find("~1");
    const std::string_view content = rest.substr(0, separator);
    if (!content.empty()) {
      const Point anchor{text.anchor.x,
                         finite(text.anchor.y) - static_cast<double>(line) * line_height};
      bounds.add(anchor);
      append_text(out, bounds, text_placement(anchor, justification, 0), text.font, text.colour,
                  content);
    }
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 2);
  }
}

/// Appends a pin name's characters with each overlined run in a tspan. Runs that are out of
/// order or out of range simply mark fewer characters.
void append_overlined(std::string& out, std::string_view name,
                      const std::vector<CharacterRange>& overline) {
  std::size_t range = 0;
  std::size_t character = 0;
  bool in_overline = false;
  std::size_t run_begin = 0;
  const auto flush = [&](std::size_t end) {
    if (end > run_begin) {
      if (in_overline) out += "<tspan text-decoration=\"overline\">";
      detail::append_escaped(out, name.substr(run_begin, end - run_begin));
      if (in_overline) out += "</tspan>";
    }
    run_begin = end;
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0U) == 0x80U) continue;  // inside a character
    while (range < overline.size() && overline[range].end <= character) ++range;
    const bool overlined = range < overline.size() && overline[range].begin <= character;
    if (overlined != in_overline) {
      flush(i);
      in_overline = overlined;
    }
    ++character;
  }
  flush(name.size());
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
  /// Whether a text reading along the pin reads from the body end towards the electrical end.
  [[nodiscard]] bool forward() const { return turn == 0 || turn == 90; }
  /// Vertical pins' texts are turned to read bottom to top.
  [[nodiscard]] int text_rotation() const { return turn == 90 || turn == 270 ? 90 : 0; }
};

/// Appends a visible pin's line and decorations, and widens `bounds` by both ends.
void append_pin(std::string& out, Bounds& bounds, const Pin& pin) {
  if (pin.hidden) return;
  bounds.add(pin.body_end);
  bounds.add(pin.electrical_end);
  const PinFrame frame(pin);
  const auto local = [&](double a, double b) { return frame.at(a, b); };
  const HexColour colour = hex(pin.colour);
  const SvgPoint b = to_svg(frame.body);
  const SvgPoint e = to_svg(pin.electrical_end);
  write_element<
      "<line x1=\"{:g}\" y1=\"{:g}\" x2=\"{:g}\" y2=\"{:g}\" stroke=\"{}\" stroke-width=\"{:g}\" "
      "stroke-linecap=\"round\"/>\n">(out, b.x, b.y, e.x, e.y, colour, pin_stroke_width);

  const auto polyline = [&](std::initializer_list<Point> points) {
    out += "<polyline points=\"";
    append_points(out, std::span(points.begin(), points.size()));
    write_element<
        "\" fill=\"none\" stroke=\"{}\" stroke-width=\"{:g}\" stroke-linecap=\"round\" "
        "stroke-linejoin=\"round\"/>\n">(out, colour, pin_stroke_width);
  };
  if (pin.outer_edge == PinSymbol::dot) {
    const SvgPoint c = to_svg(local(dot_radius, 0));
    write_element<
        "<circle cx=\"{:g}\" cy=\"{:g}\" r=\"{:g}\" fill=\"none\" stroke=\"{}\" "
        "stroke-width=\"{:g}\"/>\n">(out, c.x, c.y, dot_radius, colour, pin_stroke_width);
  }
  if (pin.inner_edge == PinSymbol::clock) {
    polyline({local(0, clock_half_width), local(-clock_depth, 0), local(0, -clock_half_width)});
  }
  if (pin.outer_edge == PinSymbol::active_low_input) {
    polyline({local(0, 0), local(0, active_low_height), local(active_low_length, 0)});
  }
  if (pin.outer_edge == PinSymbol::active_low_output) {
    polyline({local(0, active_low_height), local(active_low_length, 0)});
  }
}

/// Appends a visible pin's name and designator in the system font.
void append_pin_texts(std::string& out, Bounds& bounds, const Pin& pin, const Font& font) {
  if (pin.hidden) return;
  const PinFrame frame(pin);
  const bool forward = frame.forward();
  const int rotation = frame.text_rotation();
  if (pin.show_name && !pin.display_name.empty()) {
    const Placement placement{to_svg(frame.at(-name_gap, 0)), forward ? Align::end : Align::start,
                              Baseline::middle, rotation};
    std::string buffer;
    const std::string_view name = valid_utf8(pin.display_name, buffer);
    add_text_box(bounds, placement, font.size, name);
    append_text_start(out, placement, font, pin.colour);
    append_overlined(out, name, pin.overline);
    out += "</text>\n";
  }
  if (pin.show_designator && !pin.designator.empty()) {
    const Placement placement{to_svg(frame.at(designator_along, designator_across)),
                              forward ? Align::start : Align::end, Baseline::bottom, rotation};
    append_text(out, bounds, placement, font, pin.colour, pin.designator);
  }
}

}  // namespace

std::string render_drawing_svg(const Drawing& drawing) {
  std::string body;
  body.reserve(256 * drawing.items.size() + 256);
  Bounds bounds;
  const ShapeWriter shapes{body, bounds};
  for (const DrawingItem& item : drawing.items) std::visit(shapes, item);
  for (const DrawingItem& item : drawing.items) {
    if (const auto* pin = std::get_if<Pin>(&item)) append_pin(body, bounds, *pin);
  }
  for (const DrawingItem& item : drawing.items) {
    if (const auto* pin = std::get_if<Pin>(&item)) {
      append_pin_texts(body, bounds, *pin, drawing.system_font);
    } else if (const auto* text = std::get_if<Text>(&item)) {
      append_text_item(body, bounds, *text);
    }
  }
  std::string out;
  out.reserve(body.size() + 200);
  bounds.append_root(out);
  out += body;
  out += "</svg>\n";
  return out;
}

}  // namespace altium_schlib
