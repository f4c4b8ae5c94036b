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

#include "altium_schlib/canvas.hpp"
#include "altium_schlib/drawing.hpp"
#include "lib/render/glyph_placement.hpp"
#include "lib/render/glyphs.hpp"
#include "lib/render/svg_canvas.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib {
namespace {

using detail::glyph_strokes;
using detail::GlyphStroke;
using detail::GlyphStrokeKind;
using detail::known_glyph;
using detail::layout::finite;
using detail::layout::IeeePlacement;
using detail::layout::inner_edge_start;
using detail::layout::inside_start;
using detail::layout::mark_size;
using detail::layout::outer_edge_start;
using detail::layout::outside_start;
using detail::layout::pin_stroke_width;
using detail::layout::PinFrame;
using detail::layout::pin_name_gap;
using detail::layout::quarter_turn;
using detail::layout::reduced_degrees;

// The frame, in mils.
constexpr double frame_padding = 200;
constexpr double empty_half_size = 500;  // the box drawn around a drawing with nothing drawn
constexpr double mils_per_pixel = 10;

// Pins, in mils along the pin (a) and across it (b).
constexpr double designator_along = 80;    // from the body end towards the electrical end
constexpr double designator_across = 10;   // off the pin line, on the side of its letters

// Pin marks (placed as glyph_placement.hpp says, which also moves a pin's name past a mark
// inside or on the inner edge): a pin with an outside mark has its designator further out, past
// the mark.
constexpr double designator_past_outside = 140;

// Polyline end shapes: the size of code n is line_shape_unit * (n + 1), codes 0 to 3.
constexpr double line_shape_unit = 40;
constexpr int largest_line_shape_code = 3;

// An image that is not drawn: its frame and file name in grey, the name at most this size (and
// no smaller than the smallest) and this far inside the frame's top left corner (mils).
constexpr Colour missing_image_colour{0x80, 0x80, 0x80};
constexpr double missing_image_text_size = 50;
constexpr double smallest_missing_image_text = 20;
constexpr double missing_image_text_inset = 10;

constexpr double min_dash_unit = 10;     // the width that dashes of a hairline are made for
constexpr double text_line_spacing = 1;  // a text frame's lines, in font sizes

/// A point on the page: y turned downward.
Point to_page(Point point) { return {finite(point.x), -finite(point.y)}; }


/// The point at `degrees` on the ellipse, on the page.
Point on_ellipse(Point centre, double rx, double ry, double degrees) {
  const double radians = degrees * std::numbers::pi / 180;
  return to_page(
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
    const auto add_svg = [&](Point point) { add(point.x, -point.y); };
    add_svg(on_ellipse(centre, rx, ry, from));
    add_svg(on_ellipse(centre, rx, ry, from + sweep));
    for (const double extreme : {0.0, 90.0, 180.0, 270.0, 360.0, 450.0, 540.0, 630.0}) {
      if (extreme > from && extreme < from + sweep) add_svg(on_ellipse(centre, rx, ry, extreme));
    }
    if (pie) add(centre);
  }

  /// The padded box around what is drawn, 1 px per 10 mil.
  [[nodiscard]] Frame frame() const {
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
    return Frame{.x = min_x - frame_padding,
                 .y = -(max_y + frame_padding),
                 .width = width,
                 .height = height,
                 .pixel_width = std::ceil(width / mils_per_pixel),
                 .pixel_height = std::ceil(height / mils_per_pixel)};
  }

 private:
  double min_x_ = std::numeric_limits<double>::infinity();
  double max_x_ = -std::numeric_limits<double>::infinity();
  double min_y_ = std::numeric_limits<double>::infinity();
  double max_y_ = -std::numeric_limits<double>::infinity();
};


/// The points on the page, in `out`.
std::span<const Point> page_points(std::span<const Point> points, std::vector<Point>& out) {
  out.clear();
  out.reserve(points.size());
  for (const Point& point : points) out.push_back(to_page(point));
  return out;
}

/// The stroke of a shape: round ends and corners; a hairline (width 0, or no usable width) one
/// device pixel wide at any size.
Pen shape_pen(const Stroke& stroke) {
  const bool hairline = !(stroke.width > 0 && std::isfinite(stroke.width));
  return Pen{.colour = stroke.colour,
             .width = hairline ? 0 : stroke.width,
             .hairline = hairline,
             .cap = LineCap::round,
             .join = LineJoin::round};
}

Paint shape_paint(const Stroke& stroke, const std::optional<Colour>& fill) {
  return Paint{.fill = fill, .outline = shape_pen(stroke)};
}

/// The dash pattern of a line style, in `dashes`; empty for a solid line.
std::span<const double> dash_pattern(const Stroke& stroke, LineStyle style,
                                     std::array<double, 4>& dashes) {
  const double unit =
      stroke.width > min_dash_unit && std::isfinite(stroke.width) ? stroke.width : min_dash_unit;
  switch (style) {
    case LineStyle::solid: return {};
    case LineStyle::dashed:
      dashes = {4 * unit, 2 * unit};
      return std::span(dashes).first(2);
    case LineStyle::dotted:
      dashes = {unit, 2 * unit};
      return std::span(dashes).first(2);
    case LineStyle::dash_dotted:
      dashes = {4 * unit, 2 * unit, unit, 2 * unit};
      return dashes;
  }
  return {};
}

/// An arc, elliptical arc or pie: counter-clockwise in the model from `start` by the sweep
/// (end - start) mod 360, a sweep of 0 being the full ellipse. A pie is closed through the centre.
void draw_arc(Canvas& canvas, Point centre, double rx, double ry, double start, double end,
              bool pie, const Paint& paint) {
  rx = std::abs(finite(rx));
  ry = std::abs(finite(ry));
  const double from = reduced_degrees(start);
  const double sweep = reduced_degrees(finite(end) - finite(start));
  const Point c = to_page(centre);
  if (sweep != 0) {
    canvas.arc(ArcGeometry{.centre = c,
                           .rx = rx,
                           .ry = ry,
                           .start = from,
                           .sweep = sweep,
                           .from = on_ellipse(centre, rx, ry, from),
                           .to = on_ellipse(centre, rx, ry, from + sweep)},
               pie, paint);
  } else if (rx == ry) {
    canvas.circle(c, rx, paint);
  } else {
    canvas.ellipse(c, rx, ry, paint);
  }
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
void draw_line_shape(Canvas& canvas, LineShape shape, int size_code, Point tip,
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
    return to_page({finite(tip.x) + along * d->x + across * n.x,
                    finite(tip.y) + along * d->y + across * n.y});
  };
  const std::optional<Colour> solid = stroke.colour;
  std::array<Point, 4> points{};
  std::size_t count = 3;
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
      count = 4;
      break;
    case LineShape::circle:
      canvas.circle(to_page(tip), s / 2, shape_paint(stroke, solid));
      return;
  }
  const std::span<const Point> outline = std::span(points).first(count);
  if (shape == LineShape::arrow || shape == LineShape::tail) {
    canvas.polyline(outline, shape_paint(stroke, std::nullopt));
  } else {
    canvas.polygon(outline, shape_paint(stroke, solid));
  }
}

/// Draws one shape (and a text frame's box) and widens `bounds` by it; pins and texts are left
/// for later.
struct ShapeDrawer {
  Canvas& canvas;
  Bounds& bounds;
  std::vector<Point>& scratch;
  const Font& system_font;

  void operator()(const Rectangle& item) const {
    rect(item.corner1, item.corner2, 0, 0, shape_paint(item.stroke, item.fill));
  }
  void operator()(const RoundRectangle& item) const {
    rect(item.corner1, item.corner2, item.rx, item.ry, shape_paint(item.stroke, item.fill));
  }
  void operator()(const Line& item) const {
    bounds.add(item.start);
    bounds.add(item.end);
    std::array<double, 4> dashes{};
    Paint paint = shape_paint(item.stroke, std::nullopt);
    paint.outline->dashes = dash_pattern(item.stroke, item.style, dashes);
    canvas.line(to_page(item.start), to_page(item.end), paint);
  }
  void operator()(const Polyline& item) const {
    if (item.points.empty()) return;
    bounds.add(item.points);
    std::array<double, 4> dashes{};
    Paint paint = shape_paint(item.stroke, std::nullopt);
    paint.outline->dashes = dash_pattern(item.stroke, item.style, dashes);
    canvas.polyline(page_points(item.points, scratch), paint);
    draw_line_shape(canvas, item.start_shape, item.shape_size, item.points.front(),
                    std::span(item.points).subspan(1), item.stroke);
    draw_line_shape(canvas, item.end_shape, item.shape_size, item.points.back(),
                    std::span(item.points).first(item.points.size() - 1) | std::views::reverse,
                    item.stroke);
  }
  void operator()(const Polygon& item) const {
    if (item.points.empty()) return;
    bounds.add(item.points);
    canvas.polygon(page_points(item.points, scratch), shape_paint(item.stroke, item.fill));
  }
  void operator()(const Bezier& item) const {
    if (item.points.empty()) return;
    bounds.add(item.points);
    canvas.bezier(page_points(item.points, scratch), shape_paint(item.stroke, std::nullopt));
  }
  void operator()(const Ellipse& item) const {
    bounds.add_ellipse(item.centre, item.rx, item.ry);
    canvas.ellipse(to_page(item.centre), std::abs(finite(item.rx)), std::abs(finite(item.ry)),
                   shape_paint(item.stroke, item.fill));
  }
  void operator()(const Arc& item) const {
    bounds.add_arc(item.centre, item.radius, item.radius, item.start_angle, item.end_angle, false);
    draw_arc(canvas, item.centre, item.radius, item.radius, item.start_angle, item.end_angle,
             false, shape_paint(item.stroke, std::nullopt));
  }
  void operator()(const EllipticalArc& item) const {
    bounds.add_arc(item.centre, item.rx, item.ry, item.start_angle, item.end_angle, false);
    draw_arc(canvas, item.centre, item.rx, item.ry, item.start_angle, item.end_angle, false,
             shape_paint(item.stroke, std::nullopt));
  }
  void operator()(const Pie& item) const {
    bounds.add_arc(item.centre, item.radius, item.radius, item.start_angle, item.end_angle, true);
    draw_arc(canvas, item.centre, item.radius, item.radius, item.start_angle, item.end_angle, true,
             shape_paint(item.stroke, item.fill));
  }
  void operator()(const Image& item) const;
  void operator()(const IeeeSymbol& item) const;
  void operator()(const Text& item) const {
    if (item.hidden || !item.frame) return;
    const TextFrame& frame = *item.frame;
    bounds.add(frame.corner1);
    bounds.add(frame.corner2);
    if (!frame.fill && !frame.border) return;
    if (frame.border) {
      rect(frame.corner1, frame.corner2, 0, 0,
           shape_paint(Stroke{*frame.border, frame.stroke_width}, frame.fill));
    } else {
      rect(frame.corner1, frame.corner2, 0, 0, Paint{.fill = frame.fill});
    }
  }
  void operator()(const Pin& /*item*/) const {}

  void rect(Point corner1, Point corner2, double rx, double ry, const Paint& paint) const {
    bounds.add(corner1);
    bounds.add(corner2);
    const Point a = to_page(corner1);
    const Point b = to_page(corner2);
    canvas.rectangle({std::min(a.x, b.x), std::min(a.y, b.y)}, std::abs(a.x - b.x),
                     std::abs(a.y - b.y), std::abs(finite(rx)), std::abs(finite(ry)), paint);
  }
};

/// Draws the strokes of a glyph, each point placed on the page by `place` (from the glyph's unit
/// box) and a circle's radius scaled by `size`; filled strokes in the pen's colour.
template <typename Place>
void draw_glyph(Canvas& canvas, std::span<const GlyphStroke> strokes, double size,
                const Place& place, const Pen& line_pen, const Pen& circle_pen,
                std::vector<Point>& scratch) {
  for (const GlyphStroke& stroke : strokes) {
    if (stroke.kind == GlyphStrokeKind::circle) {
      canvas.circle(place(stroke.points.front()), stroke.radius * size,
                    Paint{.outline = circle_pen});
      continue;
    }
    scratch.clear();
    for (const Point& point : stroke.points) scratch.push_back(place(point));
    switch (stroke.kind) {
      case GlyphStrokeKind::open: canvas.polyline(scratch, Paint{.outline = line_pen}); break;
      case GlyphStrokeKind::closed: canvas.polygon(scratch, Paint{.outline = line_pen}); break;
      case GlyphStrokeKind::filled:
        canvas.polygon(scratch, Paint{.fill = line_pen.colour, .outline = line_pen});
        break;
      case GlyphStrokeKind::circle: break;
    }
  }
}

/// An IEEE symbol, placed as IeeePlacement says; one that is not drawn draws nothing.
void ShapeDrawer::operator()(const IeeeSymbol& item) const {
  const std::span<const GlyphStroke> strokes = glyph_strokes(item.symbol);
  if (!IeeePlacement::drawn(item) || strokes.empty()) return;
  const IeeePlacement model(item);
  const double size = model.size;
  for (const int along : {0, 1}) {
    for (const int across : {0, 1}) bounds.add(model.corner(along, across));
  }
  Pen pen = shape_pen(item.stroke);
  std::vector<Point> points;
  draw_glyph(canvas, strokes, size, [&](Point point) { return to_page(model(point)); }, pen, pen,
             points);
}

/// Text as valid UTF-8: itself when it is, else decoded with U+FFFD for each ill-formed part
/// into `buffer`.
std::string_view valid_utf8(std::string_view text, std::string& buffer) {
  return detail::decode_utf8_lossy(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), buffer);
}

/// How a text is placed: its anchor on the page, the anchor's point of the text's box, and its
/// rotation in degrees counter-clockwise.
struct Placement {
  Point anchor;
  TextAlign align;
  TextBaseline baseline;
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
  const double left = placement.align == TextAlign::start    ? 0
                      : placement.align == TextAlign::middle ? -width / 2
                                                             : -width;
  const double bottom = placement.baseline == TextBaseline::alphabetic ? -descent * size
                        : placement.baseline == TextBaseline::middle   ? -size / 2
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

TextStyle text_style(const Placement& placement, const Font& font, Colour colour,
                     std::string& family_buffer) {
  return TextStyle{.family = valid_utf8(font.family, family_buffer),
                   .size = std::abs(finite(font.size)),
                   .bold = font.bold,
                   .italic = font.italic,
                   .colour = colour,
                   .align = placement.align,
                   .baseline = placement.baseline,
                   .rotation = static_cast<double>(placement.rotation)};
}

/// Draws a text (any bytes; ill-formed UTF-8 replaced here) and widens `bounds` by its box.
void draw_text(Canvas& canvas, Bounds& bounds, const Placement& placement, const Font& font,
               Colour colour, std::string_view text,
               std::span<const CharacterRange> overline = {}) {
  std::string buffer;
  const std::string_view valid = valid_utf8(text, buffer);
  add_text_box(bounds, placement, font.size, valid);
  std::string family_buffer;
  canvas.text(placement.anchor, valid, text_style(placement, font, colour, family_buffer),
              overline);
}

/// An image in its rectangle, drawn by the canvas when it can; otherwise (not embedded, not
/// decoded, a surface without pictures) a thin frame with the file's name in its top left corner.
void ShapeDrawer::operator()(const Image& item) const {
  bounds.add(item.corner1);
  bounds.add(item.corner2);
  const Point a = to_page(item.corner1);
  const Point b = to_page(item.corner2);
  const Point corner{std::min(a.x, b.x), std::min(a.y, b.y)};
  const double width = std::abs(a.x - b.x);
  const double height = std::abs(a.y - b.y);
  if (width > 0 && height > 0 && canvas.image(corner, width, height, item)) return;
  const Pen pen{.colour = missing_image_colour, .hairline = true};
  canvas.rectangle(corner, width, height, 0, 0, Paint{.outline = pen});
  std::string_view name = item.filename;
  if (const std::size_t slash = name.find_last_of("\\/"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  // The name fits inside the frame: smaller for a long name, down to the smallest size, then
  // cut with an ellipsis; a frame too small for that shows no name.
  std::string buffer;
  const std::string_view valid = valid_utf8(name, buffer);
  std::size_t characters = 0;
  for (const char c : valid) characters += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  const double room_wide = width - 2 * missing_image_text_inset;
  const double room_high = height - 2 * missing_image_text_inset;
  if (characters == 0 || room_high < smallest_missing_image_text ||
      room_wide < 2 * average_advance * smallest_missing_image_text) {
    return;
  }
  const double size = std::max(
      smallest_missing_image_text,
      std::min({missing_image_text_size, room_high,
                room_wide / (average_advance * static_cast<double>(characters))}));
  // (A size chosen to fit all the characters must not lose the last one to rounding.)
  const auto fitting = static_cast<std::size_t>(room_wide / (average_advance * size) + 1e-9);
  std::string shown(valid);
  if (characters > fitting) {
    // The first fitting - 1 characters and an ellipsis.
    std::size_t kept = 0;
    std::size_t end = 0;
    for (; end < shown.size(); ++end) {
      if ((static_cast<unsigned char>(shown[end]) & 0xC0U) != 0x80U && kept++ == fitting - 1) break;
    }
    shown.resize(end);
    shown += "\u2026";
  }
  const Font font{system_font.family, size, false, false};
  const Placement placement{
      {corner.x + missing_image_text_inset, corner.y + missing_image_text_inset},
      TextAlign::start, TextBaseline::top, 0};
  draw_text(canvas, bounds, placement, font, missing_image_colour, shown);
}

/// 0, 90, 180 or 270 for any orientation in degrees: the nearest quarter turn.

Placement text_placement(Point anchor, Justification justification, int orientation) {
  const auto index = static_cast<unsigned>(justification);
  const unsigned column = index < 9 ? index % 3 : 0;
  const unsigned row = index < 9 ? index / 3 : 0;
  return {to_page(anchor), static_cast<TextAlign>(column), static_cast<TextBaseline>(row),
          quarter_turn(orientation)};
}

/// Draws a label, designator, parameter or text frame, and widens `bounds` by its box.
void draw_text_item(Canvas& canvas, Bounds& bounds, const Text& text) {
  if (text.hidden || text.text.empty()) return;
  if (!text.frame) {
    bounds.add(text.anchor);
    draw_text(canvas, bounds, text_placement(text.anchor, text.justification, text.orientation),
              text.font, text.colour, text.text);
    return;
  }
  // A text frame: one text per line ("~1" separates them), the first hanging from the top.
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
      draw_text(canvas, bounds, text_placement(anchor, justification, 0), text.font, text.colour,
                content);
    }
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 2);
  }
}

/// Draws a visible pin's line and decorations, and widens `bounds` by both ends.
void draw_pin(Canvas& canvas, Bounds& bounds, const Pin& pin) {
  if (pin.hidden) return;
  bounds.add(pin.body_end);
  bounds.add(pin.electrical_end);
  const PinFrame frame(pin);
  const Pen pen{.colour = pin.colour, .width = pin_stroke_width, .cap = LineCap::round};
  // The line stops at an inversion bubble on the outer edge rather than run through it.
  const double line_start = pin.outer_edge == PinSymbol::dot
                                ? std::clamp(finite(pin.length), 0.0, outer_edge_start)
                                : 0;
  canvas.line(to_page(frame.at(line_start, 0)), to_page(pin.electrical_end),
              Paint{.outline = pen, .fill_stated = false});

  // A mark's circle (the dot) is outlined with the pin's pen; its other strokes turn round
  // corners.
  // A pin that sets its marks' width draws them with it, never thinner than its line.
  const double mark_width =
      pin.extras ? std::max(pin_stroke_width, finite(pin.extras->symbol_line_width.value_or(0)))
                 : pin_stroke_width;
  Pen mark_pen = pen;
  mark_pen.join = LineJoin::round;
  mark_pen.width = mark_width;
  const Pen circle_pen{.colour = pin.colour, .width = mark_width};
  std::vector<Point> scratch;
  const auto mark = [&](PinSymbol symbol, double start) {
    const int code = static_cast<int>(symbol);
    const auto place = [&](Point point) { return to_page(frame.mark_point(code, start, point)); };
    draw_glyph(canvas, glyph_strokes(code), mark_size, place, mark_pen,
               circle_pen, scratch);
  };
  mark(pin.outer_edge, outer_edge_start);
  mark(pin.inner_edge, inner_edge_start);
  mark(pin.inside, inside_start);
  mark(pin.outside, outside_start);
}

/// Draws a visible pin's name and designator: in the system font and the pin's colour, at the
/// usual distances from the body end, where the pin does not set its own.
void draw_pin_texts(Canvas& canvas, Bounds& bounds, const Pin& pin, const Font& system_font) {
  if (pin.hidden) return;
  static const PinTextStyle usual{};
  const PinFrame frame(pin);
  const bool forward = frame.forward();
  const int rotation = frame.text_rotation();
  if (pin.show_name && !pin.display_name.empty()) {
    const PinTextStyle& style = pin.extras ? pin.extras->name_style : usual;
    const double gap =
        style.margin ? finite(*style.margin)
                     : pin_name_gap(static_cast<int>(pin.inside), static_cast<int>(pin.inner_edge));
    const Placement placement{to_page(frame.at(-gap, 0)),
                              forward ? TextAlign::end : TextAlign::start, TextBaseline::middle,
                              rotation};
    draw_text(canvas, bounds, placement, style.font ? *style.font : system_font,
              style.colour.value_or(pin.colour), pin.display_name, pin.overline);
  }
  if (pin.show_designator && !pin.designator.empty()) {
    const PinTextStyle& style = pin.extras ? pin.extras->designator_style : usual;
    const double along = style.margin                                 ? finite(*style.margin)
                         : known_glyph(static_cast<int>(pin.outside)) ? designator_past_outside
                                                                      : designator_along;
    const Placement placement{to_page(frame.at(along, designator_across)),
                              forward ? TextAlign::start : TextAlign::end,
                              TextBaseline::alphabetic, rotation};
    draw_text(canvas, bounds, placement, style.font ? *style.font : system_font,
              style.colour.value_or(pin.colour), pin.designator);
  }
}

/// A canvas that draws nothing: the first pass, which only finds the bounds.
class NoCanvas final : public Canvas {
 public:
  void begin(const Frame& /*frame*/) override {}
  void end() override {}
  void rectangle(Point, double, double, double, double, const Paint&) override {}
  void line(Point, Point, const Paint&) override {}
  void polyline(std::span<const Point>, const Paint&) override {}
  void polygon(std::span<const Point>, const Paint&) override {}
  void circle(Point, double, const Paint&) override {}
  void ellipse(Point, double, double, const Paint&) override {}
  void arc(const ArcGeometry&, bool, const Paint&) override {}
  void bezier(std::span<const Point>, const Paint&) override {}
  void text(Point, std::string_view, const TextStyle&, std::span<const CharacterRange>) override {}
};

/// Draws every item: shapes first in stream order, then the pins, then every text. False once
/// the canvas has stopped.
bool draw_items(const Drawing& drawing, Canvas& canvas, Bounds& bounds) {
  std::vector<Point> scratch;
  const ShapeDrawer shapes{canvas, bounds, scratch, drawing.system_font};
  for (const DrawingItem& item : drawing.items) {
    std::visit(shapes, item);
    canvas.end_group();
    if (canvas.stopped()) return false;
  }
  for (const DrawingItem& item : drawing.items) {
    if (const auto* pin = std::get_if<Pin>(&item)) {
      draw_pin(canvas, bounds, *pin);
      canvas.end_group();
      if (canvas.stopped()) return false;
    }
  }
  for (const DrawingItem& item : drawing.items) {
    if (const auto* pin = std::get_if<Pin>(&item)) {
      draw_pin_texts(canvas, bounds, *pin, drawing.system_font);
    } else if (const auto* text = std::get_if<Text>(&item)) {
      draw_text_item(canvas, bounds, *text);
    } else {
      continue;
    }
    canvas.end_group();
    if (canvas.stopped()) return false;
  }
  return true;
}

}  // namespace

void draw_drawing(const Drawing& drawing, Canvas& canvas) {
  // The frame holds everything drawn, so it is found first, by drawing onto nothing.
  Bounds bounds;
  NoCanvas nothing;
  (void)draw_items(drawing, nothing, bounds);
  canvas.begin(bounds.frame());
  Bounds again;
  if (draw_items(drawing, canvas, again)) canvas.end();
}

std::string render_drawing_svg(const Drawing& drawing) {
  std::string out;
  out.reserve(256 * drawing.items.size() + 456);
  detail::SvgCanvas canvas(detail::SvgStyle::drawing, out);
  draw_drawing(drawing, canvas);
  return out;
}

void render_drawing_svg(const Drawing& drawing, TextSink& sink) {
  std::string buffer;
  detail::SvgCanvas canvas(detail::SvgStyle::drawing, buffer, sink);
  draw_drawing(drawing, canvas);
}

}  // namespace altium_schlib
