#include "svg_raster.hpp"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utf8_sequence.hpp"

namespace companion {
namespace {

using altium_schlib::Error;
using altium_schlib::ErrorCode;

std::unexpected<Error> cannot_draw(std::string_view cause) {
  return std::unexpected(Error{ErrorCode::render_failed, "cannot draw the SVG: " + std::string(cause)});
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// ---- Markup ---------------------------------------------------------------------------------

struct Attribute {
  std::string_view name;
  std::string_view value;  // as written: entities not replaced
};

/// A start tag: its name, its attributes, and whether it closes itself ("/>").
struct StartTag {
  std::string_view name;
  std::vector<Attribute> attributes;
  bool self_closing = false;

  [[nodiscard]] std::optional<std::string_view> find(std::string_view key) const {
    for (const Attribute& attribute : attributes) {
      if (attribute.name == key) return attribute.value;
    }
    return std::nullopt;
  }
};

/// What comes next in the markup: a start tag, an end tag, character data, or the end.
enum class Token { start_tag, end_tag, characters, end };

/// Reads the markup left to right. No nesting is tracked here; the drawing decides what may
/// follow what.
class MarkupReader {
 public:
  explicit MarkupReader(std::string_view text) : text_(text) {}

  /// The next token. `tag` receives a start tag's name and attributes; `name` an end tag's name;
  /// `characters` the character data up to the next '<', entities not replaced.
  std::expected<Token, Error> next(StartTag& tag, std::string_view& name,
                                   std::string_view& characters) {
    if (at_ >= text_.size()) return Token::end;
    if (text_[at_] != '<') {
      const std::size_t end = std::min(text_.find('<', at_), text_.size());
      characters = text_.substr(at_, end - at_);
      at_ = end;
      return Token::characters;
    }
    ++at_;
    if (at_ < text_.size() && text_[at_] == '/') {
      ++at_;
      name = read_name();
      skip_space();
      if (!take('>')) return cannot_draw("unclosed end tag");
      return Token::end_tag;
    }
    tag.name = read_name();
    tag.attributes.clear();
    tag.self_closing = false;
    if (tag.name.empty()) return cannot_draw("markup other than elements");
    for (;;) {
      skip_space();
      if (take('>')) return Token::start_tag;
      if (take('/')) {
        if (!take('>')) return cannot_draw("unclosed tag");
        tag.self_closing = true;
        return Token::start_tag;
      }
      const std::string_view key = read_name();
      skip_space();
      if (key.empty() || !take('=')) return cannot_draw("an attribute without a value");
      skip_space();
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
        return cannot_draw("an attribute value without quotes");
      }
      const char quote = text_[at_++];
      const std::size_t end = text_.find(quote, at_);
      if (end == std::string_view::npos) return cannot_draw("an unclosed attribute value");
      tag.attributes.push_back({key, text_.substr(at_, end - at_)});
      at_ = end + 1;
    }
  }

 private:
  std::string_view read_name() {
    const std::size_t begin = at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      const bool name_character = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' ||
                                  c == '.';
      if (!name_character) break;
      ++at_;
    }
    return text_.substr(begin, at_ - begin);
  }
  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

/// Appends `text` with XML's entity and character references replaced; an unknown reference
/// stays as written.
void append_unescaped(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t amp = text.find('&', at);
    out.append(text.substr(at, amp == std::string_view::npos ? amp : amp - at));
    if (amp == std::string_view::npos) return;
    const std::size_t semicolon = text.find(';', amp);
    const std::string_view entity =
        semicolon == std::string_view::npos ? "" : text.substr(amp + 1, semicolon - amp - 1);
    bool known = true;
    if (entity == "amp") {
      out += '&';
    } else if (entity == "lt") {
      out += '<';
    } else if (entity == "gt") {
      out += '>';
    } else if (entity == "quot") {
      out += '"';
    } else if (entity == "apos") {
      out += '\'';
    } else if (entity.size() > 1 && entity[0] == '#') {
      const bool hex = entity[1] == 'x' || entity[1] == 'X';
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      known = error == std::errc{} && end == digits.data() + digits.size();
      // A reference to no character (NUL, a surrogate, past U+10FFFF) stands for U+FFFD.
      const bool character = code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
      if (known) common::utf8::append(out, character ? code : 0xFFFD);
    } else {
      known = false;
    }
    if (!known) {
      out += '&';
      at = amp + 1;
    } else {
      at = semicolon + 1;
    }
  }
}

// ---- Values ---------------------------------------------------------------------------------

/// Reads numbers separated by blanks or commas, as coordinates, points and lists are written.
class NumberReader {
 public:
  explicit NumberReader(std::string_view text) : text_(text) {}

  /// The next number; none at the end or where no number stands.
  std::optional<double> next() {
    skip_separators();
    double value = 0;
    const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
    if (error != std::errc{}) return std::nullopt;
    at_ = static_cast<std::size_t>(end - text_.data());
    return value;
  }
  /// The next letter, as a path command; none when a number or the end comes first.
  std::optional<char> command() {
    skip_separators();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    ++at_;
    return c;
  }
  bool at_end() {
    skip_separators();
    return at_ >= text_.size();
  }

 private:
  void skip_separators() {
    while (at_ < text_.size() && (is_space(text_[at_]) || text_[at_] == ',')) ++at_;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<double> number(std::string_view text) {
  NumberReader reader(text);
  const auto value = reader.next();
  if (!value || !reader.at_end() || !std::isfinite(*value)) return std::nullopt;
  return value;
}

double number_or(const StartTag& tag, std::string_view key, double fallback) {
  const auto text = tag.find(key);
  if (!text) return fallback;
  return number(*text).value_or(fallback);
}

struct Colour {
  double red = 0;
  double green = 0;
  double blue = 0;
};

/// A paint: "none" gives none; "#rrggbb" its colour; anything else `fallback`.
std::optional<Colour> paint(std::optional<std::string_view> text, std::optional<Colour> fallback) {
  if (!text) return fallback;
  if (*text == "none") return std::nullopt;
  if (text->size() != 7 || (*text)[0] != '#') return fallback;
  std::uint32_t rgb = 0;
  const auto [end, error] = std::from_chars(text->data() + 1, text->data() + 7, rgb, 16);
  if (error != std::errc{} || end != text->data() + 7) return fallback;
  return Colour{static_cast<double>(rgb >> 16 & 0xFFU) / 255,
                static_cast<double>(rgb >> 8 & 0xFFU) / 255, static_cast<double>(rgb & 0xFFU) / 255};
}

constexpr Colour black{};

void set_colour(cairo_t* context, const Colour& colour) {
  cairo_set_source_rgb(context, colour.red, colour.green, colour.blue);
}

// ---- Shapes ---------------------------------------------------------------------------------

/// Adds an elliptical arc around (cx, cy) from angle `from` by `sweep` radians (positive: the
/// way y grows from x), the ellipse's axes turned by `rotation`.
void add_elliptical_arc(cairo_t* context, double cx, double cy, double rx, double ry,
                        double rotation, double from, double sweep) {
  cairo_save(context);
  cairo_translate(context, cx, cy);
  cairo_rotate(context, rotation);
  cairo_scale(context, rx, ry);
  if (sweep >= 0) {
    cairo_arc(context, 0, 0, 1, from, from + sweep);
  } else {
    cairo_arc_negative(context, 0, 0, 1, from, from + sweep);
  }
  cairo_restore(context);
}

/// The path's arc command from the current point (x1, y1) to (x2, y2): the endpoint form turned
/// into centre and angles, radii scaled up when too small to reach, a zero radius a line.
void add_svg_arc(cairo_t* context, double x1, double y1, double rx, double ry, double degrees,
                 bool large, bool sweep, double x2, double y2) {
  if (x1 == x2 && y1 == y2) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    cairo_line_to(context, x2, y2);
    return;
  }
  const double phi = degrees * std::numbers::pi / 180;
  const double cos_phi = std::cos(phi);
  const double sin_phi = std::sin(phi);
  const double dx = (x1 - x2) / 2;
  const double dy = (y1 - y2) / 2;
  const double x1p = cos_phi * dx + sin_phi * dy;
  const double y1p = -sin_phi * dx + cos_phi * dy;
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double denominator = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  double coefficient = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
  if (large == sweep) coefficient = -coefficient;
  const double cxp = coefficient * rx * y1p / ry;
  const double cyp = -coefficient * ry * x1p / rx;
  const double cx = cos_phi * cxp - sin_phi * cyp + (x1 + x2) / 2;
  const double cy = sin_phi * cxp + cos_phi * cyp + (y1 + y2) / 2;
  const double ux = (x1p - cxp) / rx;
  const double uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx;
  const double vy = (-y1p - cyp) / ry;
  const double from = std::atan2(uy, ux);
  double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  add_elliptical_arc(context, cx, cy, rx, ry, phi, from, delta);
}

/// Adds the path data `d` (absolute M, L, H, V, C, Q, A and Z; a command's further number groups
/// repeat it, after M as L). Stops at the first thing it cannot read, as SVG does, keeping what
/// came before.
void add_path_data(cairo_t* context, std::string_view d) {
  NumberReader reader(d);
  char command = 0;
  double x = 0;
  double y = 0;
  double start_x = 0;
  double start_y = 0;
  const auto read = [&reader](std::initializer_list<double*> targets) {
    for (double* target : targets) {
      const auto value = reader.next();
      if (!value || !std::isfinite(*value)) return false;
      *target = *value;
    }
    return true;
  };
  while (!reader.at_end()) {
    if (const auto letter = reader.command()) {
      command = *letter;
      if (command == 'Z' || command == 'z') {
        cairo_close_path(context);
        x = start_x;
        y = start_y;
        continue;
      }
    } else if (command == 0) {
      return;
    }
    switch (command) {
      case 'M':
        if (!read({&x, &y})) return;
        cairo_move_to(context, x, y);
        start_x = x;
        start_y = y;
        command = 'L';
        break;
      case 'L':
        if (!read({&x, &y})) return;
        cairo_line_to(context, x, y);
        break;
      case 'H':
        if (!read({&x})) return;
        cairo_line_to(context, x, y);
        break;
      case 'V':
        if (!read({&y})) return;
        cairo_line_to(context, x, y);
        break;
      case 'C': {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (!read({&x1, &y1, &x2, &y2, &x, &y})) return;
        cairo_curve_to(context, x1, y1, x2, y2, x, y);
        break;
      }
      case 'Q': {
        double qx = 0, qy = 0, ex = 0, ey = 0;
        if (!read({&qx, &qy, &ex, &ey})) return;
        cairo_curve_to(context, x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y),
                       ex + 2.0 / 3 * (qx - ex), ey + 2.0 / 3 * (qy - ey), ex, ey);
        x = ex;
        y = ey;
        break;
      }
      case 'A': {
        double rx = 0, ry = 0, rotation = 0, large = 0, sweep = 0, ex = 0, ey = 0;
        if (!read({&rx, &ry, &rotation, &large, &sweep, &ex, &ey})) return;
        add_svg_arc(context, x, y, rx, ry, rotation, large != 0, sweep != 0, ex, ey);
        x = ex;
        y = ey;
        break;
      }
      default: return;  // a relative or unknown command: nothing more is drawn
    }
  }
}

/// Adds the points "x,y x,y ..." as one line; a lone last coordinate is left out.
void add_points(cairo_t* context, std::string_view points) {
  NumberReader reader(points);
  bool first = true;
  for (;;) {
    const auto x = reader.next();
    const auto y = x ? reader.next() : std::nullopt;
    if (!y) return;
    if (first) {
      cairo_move_to(context, *x, *y);
    } else {
      cairo_line_to(context, *x, *y);
    }
    first = false;
  }
}

void add_rectangle(cairo_t* context, const StartTag& tag) {
  const double x = number_or(tag, "x", 0);
  const double y = number_or(tag, "y", 0);
  const double width = number_or(tag, "width", 0);
  const double height = number_or(tag, "height", 0);
  if (!(width > 0) || !(height > 0)) return;
  // One radius given stands for both; each is at most half the side.
  const auto rx_given = tag.find("rx") ? number_or(tag, "rx", -1) : -1;
  const auto ry_given = tag.find("ry") ? number_or(tag, "ry", -1) : -1;
  double rx = rx_given >= 0 ? rx_given : std::max(ry_given, 0.0);
  double ry = ry_given >= 0 ? ry_given : std::max(rx_given, 0.0);
  rx = std::min(rx, width / 2);
  ry = std::min(ry, height / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(context, x, y, width, height);
    return;
  }
  constexpr double quarter = std::numbers::pi / 2;
  cairo_new_sub_path(context);
  add_elliptical_arc(context, x + width - rx, y + ry, rx, ry, 0, -quarter, quarter);
  add_elliptical_arc(context, x + width - rx, y + height - ry, rx, ry, 0, 0, quarter);
  add_elliptical_arc(context, x + rx, y + height - ry, rx, ry, 0, quarter, quarter);
  add_elliptical_arc(context, x + rx, y + ry, rx, ry, 0, 2 * quarter, quarter);
  cairo_close_path(context);
}

/// Adds the shape of a shape element to the context's path; false for any other element.
bool add_shape(cairo_t* context, const StartTag& tag) {
  const std::string_view name = tag.name;
  if (name == "rect") {
    add_rectangle(context, tag);
  } else if (name == "line") {
    cairo_move_to(context, number_or(tag, "x1", 0), number_or(tag, "y1", 0));
    cairo_line_to(context, number_or(tag, "x2", 0), number_or(tag, "y2", 0));
  } else if (name == "polyline" || name == "polygon") {
    add_points(context, tag.find("points").value_or(""));
    if (name == "polygon") cairo_close_path(context);
  } else if (name == "circle" || name == "ellipse") {
    const double rx = number_or(tag, name == "circle" ? "r" : "rx", 0);
    const double ry = name == "circle" ? rx : number_or(tag, "ry", 0);
    if (rx > 0 && ry > 0) {
      cairo_new_sub_path(context);
      add_elliptical_arc(context, number_or(tag, "cx", 0), number_or(tag, "cy", 0), rx, ry, 0, 0,
                         2 * std::numbers::pi);
      cairo_close_path(context);
    }
  } else if (name == "path") {
    add_path_data(context, tag.find("d").value_or(""));
  } else {
    return false;
  }
  return true;
}

/// Fills, then strokes, the path, as the element's paint attributes say, and clears it.
/// `pixels_per_unit` turns user units into device pixels, for a non-scaling stroke.
void paint_path(cairo_t* context, const StartTag& tag, double pixels_per_unit) {
  if (const auto fill = paint(tag.find("fill"), black)) {
    set_colour(context, *fill);
    cairo_fill_preserve(context);
  }
  const auto stroke = paint(tag.find("stroke"), std::nullopt);
  const double width = number_or(tag, "stroke-width", 1);
  if (stroke && width > 0) {
    const bool non_scaling = tag.find("vector-effect") == "non-scaling-stroke";
    const std::string_view cap = tag.find("stroke-linecap").value_or("butt");
    const std::string_view join = tag.find("stroke-linejoin").value_or("miter");
    cairo_set_line_cap(context, cap == "round"    ? CAIRO_LINE_CAP_ROUND
                                : cap == "square" ? CAIRO_LINE_CAP_SQUARE
                                                  : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(context, join == "round"   ? CAIRO_LINE_JOIN_ROUND
                                 : join == "bevel" ? CAIRO_LINE_JOIN_BEVEL
                                                   : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(context, 4);
    // Dash lengths are in user units either way; a list that is empty, negative or all zero
    // draws a solid line.
    std::vector<double> dashes;
    double total = 0;
    bool valid = true;
    NumberReader reader(tag.find("stroke-dasharray").value_or(""));
    while (const auto length = reader.next()) {
      valid = valid && *length >= 0;
      total += *length;
      dashes.push_back(non_scaling ? *length * pixels_per_unit : *length);
    }
    if (!valid || !(total > 0)) dashes.clear();
    cairo_save(context);
    if (non_scaling) cairo_identity_matrix(context);
    cairo_set_line_width(context, width);
    cairo_set_dash(context, dashes.data(), static_cast<int>(dashes.size()), 0);
    set_colour(context, *stroke);
    cairo_stroke_preserve(context);
    cairo_restore(context);
  }
  cairo_new_path(context);
}

// ---- Text -----------------------------------------------------------------------------------

struct PatternRelease {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetRelease {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct FontFaceRelease {
  void operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
};
struct FontOptionsRelease {
  void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};
struct GlyphsRelease {
  void operator()(cairo_glyph_t* glyphs) const { cairo_glyph_free(glyphs); }
};

std::unexpected<Error> out_of_memory() { return std::unexpected(Error{ErrorCode::out_of_memory, "out of memory"}); }

/// A text element's characters with white space collapsed as SVG collapses it by default (line
/// breaks dropped, tabs as spaces, runs of spaces as one, none at either end), and the byte
/// ranges of its overlined tspans.
struct TextContent {
  std::string characters;
  std::vector<std::pair<std::size_t, std::size_t>> overlines;

  void append(std::string_view raw) {
    scratch_.clear();
    append_unescaped(scratch_, raw);
    for (char c : scratch_) {
      if (c == '\n' || c == '\r') continue;
      if (c == '\t') c = ' ';
      if (c == ' ' && (characters.empty() || characters.back() == ' ')) continue;
      characters += c;
    }
  }
  void finish() {
    if (!characters.empty() && characters.back() == ' ') characters.pop_back();
    for (auto& [begin, end] : overlines) {
      begin = std::min(begin, characters.size());
      end = std::min(end, characters.size());
    }
  }

 private:
  std::string scratch_;
};

/// The text of one <text> element as drawn: where its anchor is, how it is aligned and turned,
/// its font and colour.
struct TextStyle {
  double x = 0;
  double y = 0;
  double shift = 0;  // dy, in user units
  std::string_view family;
  double size = 16;
  bool bold = false;
  bool italic = false;
  std::optional<Colour> fill = black;
  std::string_view anchor = "start";
  double rotation = 0;  // degrees, clockwise on the page
  double rotation_x = 0;
  double rotation_y = 0;
};

/// Reads "rotate(a)" or "rotate(a cx cy)"; false for any other transform.
bool read_rotation(std::string_view transform, TextStyle& style) {
  constexpr std::string_view prefix = "rotate(";
  if (!transform.starts_with(prefix) || !transform.ends_with(')')) return false;
  NumberReader reader(transform.substr(prefix.size(), transform.size() - prefix.size() - 1));
  const auto angle = reader.next();
  if (!angle) return false;
  style.rotation = *angle;
  if (const auto cx = reader.next()) {
    const auto cy = reader.next();
    if (!cy) return false;
    style.rotation_x = *cx;
    style.rotation_y = *cy;
  }
  return reader.at_end();
}

std::expected<TextStyle, Error> text_style(const StartTag& tag, std::string_view inherited_family) {
  TextStyle style;
  style.x = number_or(tag, "x", 0);
  style.y = number_or(tag, "y", 0);
  style.family = tag.find("font-family").value_or(inherited_family);
  style.size = number_or(tag, "font-size", 16);
  style.bold = tag.find("font-weight") == "bold";
  style.italic = tag.find("font-style") == "italic";
  style.fill = paint(tag.find("fill"), black);
  style.anchor = tag.find("text-anchor").value_or("start");
  if (const auto dy = tag.find("dy")) {
    if (dy->ends_with("em")) {
      style.shift = number(dy->substr(0, dy->size() - 2)).value_or(0) * style.size;
    } else {
      style.shift = number(*dy).value_or(0);
    }
  }
  if (const auto transform = tag.find("transform"); transform && !read_rotation(*transform, style)) {
    return cannot_draw("a transform other than rotate");
  }
  return style;
}

/// Loads the system's font configuration, once for the process; later calls say how the first
/// went. Fontconfig loading itself while memory runs short can crash, so a program loads it
/// (load_fonts) before its workers start and before images take memory; when that failed, no
/// text is written ("cannot load the font configuration").
bool load_font_configuration() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] { loaded = FcInit() == FcTrue; });
  return loaded;
}

/// The fonts that write one family in one weight and slant, best first as fontconfig sorts them
/// for it: each character is written in the first that has it, so a name in a script that the
/// family lacks still shows.
class FontChoice {
 public:
  /// The fonts for the family, bold or not, italic or not. Fails only when memory runs out; with
  /// no font on the system the choice is empty and writes nothing.
  static std::expected<FontChoice, Error> make(const std::string& family, bool bold, bool italic) {
    FontChoice choice;
    choice.pattern_.reset(FcPatternCreate());
    if (!choice.pattern_) return out_of_memory();
    FcPattern* pattern = choice.pattern_.get();
    if (!FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) ||
        !FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR) ||
        !FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN) ||
        !FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
      return out_of_memory();
    }
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultMatch;
    choice.fonts_.reset(FcFontSort(nullptr, pattern, FcTrue, nullptr, &result));
    if (choice.fonts_) choice.faces_.resize(static_cast<std::size_t>(choice.fonts_->nfont));
    return choice;
  }

  [[nodiscard]] bool empty() const { return faces_.empty(); }

  /// The first font that has the character `code`; the best font when none has it.
  [[nodiscard]] std::size_t font_for(FcChar32 code) const {
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      FcCharSet* characters = nullptr;
      if (FcPatternGetCharSet(fonts_->fonts[i], FC_CHARSET, 0, &characters) == FcResultMatch &&
          FcCharSetHasChar(characters, code)) {
        return i;
      }
    }
    return 0;
  }

  /// The cairo face of font `i`, made when first asked for; null when memory runs out.
  cairo_font_face_t* face(std::size_t i) {
    const std::lock_guard lock(*faces_mutex_);
    if (!faces_[i]) {
      const std::unique_ptr<FcPattern, PatternRelease> prepared(
          FcFontRenderPrepare(nullptr, pattern_.get(), fonts_->fonts[i]));
      if (!prepared) return nullptr;
      std::unique_ptr<cairo_font_face_t, FontFaceRelease> face(
          cairo_ft_font_face_create_for_pattern(prepared.get()));
      if (cairo_font_face_status(face.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
      faces_[i] = std::move(face);
    }
    return faces_[i].get();
  }

 private:
  std::unique_ptr<FcPattern, PatternRelease> pattern_;
  std::unique_ptr<FcFontSet, FontSetRelease> fonts_;
  std::vector<std::unique_ptr<cairo_font_face_t, FontFaceRelease>> faces_;
  std::unique_ptr<std::mutex> faces_mutex_ = std::make_unique<std::mutex>();
};

/// The font choices of the process, each looked up once, under one lock, whichever thread asks
/// first. Most are looked up by load_fonts before any image takes memory.
class FontCatalogue {
 public:
  static FontCatalogue& instance() {
    static FontCatalogue catalogue;
    return catalogue;
  }

  /// The choice for `family` in that weight and slant. `lookups_left` counts down the new
  /// lookups an image may still make; at zero, a family not looked up yet is written in the
  /// first choice of the process, so a file cannot make every text a font search.
  std::expected<FontChoice*, Error> find(std::string_view family, bool bold, bool italic,
                                         std::size_t& lookups_left) {
    std::string key(family.substr(0, most_family_bytes));
    key += bold ? "\nbold" : "\nregular";
    key += italic ? "\nitalic" : "\nroman";
    const std::lock_guard lock(mutex_);
    for (auto& [known, fonts] : choices_) {
      if (known == key) return fonts.get();
    }
    if ((lookups_left == 0 || choices_.size() >= most_choices) && !choices_.empty()) {
      return choices_.front().second.get();
    }
    if (!has_room(lookup_room)) return out_of_memory();  // fontconfig needs the room
    auto fonts = FontChoice::make(std::string(family.substr(0, most_family_bytes)), bold, italic);
    if (!fonts) return std::unexpected(fonts.error());
    if (lookups_left > 0) --lookups_left;
    choices_.emplace_back(std::move(key), std::make_unique<FontChoice>(std::move(*fonts)));
    FontChoice* choice = choices_.back().second.get();
    // The face of the best font is made now too, while there is room.
    if (!choice->empty() && choice->face(0) == nullptr) return out_of_memory();
    return choice;
  }

 private:
  static constexpr std::size_t most_family_bytes = 256;
  static constexpr std::size_t most_choices = 256;
  static constexpr std::size_t lookup_room = std::size_t{8} << 20;

  std::mutex mutex_;
  std::vector<std::pair<std::string, std::unique_ptr<FontChoice>>> choices_;
};

/// Writes texts with cairo's own glyph drawing, fonts chosen by fontconfig: C libraries that
/// report running out of memory, so an image that cannot be made fails alone. Every text is
/// set at one reference size and cairo scales and turns it onto the image, so advances do not
/// depend on the image's size and glyphs are still made at their size on the image. Each thread
/// keeps its own painter (its buffers); fonts are looked up once per process.
class TextPainter {
 public:
  static TextPainter& of_this_thread() {
    thread_local TextPainter painter;
    return painter;
  }

  /// Draws one text; `lookups_left` as FontCatalogue::find takes it.
  std::expected<void, Error> draw(cairo_t* context, const TextStyle& style, TextContent& content,
                                  std::size_t& lookups_left) {
    content.finish();
    if (content.characters.empty() || !style.fill || !(style.size > 0)) return {};
    auto fonts = choice(style, lookups_left);
    if (!fonts) return std::unexpected(fonts.error());
    if ((*fonts)->empty()) return {};

    // The characters in runs of one font each.
    runs_.clear();
    const std::string& text = content.characters;
    for (std::size_t at = 0; at < text.size();) {
      FcChar32 code = 0;
      const int length = FcUtf8ToUcs4(reinterpret_cast<const FcChar8*>(text.data() + at), &code,
                                      static_cast<int>(text.size() - at));
      if (length <= 0) return {};  // not UTF-8: the renderers never write such text
      const std::size_t font = (*fonts)->font_for(code);
      if (runs_.empty() || runs_.back().font != font) runs_.push_back({font, at, at, 0, 0});
      at += static_cast<std::size_t>(length);
      runs_.back().end = at;
    }

    cairo_save(context);
    if (style.rotation != 0) {
      cairo_translate(context, style.rotation_x, style.rotation_y);
      cairo_rotate(context, style.rotation * std::numbers::pi / 180);
      cairo_translate(context, -style.rotation_x, -style.rotation_y);
    }
    cairo_translate(context, style.x, style.y + style.shift);
    const double ratio = std::min(style.size, largest_size) / layout_size;
    cairo_scale(context, ratio, ratio);
    cairo_set_font_options(context, options_.get());
    cairo_set_font_size(context, layout_size);
    const auto drawn = draw_runs(context, style, content, **fonts);
    cairo_restore(context);
    return drawn;
  }

 private:
  TextPainter() : options_(cairo_font_options_create()) {
    // Advances as designed, not rounded to whole pixels: at thumbnail sizes rounding would move
    // the letters of a name apart.
    cairo_font_options_set_hint_metrics(options_.get(), CAIRO_HINT_METRICS_OFF);
  }

  /// The size every text is set at, in layout units, and the largest drawn.
  static constexpr double layout_size = 100;
  static constexpr double largest_size = 1e6;
  // In em: where an overline is drawn above the baseline, and how thick.
  static constexpr double overline_height = 0.78;
  static constexpr double overline_thickness = 0.05;

  struct Run {
    std::size_t font;
    std::size_t begin;  // bytes of the text
    std::size_t end;
    double x;        // where it starts, from the text's start, in layout units
    double advance;  // its width
  };

  std::expected<FontChoice*, Error> choice(const TextStyle& style, std::size_t& lookups_left) {
    if (!load_font_configuration()) {
      return std::unexpected(Error{ErrorCode::render_failed, "cannot load the font configuration"});
    }
    return FontCatalogue::instance().find(style.family, style.bold, style.italic, lookups_left);
  }

  /// Sets the font of run `run` on the context; false when its face cannot be made.
  static bool select(cairo_t* context, FontChoice& fonts, const Run& run) {
    cairo_font_face_t* face = fonts.face(run.font);
    if (face == nullptr) return false;
    cairo_set_font_face(context, face);
    return cairo_status(context) == CAIRO_STATUS_SUCCESS;
  }

  /// Measures the runs, then draws them with the anchor at the origin, and the overlines.
  std::expected<void, Error> draw_runs(cairo_t* context, const TextStyle& style,
                                       const TextContent& content, FontChoice& fonts) {
    double advance = 0;
    for (Run& run : runs_) {
      if (!select(context, fonts, run)) return out_of_memory();
      segment_.assign(content.characters, run.begin, run.end - run.begin);
      cairo_text_extents_t extents{};
      cairo_text_extents(context, segment_.c_str(), &extents);
      run.x = advance;
      run.advance = extents.x_advance;
      advance += extents.x_advance;
    }
    const double offset = style.anchor == "middle" ? advance / 2
                          : style.anchor == "end"  ? advance
                                                   : 0;
    set_colour(context, *style.fill);
    for (const Run& run : runs_) {
      if (!select(context, fonts, run)) return out_of_memory();
      cairo_glyph_t* raw_glyphs = nullptr;
      int glyph_count = 0;
      const cairo_status_t status = cairo_scaled_font_text_to_glyphs(
          cairo_get_scaled_font(context), run.x - offset, 0, content.characters.data() + run.begin,
          static_cast<int>(run.end - run.begin), &raw_glyphs, &glyph_count, nullptr, nullptr,
          nullptr);
      const std::unique_ptr<cairo_glyph_t, GlyphsRelease> glyphs(raw_glyphs);
      if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(Error{ErrorCode::render_failed, cairo_status_to_string(status)});
      cairo_show_glyphs(context, glyphs.get(), glyph_count);
    }

    // Overlines just above the capitals, as an active-low name is written by hand.
    const double thickness = layout_size * overline_thickness;
    const double over_y = -layout_size * overline_height - thickness / 2;
    for (const auto& [begin, end] : content.overlines) {
      if (begin >= end) continue;
      const auto from = x_at(context, fonts, content, begin);
      const auto to = x_at(context, fonts, content, end);
      if (!from || !to) return out_of_memory();
      cairo_rectangle(context, *from - offset, over_y, *to - *from, thickness);
    }
    cairo_fill(context);
    return {};
  }

  /// Where the character at byte `index` starts, from the text's start.
  std::optional<double> x_at(cairo_t* context, FontChoice& fonts, const TextContent& content,
                             std::size_t index) {
    for (const Run& run : runs_) {
      if (index >= run.end) continue;
      if (index <= run.begin) return run.x;
      if (!select(context, fonts, run)) return std::nullopt;
      segment_.assign(content.characters, run.begin, index - run.begin);
      cairo_text_extents_t extents{};
      cairo_text_extents(context, segment_.c_str(), &extents);
      return run.x + extents.x_advance;
    }
    return runs_.empty() ? 0 : runs_.back().x + runs_.back().advance;
  }

  std::unique_ptr<cairo_font_options_t, FontOptionsRelease> options_;
  std::vector<Run> runs_;
  std::string segment_;
};

// ---- The document ---------------------------------------------------------------------------

/// The root's viewBox mapped onto (0, 0, width, height): scaled alike both ways to fit, centred.
/// Returns the pixels per user unit; none when the viewBox is missing or empty.
std::optional<double> set_view(cairo_t* context, const StartTag& root, double width,
                               double height) {
  NumberReader reader(root.find("viewBox").value_or(""));
  const auto min_x = reader.next();
  const auto min_y = reader.next();
  const auto view_width = reader.next();
  const auto view_height = reader.next();
  if (!view_height || !(*view_width > 0) || !(*view_height > 0)) return std::nullopt;
  const double scale = std::min(width / *view_width, height / *view_height);
  cairo_translate(context, (width - *view_width * scale) / 2 - *min_x * scale,
                  (height - *view_height * scale) / 2 - *min_y * scale);
  cairo_scale(context, scale, scale);
  return scale;
}

}  // namespace

bool has_room(std::size_t bytes) {
  void* probe = std::malloc(bytes);
  // The pointer is used where the compiler cannot see, so the pair is not optimised away.
  asm volatile("" : : "r"(probe) : "memory");
  std::free(probe);
  return probe != nullptr;
}

bool load_fonts(std::string_view family) {
  if (!load_font_configuration()) return false;
  std::size_t lookups_left = 1;
  return FontCatalogue::instance().find(family, false, false, lookups_left).has_value();
}

std::expected<SvgSize, Error> svg_size(std::string_view svg) {
  MarkupReader reader(svg);
  StartTag root;
  std::string_view name;
  std::string_view characters;
  auto token = reader.next(root, name, characters);
  while (token && *token == Token::characters) token = reader.next(root, name, characters);
  if (!token) return std::unexpected(token.error());
  const double width = *token == Token::start_tag ? number_or(root, "width", 0) : 0;
  const double height = *token == Token::start_tag ? number_or(root, "height", 0) : 0;
  if (root.name != "svg" || !(width > 0) || !(height > 0)) {
    return std::unexpected(Error{ErrorCode::render_failed, "the SVG has no size in pixels"});
  }
  return SvgSize{width, height};
}

std::expected<void, Error> draw_svg(cairo_t* context, std::string_view svg, double width,
                                    double height) {
  MarkupReader reader(svg);
  StartTag tag;
  std::string_view name;
  std::string_view characters;
  std::string_view inherited_family;
  double pixels_per_unit = 1;
  bool in_root = false;
  std::size_t lookups_left = most_font_lookups;
  cairo_save(context);
  const auto result = [&]() -> std::expected<void, Error> {
    for (;;) {
      const auto token = reader.next(tag, name, characters);
      if (!token) return std::unexpected(token.error());
      if (*token == Token::end) return cannot_draw("no end of the root element");
      if (*token == Token::characters) continue;  // white space between elements
      if (*token == Token::end_tag) {
        if (name == "svg" && in_root) return {};
        return cannot_draw("an unexpected end tag");
      }
      if (!in_root) {
        if (tag.name != "svg" || tag.self_closing) return cannot_draw("no svg root element");
        const auto scale = set_view(context, tag, width, height);
        if (!scale) return {};  // an empty view shows nothing
        pixels_per_unit = *scale;
        inherited_family = tag.find("font-family").value_or("sans-serif");
        in_root = true;
        continue;
      }
      if (add_shape(context, tag)) {
        if (!tag.self_closing) return cannot_draw("a shape with content");
        paint_path(context, tag, pixels_per_unit);
        continue;
      }
      if (tag.name != "text") return cannot_draw("an unexpected element");
      if (tag.self_closing) continue;
      auto style = text_style(tag, inherited_family);
      if (!style) return std::unexpected(style.error());
      // The characters, with each tspan's range: tspans hold text only, one level deep.
      TextContent content;
      bool in_tspan = false;
      std::size_t tspan_begin = 0;
      bool tspan_overlined = false;
      for (;;) {
        const auto inner = reader.next(tag, name, characters);
        if (!inner) return std::unexpected(inner.error());
        if (*inner == Token::end) return cannot_draw("an unclosed text");
        if (*inner == Token::characters) {
          content.append(characters);
        } else if (*inner == Token::start_tag) {
          if (tag.name != "tspan" || in_tspan) {
            return cannot_draw("an unexpected element in a text");
          }
          if (tag.self_closing) continue;
          in_tspan = true;
          tspan_begin = content.characters.size();
          tspan_overlined = tag.find("text-decoration") == "overline";
        } else if (name == "tspan" && in_tspan) {
          if (tspan_overlined) content.overlines.emplace_back(tspan_begin, content.characters.size());
          in_tspan = false;
        } else if (name == "text" && !in_tspan) {
          break;
        } else {
          return cannot_draw("an unexpected end tag in a text");
        }
      }
      if (auto drawn = TextPainter::of_this_thread().draw(context, *style, content, lookups_left);
          !drawn) {
        return drawn;
      }
    }
  }();
  cairo_restore(context);
  return result;
}

}  // namespace companion
