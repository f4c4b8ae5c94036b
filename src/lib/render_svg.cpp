// Draws a symbol document as SVG with a fixed schematic layout: pins are placed by side and
// order only, never by their stored coordinates.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/symbol.hpp"
#include "render_svg.hpp"
#include "svg_writer.hpp"

namespace altium_schlib {
namespace {

using detail::Escaped;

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

/// Colours and stroke widths, filled into the element templates by name when the program is
/// compiled: {pin_colour} stands for "#7cb6ff".
constexpr cfb::detail::NamedText paints[] = {
    {"background_colour", "#0d1117"},
    {"body_colour", "#10212a"},
    {"body_outline_colour", "#00b8b1"},
    {"body_outline_width", "0.25"},
    {"pin_colour", "#7cb6ff"},
    {"pin_stroke_width", "0.18"},
    {"pin_number_colour", "#8b949e"},
    {"pin_name_colour", "#e6edf3"},
    {"title_colour", "#00e6dc"},
};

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

/// Appends one element of this layout: `pattern` with the paints above filled in.
template <cfb::detail::PatternText pattern, typename... Arguments>
void append_element(std::string& out, const Arguments&... arguments) {
  detail::write_element<pattern, paints>(out, arguments...);
}

// A pin as the layout sees it: its row order and its two texts, from a document or a symbol.
struct SidePin {
  std::int64_t key;
  std::string_view name;
  std::string_view number;
};

// Where the text goes: kept whole in one string, or handed to a writer in pieces of about
// piece_size bytes, each ending after a whole line, so that a huge symbol's text is never held.
class Sink {
 public:
  static constexpr std::size_t piece_size = std::size_t{64} << 10;

  // The whole text, in a string reserved for `expected_size` bytes.
  explicit Sink(std::size_t expected_size) { out.reserve(expected_size); }
  // Pieces handed to `write`; a longer line (a long name) just grows the buffer.
  explicit Sink(const std::function<bool(std::string_view)>& write) : write_(&write) {
    out.reserve(piece_size + 1024);
  }

  std::string out;

  // Called after each line: hands the text on once it has passed a piece's size. False once the
  // writer has asked to stop.
  bool line_done() { return write_ == nullptr || out.size() < piece_size || hand_on(); }

  // Hands on what is left. False when the writer asks to stop.
  bool finish() { return write_ == nullptr || out.empty() || hand_on(); }

 private:
  bool hand_on() {
    const bool go_on = (*write_)(std::string_view(out));
    out.clear();
    return go_on;
  }

  const std::function<bool(std::string_view)>* write_ = nullptr;
};

void sort_side(std::vector<SidePin>& side) {
  std::stable_sort(side.begin(), side.end(),
                   [](const SidePin& a, const SidePin& b) { return a.key > b.key; });
}

// Draws one side's rows; false once the writer has asked to stop.
bool append_side(Sink& sink, const std::vector<SidePin>& side, bool left) {
  std::string& out = sink.out;
  const double inner_x = left ? left_body_edge : right_body_edge;
  const double outer_x = left ? inner_x - pin_length : pin_length + inner_x;
  const double number_x = left ? outer_x + number_offset : outer_x - number_offset;
  const double name_x = left ? name_inset + inner_x : inner_x - name_inset;
  const std::string_view anchor = left ? "start" : "end";
  std::string stripped;
  for (std::size_t i = 0; i < side.size(); ++i) {
    const double row_y = static_cast<double>(i) * row_pitch + (body_top + row_pitch);
    std::string_view name = side[i].name;
    // Backslashes mark overlined letters in the file format; they are dropped before escaping.
    if (name.find('\\') != std::string_view::npos) {
      stripped.clear();
      for (const char c : name) {
        if (c != '\\') stripped += c;
      }
      name = stripped;
    }

    append_element<
        "<line x1=\"{:.2}\" y1=\"{:.2}\" x2=\"{:.2}\" y2=\"{1:.2}\" stroke=\"{pin_colour}\" "
        "stroke-width=\"{pin_stroke_width}\"/>">(out, inner_x, row_y, outer_x);
    append_element<
        "<text x=\"{:.2}\" y=\"{:.2}\" font-size=\"1.0\" fill=\"{pin_number_colour}\" "
        "text-anchor=\"{}\">{}</text>">(out, number_x, row_y - number_lift, anchor,
                                       Escaped{side[i].number});
    append_element<
        "<text x=\"{:.2}\" y=\"{:.2}\" font-size=\"1.25\" fill=\"{pin_name_colour}\" "
        "text-anchor=\"{}\">{}</text>\n">(out, name_x, row_y + name_drop, anchor, Escaped{name});
    if (!sink.line_done()) return false;
  }
  return true;
}

// Draws the pins of both sides, each in its order once sorted, under `title`, into `sink`.
// False when the writer has asked to stop.
bool render(std::string_view title, std::vector<SidePin>& left, std::vector<SidePin>& right,
            std::size_t pin_count, Sink& sink) {
  sort_side(left);
  sort_side(right);

  const std::size_t row_count = std::max({left.size(), right.size(), std::size_t{1}});
  const double body_height = static_cast<double>(row_count) * row_pitch + row_pitch;
  const double canvas_height = vertical_margins + body_height;

  std::string& out = sink.out;
  append_element<
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {:.1} {:.1}\" width=\"{:.0}\" "
      "height=\"{:.0}\" font-family=\"monospace\">\n">(
      out, canvas_width, canvas_height, canvas_width * display_scale,
      canvas_height * display_scale);
  append_element<
      "<rect x=\"0\" y=\"0\" width=\"{:.1}\" height=\"{:.1}\" fill=\"{background_colour}\"/>">(
      out, canvas_width, canvas_height);
  append_element<
      "<rect x=\"{:.2}\" y=\"{:.2}\" width=\"{:.2}\" height=\"{:.2}\" fill=\"{body_colour}\" "
      "stroke=\"{body_outline_colour}\" stroke-width=\"{body_outline_width}\"/>\n">(
      out, left_body_edge, body_top, body_width, body_height);

  if (!sink.line_done() || !append_side(sink, left, true) || !append_side(sink, right, false)) {
    return false;
  }

  append_element<
      "<text x=\"{:.2}\" y=\"{:.2}\" font-size=\"1.5\" fill=\"{title_colour}\" "
      "text-anchor=\"middle\">{} ({} pins)</text>\n">(out, body_centre, title_baseline,
                                                     Escaped{title}, pin_count);
  out += "</svg>\n";
  return sink.finish();
}

// The whole text: about 330 bytes per pin line plus the fixed lines; longer names just grow it.
std::string render_whole(std::string_view title, std::vector<SidePin>& left,
                         std::vector<SidePin>& right, std::size_t pin_count) {
  Sink sink(640 + pin_count * 330 + title.size());
  (void)render(title, left, right, pin_count, sink);
  return std::move(sink.out);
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

bool render_symbol_svg(const Symbol& symbol, const std::function<bool(std::string_view)>& write) {
  std::vector<SidePin> left;
  std::vector<SidePin> right;
  split_sides(symbol, left, right);
  Sink sink(write);
  return render(symbol.module_name, left, right, symbol.pins.size(), sink);
}

}  // namespace altium_schlib
