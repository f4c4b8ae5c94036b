// Draws a symbol document as SVG with a fixed schematic layout: pins are placed by side and
// order only, never by their stored coordinates.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/canvas.hpp"
#include "altium_schlib/symbol.hpp"
#include "lib/render/svg_canvas.hpp"

namespace altium_schlib {
namespace {

using json = nlohmann::json;

// Layout, in SVG user units.
constexpr double row_pitch = 2.54;       // between rows, and between body edges and outer rows
constexpr double body_top = 4.0;         // also the space below the body
constexpr double pin_length = 7.62;
constexpr double left_body_edge = 29.62;
constexpr double body_width = 38.0;
constexpr double right_body_edge = left_body_edge + body_width;
constexpr double body_centre = left_body_edge + body_width / 2;
constexpr double canvas_width = right_body_edge + left_body_edge;  // equal margins
constexpr double vertical_margins = body_top + body_top;  // equal space above and below the body
constexpr double name_inset = 1.4;
constexpr double number_offset = 0.6;
constexpr double number_lift = 0.5;
constexpr double name_drop = 0.45;
constexpr double title_baseline = 2.8;
constexpr double display_scale = 14.0;

// Colours and stroke widths.
constexpr Colour background_colour{0x0d, 0x11, 0x17};
constexpr Colour body_colour{0x10, 0x21, 0x2a};
constexpr Colour body_outline_colour{0x00, 0xb8, 0xb1};
constexpr double body_outline_width = 0.25;
constexpr Colour pin_colour{0x7c, 0xb6, 0xff};
constexpr double pin_stroke_width = 0.18;
constexpr Colour pin_number_colour{0x8b, 0x94, 0x9e};
constexpr Colour pin_name_colour{0xe6, 0xed, 0xf3};
constexpr Colour title_colour{0x00, 0xe6, 0xdc};
constexpr double number_size = 1.0;
constexpr double name_size = 1.25;
constexpr double title_size = 1.5;
constexpr std::string_view font_family = "monospace";

/// The member `key` of `value`, or nullptr when `value` is not an object or lacks it.
const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

/// The text held in `value`'s member `key`, or `fallback` when it is missing or not text.
std::string_view text_member(const json& value, const char* key, std::string_view fallback) {
  const json* found = member(value, key);
  const auto* text = found == nullptr ? nullptr : found->get_ptr<const json::string_t*>();
  return text == nullptr ? fallback : std::string_view(*text);
}

// nlohmann's get_ptr to number_integer_t also answers for unsigned values (reinterpreting their
// bits), so the unsigned representation is ruled out first.
const json::number_integer_t* signed_integer(const json* value) {
  if (value == nullptr || value->is_number_unsigned()) return nullptr;
  return value->get_ptr<const json::number_integer_t*>();
}

bool on_left_side(const json& pin) {
  // Only the signed representation can be negative; doubles (even -2.0) go right.
  const auto* x = signed_integer(member(pin, "x"));
  return x != nullptr && *x < 0;
}

std::int64_t sort_key(const json& pin) {
  const json* y = member(pin, "y");
  if (y == nullptr) return 0;
  if (const auto* signed_y = signed_integer(y)) return *signed_y;
  if (const auto* unsigned_y = y->get_ptr<const json::number_unsigned_t*>()) {
    constexpr auto int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return *unsigned_y <= int64_max ? static_cast<std::int64_t>(*unsigned_y) : 0;
  }
  return 0;
}

// A pin as the layout sees it: its row order and its two texts, from a document or a symbol.
struct SidePin {
  std::int64_t key;
  std::string_view name;
  std::string_view number;
};

/// `value` (0 or more) to the nearest multiple of 1 / `per_unit`, ties to even, without the C
/// library's rounding functions (the preview command does without libm).
double nearest(double value, double per_unit) {
  const double scaled = value * per_unit;
  auto whole = static_cast<std::uint64_t>(scaled);
  const double rest = scaled - static_cast<double>(whole);
  if (rest > 0.5 || (rest == 0.5 && (whole & 1U) != 0)) ++whole;
  return static_cast<double>(whole) / per_unit;
}

void sort_side(std::vector<SidePin>& side) {
  std::stable_sort(side.begin(), side.end(),
                   [](const SidePin& a, const SidePin& b) { return a.key > b.key; });
}

// Draws one side's rows, a group each; false once the canvas has stopped.
bool draw_side(Canvas& canvas, const std::vector<SidePin>& side, bool left) {
  const double inner_x = left ? left_body_edge : right_body_edge;
  const double outer_x = left ? inner_x - pin_length : pin_length + inner_x;
  const double number_x = left ? outer_x + number_offset : outer_x - number_offset;
  const double name_x = left ? name_inset + inner_x : inner_x - name_inset;
  const TextAlign align = left ? TextAlign::start : TextAlign::end;
  const Paint stub{.fill = std::nullopt,
                   .outline = Pen{.colour = pin_colour, .width = pin_stroke_width},
                   .fill_stated = false};
  const TextStyle number_style{.size = number_size, .colour = pin_number_colour, .align = align};
  const TextStyle name_style{.size = name_size, .colour = pin_name_colour, .align = align};
  std::string stripped;
  for (std::size_t i = 0; i < side.size(); ++i) {
    const double row_y = static_cast<double>(i) * row_pitch + (body_top + row_pitch);
    std::string_view name = side[i].name;
    // Backslashes mark overlined letters in the file format; they are dropped.
    if (name.find('\\') != std::string_view::npos) {
      stripped.clear();
      for (const char c : name) {
        if (c != '\\') stripped += c;
      }
      name = stripped;
    }
    canvas.line({inner_x, row_y}, {outer_x, row_y}, stub);
    canvas.text({number_x, row_y - number_lift}, side[i].number, number_style, {});
    canvas.text({name_x, row_y + name_drop}, name, name_style, {});
    canvas.end_group();
    if (canvas.stopped()) return false;
  }
  return true;
}

// Draws the pins of both sides, each in its order once sorted, under `title`.
void draw_preview(std::string_view title, std::vector<SidePin>& left, std::vector<SidePin>& right,
                  std::size_t pin_count, Canvas& canvas) {
  sort_side(left);
  sort_side(right);

  const std::size_t row_count = std::max({left.size(), right.size(), std::size_t{1}});
  const double body_height = static_cast<double>(row_count) * row_pitch + row_pitch;
  const double canvas_height = vertical_margins + body_height;

  // The page is stated to a tenth of a unit and in whole pixels, as the SVG states it, so that
  // every surface shows the same page.
  canvas.begin(Frame{.x = 0,
                     .y = 0,
                     .width = nearest(canvas_width, 10),
                     .height = nearest(canvas_height, 10),
                     .pixel_width = nearest(canvas_width * display_scale, 1),
                     .pixel_height = nearest(canvas_height * display_scale, 1),
                     .background = background_colour,
                     .font_family = font_family});
  canvas.rectangle({left_body_edge, body_top}, body_width, body_height, 0, 0,
                   Paint{.fill = body_colour,
                         .outline = Pen{.colour = body_outline_colour,
                                        .width = body_outline_width}});
  canvas.end_group();
  if (canvas.stopped() || !draw_side(canvas, left, true) || !draw_side(canvas, right, false)) {
    return;
  }
  std::string heading(title);
  heading += " (";
  heading += std::to_string(pin_count);
  heading += " pins)";
  canvas.text({body_centre, title_baseline}, heading,
              TextStyle{.size = title_size, .colour = title_colour, .align = TextAlign::middle},
              {});
  canvas.end_group();
  canvas.end();
}

// The whole text: about 330 bytes per pin line plus the fixed lines; longer names just grow it.
std::string render_whole(std::string_view title, std::vector<SidePin>& left,
                         std::vector<SidePin>& right, std::size_t pin_count) {
  std::string out;
  out.reserve(640 + pin_count * 330 + title.size());
  detail::SvgCanvas canvas(detail::SvgStyle::preview, out);
  draw_preview(title, left, right, pin_count, canvas);
  return out;
}

// A symbol's pins by side, in stream order: the document holds each coordinate as a signed
// number exactly when it is negative. Each side is reserved at its size, so that the lists of a
// huge symbol take no more than they need.
void split_sides(const Symbol& symbol, std::vector<SidePin>& left, std::vector<SidePin>& right) {
  const auto left_count = static_cast<std::size_t>(std::count_if(
      symbol.pins.begin(), symbol.pins.end(), [](const SymbolPin& pin) { return pin.x < 0; }));
  left.reserve(left_count);
  right.reserve(symbol.pins.size() - left_count);
  for (const SymbolPin& pin : symbol.pins) {
    (pin.x < 0 ? left : right).push_back(SidePin{pin.y, pin.name, pin.number});
  }
}

}  // namespace

std::string render_symbol_svg(const json& document) {
  const std::string_view title = text_member(document, "module_name", "?");
  const json* pins = member(document, "pins");
  if (pins != nullptr && !pins->is_array()) pins = nullptr;

  std::vector<SidePin> left;
  std::vector<SidePin> right;
  if (pins != nullptr) {
    for (const json& pin : *pins) {
      (on_left_side(pin) ? left : right)
          .push_back(SidePin{sort_key(pin), text_member(pin, "name", ""),
                             text_member(pin, "number", "")});
    }
  }
  return render_whole(title, left, right, pins == nullptr ? 0 : pins->size());
}

std::string render_symbol_svg(const Symbol& symbol) {
  std::vector<SidePin> left;
  std::vector<SidePin> right;
  split_sides(symbol, left, right);
  return render_whole(symbol.module_name, left, right, symbol.pins.size());
}

void draw_symbol(const Symbol& symbol, Canvas& canvas) {
  std::vector<SidePin> left;
  std::vector<SidePin> right;
  split_sides(symbol, left, right);
  draw_preview(symbol.module_name, left, right, symbol.pins.size(), canvas);
}

void render_symbol_svg(const Symbol& symbol, TextSink& sink) {
  std::string buffer;
  detail::SvgCanvas canvas(detail::SvgStyle::preview, buffer, sink);
  draw_symbol(symbol, canvas);
}

}  // namespace altium_schlib
