// A library as a KiCad symbol library: the s-expression text of version 20211014, one symbol
// per component, made from every part and display mode of the component as drawn.
#include "altium_schlib/kicad.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "cfb/message.hpp"
#include "common/decimal_text.hpp"
#include "lib/kicad/kicad_geometry.hpp"
#include "lib/library/library_state.hpp"
#include "lib/render/glyph_placement.hpp"
#include "lib/render/glyphs.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib {
namespace {

using namespace detail::kicad;

// The pieces handed to the sink: about this many bytes, each ending after a whole symbol.
constexpr std::size_t piece_size = 64 * 1024;

// The fill of a component's body as the editor gives it (AREACOLOR 11599871): shapes filled with
// it are filled with KiCad's body background.
constexpr Colour body_colour{0xFF, 0xFF, 0xB0};

// Display modes a KiCad symbol can hold: the normal drawing and one alternate (De Morgan) one.
constexpr int kicad_body_styles = 2;

// Parameters whose value is the datasheet's address, compared ignoring ASCII letter case.
constexpr std::string_view datasheet_parameters[] = {
    "datasheet", "datasheet url", "datasheeturl", "datasheet link", "helpurl", "help url",
    "componentlink1url"};

// What a component loses on the way, counted for its note.
struct Losses {
  int display_modes = 0;  // past the second
  int pin_marks = 0;      // pins with a mark that is neither a KiCad shape nor drawn
  int images = 0;

  [[nodiscard]] std::string note() const {
    std::string out;
    const auto add = [&](int count, std::string_view what) {
      if (count == 0) return;
      if (!out.empty()) out += ", ";
      out += std::to_string(count) + " " + std::string(what);
    };
    add(display_modes, display_modes == 1 ? "display mode past the second left out"
                                          : "display modes past the second left out");
    add(pin_marks, pin_marks == 1 ? "pin drawn without a mark KiCad has no shape for"
                                  : "pins drawn without a mark KiCad has no shape for");
    add(images, images == 1 ? "image left out" : "images left out");
    return out;
  }
};

// The outline colour of a component's body as the editor gives it (COLOR 128), KiCad's own
// outline colour (a dark red too): a shape of this colour takes KiCad's, any other colour is
// written, the editor's blue for lines included, as the author saw it.
constexpr Colour default_stroke_colour{0x80, 0x00, 0x00};
// Pins are black unless their author colours them, and KiCad draws pins in its outline colour:
// a pin mark drawn as graphics in a black pin's colour takes KiCad's outline colour.
constexpr Colour default_pin_colour{0x00, 0x00, 0x00};

std::string colour_text(const Colour& colour) {
  return "(color " + std::to_string(colour.red) + " " + std::to_string(colour.green) + " " +
         std::to_string(colour.blue) + " 1)";
}

// The stroke line of a shape: its colour when it is not one KiCad draws in its own.
std::string stroke_text(const Stroke& stroke, LineStyle style = LineStyle::solid) {
  std::string_view type = "default";
  switch (style) {
    case LineStyle::solid: break;
    case LineStyle::dashed: type = "dash"; break;
    case LineStyle::dotted: type = "dot"; break;
    case LineStyle::dash_dotted: type = "dash_dot"; break;
  }
  return "(stroke (width " + mm(stroke.width) + ") (type " + std::string(type) + ") " +
         (stroke.colour == default_stroke_colour ? std::string("(color 0 0 0 0)")
                                                 : colour_text(stroke.colour)) +
         ")";
}

// KiCad's fill of a shape: none, the body background (for the body colour), the stroke's own
// colour, or a colour of its own.
struct Fill {
  std::string_view type = "none";
  Colour colour{};  // of type "color"
};

constexpr Fill no_fill{};
constexpr Fill outline_fill{.type = "outline"};

Fill fill_of(const std::optional<Colour>& fill, const Stroke& stroke) {
  if (!fill) return {};
  if (*fill == body_colour) return {.type = "background"};
  if (*fill == stroke.colour) return outline_fill;
  return {.type = "color", .colour = *fill};
}

// A colour fill is KiCad 7's; KiCad reads it from then on whatever version the file states.
std::string fill_text(const Fill& fill) {
  if (fill.type == "color") return "(fill (type color) " + colour_text(fill.colour) + ")";
  return "(fill (type " + std::string(fill.type) + "))";
}

// A shape's closing lines: its stroke and fill, and the closing parenthesis.
std::string shape_end(const Stroke& stroke, const Fill& fill, LineStyle style = LineStyle::solid) {
  return "        " + stroke_text(stroke, style) + "\n        " + fill_text(fill) + "\n      )\n";
}

std::string xy(Point point) { return "(xy " + mm(point.x) + " " + mm(point.y) + ")"; }

std::string polyline_text(std::span<const Point> points, const Stroke& stroke, const Fill& fill,
                          LineStyle style = LineStyle::solid) {
  std::string out = "      (polyline\n        (pts\n";
  for (const Point& point : points) out += "          " + xy(point) + "\n";
  out += "        )\n";
  return out + shape_end(stroke, fill, style);
}

std::string circle_text(Point centre, double radius, const Stroke& stroke, const Fill& fill) {
  return "      (circle (center " + mm(centre.x) + " " + mm(centre.y) + ") (radius " + mm(radius) +
         ")\n" + shape_end(stroke, fill);
}

// An arc of at most 180 degrees, counter-clockwise from `start` by `sweep` degrees.
std::string arc_text(Point centre, double radius, double start, double sweep, const Stroke& stroke) {
  const Point from = on_ellipse(centre, radius, radius, start);
  const Point mid = on_ellipse(centre, radius, radius, start + sweep / 2);
  const Point to = on_ellipse(centre, radius, radius, start + sweep);
  return "      (arc (start " + mm(from.x) + " " + mm(from.y) + ") (mid " + mm(mid.x) + " " +
         mm(mid.y) + ") (end " + mm(to.x) + " " + mm(to.y) + ")\n" + shape_end(stroke, no_fill);
}

// A circular arc: a full circle as a circle, one of 180 degrees or more as two arcs (KiCad's
// reader takes a single arc of more than 180 degrees for its shorter complement, and one of
// exactly 180 degrees moves its middle by a tenth of a mil).
std::string circular_arc_text(Point centre, double radius, double start, double end,
                              const Stroke& stroke) {
  const double sweep = arc_sweep(start, end);
  if (sweep == 0) return circle_text(centre, radius, stroke, no_fill);
  if (sweep < 180) return arc_text(centre, radius, start, sweep, stroke);
  return arc_text(centre, radius, start, sweep / 2, stroke) +
         arc_text(centre, radius, start + sweep / 2, sweep / 2, stroke);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text);
  return out + "\"";
}

// A text's placement in KiCad's terms: its angle (0 or 90: KiCad turns a text by a half turn by
// justifying it the other way) and its justification words.
struct Placement {
  int angle = 0;
  std::string justify{};
};

Placement placement(Justification justification, int orientation) {
  int horizontal = static_cast<int>(justification) % 3;  // left, center, right
  int vertical = static_cast<int>(justification) / 3;    // bottom, middle, top
  if (static_cast<int>(justification) > 8) horizontal = vertical = 0;
  const int turn = quarter_turn(orientation);
  if (turn >= 180) {
    horizontal = 2 - horizontal;
    vertical = 2 - vertical;
  }
  Placement out{.angle = turn % 180 == 90 ? 90 : 0};
  std::string words;
  if (horizontal != 1) words = horizontal == 0 ? "left" : "right";
  if (vertical != 1) {
    if (!words.empty()) words += ' ';
    words += vertical == 0 ? "bottom" : "top";
  }
  if (!words.empty()) out.justify = " (justify " + words + ")";
  return out;
}

// A font of `size_mils`, or of the font's own size at KiCad's letter height.
std::string font_text(const Font& font, std::optional<double> size_mils = std::nullopt) {
  const std::string size = mm(size_mils.value_or(text_size_mils(font.size)));
  std::string out = "(font (size " + size + " " + size + ")";
  if (font.bold) out += " bold";
  if (font.italic) out += " italic";
  return out + ")";
}

std::string effects_text(const Font& font, const Placement& place, bool hidden) {
  return "(effects " + font_text(font) + place.justify + (hidden ? " hide" : "") + ")";
}

// A free text of one line; KiCad writes a text's angle in tenths of a degree.
std::string text_text(std::string_view text, Point anchor, const Font& font,
                      Justification justification, int orientation) {
  const Placement place = placement(justification, orientation);
  return "      (text " + quoted(text) + " (at " + mm(anchor.x) + " " + mm(anchor.y) + " " +
         std::to_string(place.angle * 10) + ")\n        " + effects_text(font, place, false) +
         "\n      )\n";
}

// The strokes of a glyph as KiCad items, each point placed by `place` (from the glyph's unit box)
// and a circle's radius scaled by `size`, as the drawing draws them: open strokes as polylines,
// closed ones as closed polylines (filled with the stroke's colour when the glyph fills them),
// circles as circles.
template <typename Place>
std::string glyph_text(std::span<const detail::GlyphStroke> strokes, double size,
                       const Place& place, const Stroke& stroke) {
  using detail::GlyphStrokeKind;
  std::string out;
  std::vector<Point> points;
  for (const detail::GlyphStroke& glyph_stroke : strokes) {
    if (glyph_stroke.points.empty()) continue;
    if (glyph_stroke.kind == GlyphStrokeKind::circle) {
      out += circle_text(place(glyph_stroke.points.front()), glyph_stroke.radius * size, stroke,
                         no_fill);
      continue;
    }
    points.clear();
    for (const Point& point : glyph_stroke.points) points.push_back(place(point));
    if (glyph_stroke.kind != GlyphStrokeKind::open) points.push_back(points.front());
    if (points.size() < 2) continue;
    out += polyline_text(points, stroke,
                         glyph_stroke.kind == GlyphStrokeKind::filled ? outline_fill : no_fill);
  }
  return out;
}

// The KiCad items of one shape or text of a drawing (none for a designator or parameter, which
// become properties, and for a pin).
class ItemWriter {
 public:
  explicit ItemWriter(Losses& losses) : losses_(losses) {}

  std::string operator()(const Rectangle& item) const {
    return "      (rectangle (start " + mm(item.corner1.x) + " " + mm(item.corner1.y) + ") (end " +
           mm(item.corner2.x) + " " + mm(item.corner2.y) + ")\n" +
           shape_end(item.stroke, fill_of(item.fill, item.stroke));
  }
  std::string operator()(const RoundRectangle& item) const {
    return polyline_text(round_rectangle_outline(item), item.stroke, fill_of(item.fill, item.stroke));
  }
  std::string operator()(const Line& item) const {
    const Point points[] = {item.start, item.end};
    return polyline_text(points, item.stroke, no_fill, item.style);
  }
  std::string operator()(const Polyline& item) const {
    if (item.points.size() < 2) return {};
    std::string out = polyline_text(item.points, item.stroke, no_fill, item.style);
    const auto end_shape = [&](LineShape shape, Point tip, auto inward) {
      const auto mark = line_end_shape(shape, item.shape_size, tip, inward);
      if (!mark) return;
      const Stroke solid_stroke{item.stroke.colour, item.stroke.width};
      if (mark->circle) {
        out += circle_text(tip, mark->radius, solid_stroke, mark->filled ? outline_fill : no_fill);
      } else {
        out += polyline_text(mark->points, solid_stroke, mark->filled ? outline_fill : no_fill);
      }
    };
    end_shape(item.start_shape, item.points.front(),
              std::span(item.points).subspan(1));
    std::vector<Point> backwards(item.points.rbegin() + 1, item.points.rend());
    end_shape(item.end_shape, item.points.back(), std::span<const Point>(backwards));
    return out;
  }
  std::string operator()(const Polygon& item) const {
    if (item.points.size() < 2) return {};
    std::vector<Point> closed = item.points;
    closed.push_back(item.points.front());
    return polyline_text(closed, item.stroke, fill_of(item.fill, item.stroke));
  }
  std::string operator()(const Bezier& item) const {
    std::string out;
    const std::size_t segments = item.points.size() >= 4 ? (item.points.size() - 1) / 3 : 0;
    for (std::size_t s = 0; s < segments; ++s) {
      out += "      (bezier\n        (pts\n";
      for (std::size_t k = 0; k < 4; ++k) out += "          " + xy(item.points[3 * s + k]) + "\n";
      out += "        )\n" + shape_end(item.stroke, no_fill);
    }
    // Points after the last whole segment are joined by straight lines, as they are drawn.
    const std::span<const Point> rest = std::span(item.points).subspan(segments == 0 ? 0 : 3 * segments);
    if (rest.size() >= 2) out += polyline_text(rest, item.stroke, no_fill);
    return out;
  }
  std::string operator()(const Ellipse& item) const {
    const Fill fill = fill_of(item.fill, item.stroke);
    if (item.rx == item.ry) return circle_text(item.centre, item.rx, item.stroke, fill);
    return polyline_text(ellipse_outline(item.centre, item.rx, item.ry, 0, 360), item.stroke, fill);
  }
  std::string operator()(const Arc& item) const {
    if (!(item.radius > 0)) return {};
    return circular_arc_text(item.centre, item.radius, item.start_angle, item.end_angle, item.stroke);
  }
  std::string operator()(const EllipticalArc& item) const {
    if (item.rx == item.ry) {
      if (!(item.rx > 0)) return {};
      return circular_arc_text(item.centre, item.rx, item.start_angle, item.end_angle, item.stroke);
    }
    const double sweep = arc_sweep(item.start_angle, item.end_angle);
    return polyline_text(
        ellipse_outline(item.centre, item.rx, item.ry, item.start_angle, sweep == 0 ? 360 : sweep),
        item.stroke, no_fill);
  }
  std::string operator()(const Pie& item) const {
    const double sweep = arc_sweep(item.start_angle, item.end_angle);
    const Fill fill = fill_of(item.fill, item.stroke);
    if (sweep == 0) return circle_text(item.centre, item.radius, item.stroke, fill);
    std::vector<Point> outline =
        ellipse_outline(item.centre, item.radius, item.radius, item.start_angle, sweep);
    outline.insert(outline.begin(), item.centre);
    outline.push_back(item.centre);
    return polyline_text(outline, item.stroke, fill);
  }
  std::string operator()(const Image& /*item*/) const {
    ++losses_.images;
    return {};
  }
  // An IEEE symbol as its glyph's strokes, placed as the drawing places them.
  std::string operator()(const IeeeSymbol& item) const {
    const std::span<const detail::GlyphStroke> strokes = detail::glyph_strokes(item.symbol);
    if (!detail::layout::IeeePlacement::drawn(item) || strokes.empty()) return {};
    const detail::layout::IeeePlacement place(item);
    return glyph_text(strokes, place.size, place, item.stroke);
  }
  std::string operator()(const Text& item) const {
    if (item.source == TextSource::designator || item.source == TextSource::parameter) return {};
    if (!item.frame) {
      if (item.text.empty()) return {};
      return text_text(item.text, item.anchor, item.font, item.justification, item.orientation);
    }
    // A text frame: its box, then one text per line from its top edge down.
    std::string out;
    const TextFrame& frame = *item.frame;
    if (frame.border || frame.fill) {
      const Stroke stroke{frame.border.value_or(item.colour), frame.border ? frame.stroke_width : 0};
      out += (*this)(Rectangle{frame.corner1, frame.corner2, stroke, frame.fill});
    }
    const int horizontal = static_cast<int>(item.justification) % 3;
    const Justification top = horizontal == 0   ? Justification::top_left
                              : horizontal == 1 ? Justification::top_center
                                                : Justification::top_right;
    std::string_view rest = item.text;
    for (int line = 0;; ++line) {
      const std::size_t cut = rest.find("~1");
      const std::string_view text = rest.substr(0, cut);
      if (!text.empty()) {
        out += text_text(text, {item.anchor.x, item.anchor.y - line * item.font.size}, item.font, top, 0);
      }
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 2);
    }
    return out;
  }
  std::string operator()(const Pin& /*item*/) const { return {}; }

 private:
  Losses& losses_;
};

std::string_view electrical_type(ElectricalType type) {
  switch (type) {
    case ElectricalType::input: return "input";
    case ElectricalType::io: return "bidirectional";
    case ElectricalType::output: return "output";
    case ElectricalType::open_collector: return "open_collector";
    case ElectricalType::passive: return "passive";
    case ElectricalType::hiz: return "tri_state";
    case ElectricalType::open_emitter: return "open_emitter";
    case ElectricalType::power: return "power_in";
    case ElectricalType::unknown: break;
  }
  return "unspecified";
}

// KiCad's graphic style of a pin, and which of its marks the style shows.
struct PinStyle {
  std::string_view shape = "line";
  bool outer_edge = false;
  bool inner_edge = false;
  bool outside = false;
};

PinStyle pin_style(const Pin& pin) {
  PinStyle style;
  if (pin.outside == PinSymbol::not_logic_connection) {
    style.shape = "non_logic";
    style.outside = true;
    return style;
  }
  const bool clock = pin.inner_edge == PinSymbol::clock;
  const PinSymbol outer = pin.outer_edge;
  style.inner_edge = clock;
  style.outer_edge = true;
  if (clock && outer == PinSymbol::dot) {
    style.shape = "inverted_clock";
  } else if (clock && outer == PinSymbol::active_low_input) {
    style.shape = "clock_low";
  } else if (!clock && outer == PinSymbol::dot) {
    style.shape = "inverted";
  } else if (!clock && outer == PinSymbol::active_low_input) {
    style.shape = "input_low";
  } else if (!clock && outer == PinSymbol::active_low_output) {
    style.shape = "output_low";
  } else if (!clock && outer == PinSymbol::clock) {
    style.shape = "edge_clock_high";  // the clock's wedge outside the body's edge
  } else {
    style.outer_edge = false;
    if (clock) style.shape = "clock";
  }
  return style;
}

// How a symbol shows its pins' texts: names (numbers) hidden for the whole symbol when no pin
// shows them, else hidden pin by pin with a text size of 0, as KiCad's own importer hides them.
struct PinTexts {
  bool names_one_by_one = false;
  bool numbers_one_by_one = false;
  double name_offset = detail::layout::name_gap;  // from the body end into the body, in mils
};

// Whether a pin's mark in one slot is drawn as graphics rather than shown by its KiCad style.
bool drawn_mark(PinSymbol symbol, bool shown) {
  return symbol != PinSymbol::none && !shown &&
         !detail::glyph_strokes(static_cast<int>(symbol)).empty();
}

// How far into the body KiCad must put a pin's name to clear the marks drawn as graphics
// inside the body: as far as the drawing puts it past those marks.
double name_offset(const Pin& pin) {
  const PinStyle style = pin_style(pin);
  const auto code = [](PinSymbol symbol, bool shown) {
    return drawn_mark(symbol, shown) ? static_cast<int>(symbol) : 0;
  };
  return detail::layout::pin_name_gap(code(pin.inside, false),
                                      code(pin.inner_edge, style.inner_edge));
}

// The pin's functions as KiCad's alternates, each with the pin's own type and shape: every
// function but the pin's own name, once each (KiCad knows an alternate by its name).
std::string alternates_text(const Pin& pin, const std::string& type_and_shape) {
  std::string text;
  if (!pin.extras) return text;
  std::set<std::string_view> written;
  for (const std::string& function : pin.extras->functions) {
    if (function.empty() || function == pin.name || function == pin.display_name ||
        !written.insert(function).second) {
      continue;
    }
    text += "        (alternate " + quoted(function) + " " + type_and_shape + ")\n";
  }
  return text;
}

// A pin, then the marks its KiCad style does not show drawn as graphics where the drawing draws
// them, in the pin's colour (KiCad's own outline colour for a black pin). A hidden pin's marks,
// and marks with no glyph, are not drawn and are counted as lost.
std::string pin_text(const Pin& pin, const Font& system_font, const PinTexts& texts,
                     Losses& losses) {
  const PinStyle style = pin_style(pin);
  std::string marks;
  bool lost = false;
  const detail::layout::PinFrame frame(pin);
  const Stroke mark_stroke{pin.colour == default_pin_colour ? default_stroke_colour : pin.colour,
                           detail::layout::pin_stroke_width};
  const auto mark = [&](PinSymbol symbol, double start, bool shown) {
    if (symbol == PinSymbol::none || shown) return;
    if (pin.hidden || !drawn_mark(symbol, shown)) {
      lost = true;
      return;
    }
    const auto place = [&](Point point) {
      return frame.mark_point(static_cast<int>(symbol), start, point);
    };
    marks += glyph_text(detail::glyph_strokes(static_cast<int>(symbol)), detail::layout::mark_size,
                        place, mark_stroke);
  };
  mark(pin.outer_edge, detail::layout::outer_edge_start, style.outer_edge);
  mark(pin.inner_edge, detail::layout::inner_edge_start, style.inner_edge);
  mark(pin.inside, detail::layout::inside_start, false);
  mark(pin.outside, detail::layout::outside_start, style.outside);
  if (lost) ++losses.pin_marks;
  // KiCad's pin stands at its electrical end and points towards the body.
  const int angle = (quarter_turn(pin.orientation) + 180) % 360;
  const std::string font = font_text(system_font, pin_text_size_mils(system_font.size));
  const std::string hidden_font = font_text(system_font, 0);
  const bool hide_name = texts.names_one_by_one && !pin.show_name;
  const bool hide_number = texts.numbers_one_by_one && !pin.show_designator;
  const std::string type_and_shape =
      std::string(electrical_type(pin.electrical_type)) + " " + std::string(style.shape);
  return "      (pin " + type_and_shape + " (at " + mm(pin.electrical_end.x) + " " +
         mm(pin.electrical_end.y) +
         " " + std::to_string(angle) + ") (length " + mm(pin.length) + ")" +
         (pin.hidden ? " hide" : "") + "\n        (name " + quoted(pin_name(pin)) + " (effects " +
         (hide_name ? hidden_font : font) + "))\n        (number " + quoted(pin.designator) +
         " (effects " + (hide_number ? hidden_font : font) + "))\n" +
         alternates_text(pin, type_and_shape) + "      )\n" + marks;
}

// One property of a symbol.
struct Property {
  std::string name{};
  std::string value{};
  Point at{};
  int orientation = 0;
  Justification justification = Justification::middle_center;
  Font font{};
  bool hidden = true;
};

std::string property_text(const Property& property, std::size_t id) {
  const Placement place = placement(property.justification, property.orientation);
  return "    (property " + quoted(property.name) + " " + quoted(property.value) + " (id " +
         std::to_string(id) + ") (at " + mm(property.at.x) + " " + mm(property.at.y) + " " +
         std::to_string(place.angle) + ")\n      " +
         effects_text(property.font, place, property.hidden) + "\n    )\n";
}

// `name`, or the first of "<name>_2", "<name>_3", ... whose key is not taken yet; the key taken.
// Each name remembers the suffix it reached, so that many equal names cost one try each.
template <typename Key>
std::string unique_name(const std::string& name, std::unordered_set<std::string>& taken,
                        std::unordered_map<std::string, int>& next_suffix, Key key) {
  if (taken.insert(key(name)).second) return name;
  int& n = next_suffix.try_emplace(key(name), 2).first->second;
  while (true) {
    std::string candidate = name + "_" + std::to_string(n++);
    if (taken.insert(key(candidate)).second) return candidate;
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The properties of a component from the texts of its drawing: its designator and parameters.
std::vector<Property> properties_of(const Drawing& drawing, bool locked) {
  const Font property_font{};  // KiCad's default size
  std::vector<Property> properties = {
      {.name = "Reference", .value = "U", .font = property_font, .hidden = false},
      {.name = "Value", .value = drawing.component, .font = property_font},
      {.name = "Footprint",
       .value = drawing.footprints.empty() ? std::string() : drawing.footprints.front(),
       .font = property_font},
      {.name = "Datasheet", .font = property_font},
  };
  std::unordered_set<std::string> taken = {"reference", "value", "footprint", "datasheet",
                                           "ki_description", "ki_keywords", "ki_locked",
                                           "ki_fp_filters"};
  std::unordered_map<std::string, int> next_suffix;
  bool datasheet_found = false;
  std::vector<Property> parameters;
  for (const DrawingItem& item : drawing.items) {
    const Text* text = std::get_if<Text>(&item);
    if (text == nullptr) continue;
    const auto from_text = [&](Property& property) {
      property.at = text->anchor;
      property.orientation = text->orientation;
      property.justification = text->justification;
      property.font = text->font;
      property.hidden = text->hidden;
    };
    if (text->source == TextSource::designator) {
      std::string_view reference = text->text;
      while (reference.ends_with('?')) reference.remove_suffix(1);
      properties[0].value = reference.empty() ? "U" : std::string(reference);
      from_text(properties[0]);
      continue;
    }
    if (text->source != TextSource::parameter) continue;
    const std::string folded = ascii_lower(text->name);
    if (!datasheet_found && !text->text.empty() &&
        std::ranges::find(datasheet_parameters, folded) != std::end(datasheet_parameters)) {
      datasheet_found = true;
      properties[3].value = text->text;
      continue;
    }
    Property parameter{.name = text->name.empty() ? "Parameter" : text->name, .value = text->text};
    from_text(parameter);
    // Names unique, letter case aside, as KiCad looks properties up.
    parameter.name = unique_name(parameter.name, taken, next_suffix, ascii_lower);
    parameters.push_back(std::move(parameter));
  }
  if (locked) properties.push_back({.name = "ki_locked", .font = property_font, .hidden = false});
  properties.push_back({.name = "ki_keywords", .font = property_font});
  properties.push_back({.name = "ki_description", .value = drawing.description, .font = property_font});
  for (Property& parameter : parameters) properties.push_back(std::move(parameter));
  return properties;
}

// The name a symbol is written with: the characters KiCad refuses replaced, unique in the file.
class SymbolNamer {
 public:
  std::string name(std::string_view full_name) {
    return unique_name(kicad_symbol_name(full_name), taken_, next_suffix_,
                       [](const std::string& name) { return name; });
  }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, int> next_suffix_;
};

// Writes the symbol of one component to `piece` (handed to `sink` whenever it passes
// `piece_size`), or fails before writing anything. Every drawing the symbol needs is read first;
// the items are then grouped by unit as references and each item's text is made as it is
// written, so that a component of millions of pins never has its whole text held.
std::expected<void, Error> write_symbol(const Library::State& state, std::size_t index,
                                        SymbolNamer& namer, Losses& losses, std::string& piece,
                                        TextSink& sink) {
  const ComponentName& names = state.components[index];
  std::vector<detail::EveryPart> drawn;
  drawn.reserve(kicad_body_styles);  // `first` stays where it is
  {
    auto first = state.every_part(index, 0);
    if (!first) return std::unexpected(std::move(first.error()));
    drawn.push_back(std::move(*first));
  }
  const detail::EveryPart& first = drawn.front();
  const int parts = first.drawing.part_count;
  const int modes = std::min(first.drawing.display_mode_count, kicad_body_styles);
  losses.display_modes = first.drawing.display_mode_count - modes;
  for (int mode = 1; mode < modes; ++mode) {
    auto read = state.every_part(index, mode);
    if (!read) return std::unexpected(std::move(read.error()));
    drawn.push_back(std::move(*read));
  }

  // The units and body styles that hold items, by (unit, style): unit 0 is every part. Nothing
  // is sized by the part count the file states, only by the items read. Each item is kept as its
  // (mode, index); whether it has a text at all is found by making it once, and its losses are
  // counted then for an item left out, else when it is written.
  std::map<std::pair<int, int>, std::vector<std::pair<int, std::size_t>>> unit_items;
  std::map<int, std::vector<std::string>> pin_names;  // of each part's own pins
  bool every_name_hidden = true;
  bool every_number_hidden = true;
  bool any_pin = false;
  PinTexts pin_texts;
  int highest_unit = 1;
  std::size_t item_count = 0;
  for (int mode = 0; mode < modes; ++mode) {
    const detail::EveryPart& every = drawn[static_cast<std::size_t>(mode)];
    item_count += every.drawing.items.size();
    for (std::size_t i = 0; i < every.drawing.items.size(); ++i) {
      const int owner = every.owners[i];
      if (owner > parts) continue;  // a part the component does not have
      const DrawingItem& item = every.drawing.items[i];
      Losses probe;
      bool empty = false;
      if (const Pin* pin = std::get_if<Pin>(&item)) {
        empty = pin_text(*pin, every.drawing.system_font, pin_texts, probe).empty();
        any_pin = true;
        every_name_hidden = every_name_hidden && !pin->show_name;
        every_number_hidden = every_number_hidden && !pin->show_designator;
        if (pin->show_name && !pin->hidden) {
          pin_texts.name_offset = std::max(pin_texts.name_offset, name_offset(*pin));
        }
        if (mode == 0 && owner > 0) pin_names[owner].push_back(pin->display_name);
      } else {
        empty = std::visit(ItemWriter(probe), item).empty();
      }
      if (empty) {
        losses.pin_marks += probe.pin_marks;
        losses.images += probe.images;
        continue;
      }
      unit_items[{owner, mode + 1}].emplace_back(mode, i);
      highest_unit = std::max(highest_unit, owner);
    }
  }
  // Every part up to the highest that holds items is written in the first body style, so that
  // KiCad counts the units; not when that would be many more units than items.
  if (static_cast<std::size_t>(highest_unit) <= item_count + 1) {
    for (int unit = 1; unit <= highest_unit; ++unit) unit_items.try_emplace({unit, 1});
  } else {
    unit_items.try_emplace({1, 1});
  }

  // Units are interchangeable when every part has the same pin names; else they are locked.
  bool locked = false;
  if (parts > 1) {
    for (auto& [unit, unit_names] : pin_names) std::ranges::sort(unit_names);
    const std::vector<std::string> none;
    const auto names_of = [&](int unit) -> const std::vector<std::string>& {
      const auto found = pin_names.find(unit);
      return found == pin_names.end() ? none : found->second;
    };
    for (const auto& [unit, unit_names] : pin_names) locked = locked || unit_names != names_of(1);
    locked = locked || (pin_names.size() < static_cast<std::size_t>(highest_unit) && !pin_names.empty());
  }

  const auto written = [&] {
    if (piece.size() >= piece_size) {
      if (!sink.failed()) sink.write(piece);
      piece.clear();
    }
  };
  const std::string name = namer.name(names.full_name);
  piece += "  (symbol " + quoted(name);
  pin_texts.names_one_by_one = !every_name_hidden;
  pin_texts.numbers_one_by_one = !every_number_hidden;
  if (any_pin && every_number_hidden) piece += " (pin_numbers hide)";
  piece += " (pin_names (offset " + mm(pin_texts.name_offset) + ")";
  if (any_pin && every_name_hidden) piece += " hide";
  piece += ") (in_bom yes) (on_board yes)\n";
  const std::vector<Property> properties = properties_of(first.drawing, locked);
  for (std::size_t id = 0; id < properties.size(); ++id) piece += property_text(properties[id], id);
  const ItemWriter write_item(losses);
  for (const auto& [key, items] : unit_items) {
    piece += "    (symbol " +
             quoted(name + "_" + std::to_string(key.first) + "_" + std::to_string(key.second)) + "\n";
    for (const auto& [mode, i] : items) {
      const detail::EveryPart& every = drawn[static_cast<std::size_t>(mode)];
      const DrawingItem& item = every.drawing.items[i];
      if (const Pin* pin = std::get_if<Pin>(&item)) {
        piece += pin_text(*pin, every.drawing.system_font, pin_texts, losses);
      } else {
        piece += std::visit(write_item, item);
      }
      written();
      if (sink.failed()) return {};
    }
    piece += "    )\n";
  }
  piece += "  )\n";
  written();
  return {};
}

}  // namespace

KicadExport write_kicad_symbol_library(const Library& library, TextSink& sink) {
  const Library::State& state = detail::LibraryAccess::state(library);
  KicadExport result;
  SymbolNamer namer;
  std::string piece = "(kicad_symbol_lib (version 20211014) (generator tarvel_altium_schlib)\n";
  for (std::size_t index = 0; index < state.components.size(); ++index) {
    if (sink.failed()) return result;
    const std::string& full_name = state.components[index].full_name;
    Losses losses;
    const auto symbol = write_symbol(state, index, namer, losses, piece, sink);
    if (!symbol) {
      result.failures.push_back(
          {symbol.error().code, cfb::detail::message("{}: {}", full_name, symbol.error().message)});
      continue;
    }
    if (const std::string note = losses.note(); !note.empty()) {
      result.notes.push_back(cfb::detail::message("{}: {}", full_name, note));
    }
  }
  piece += ")\n";
  if (!sink.failed()) sink.write(piece);
  return result;
}

}  // namespace altium_schlib
