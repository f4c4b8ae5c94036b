// Draws a symbol document as SVG with a fixed schematic layout: pins are placed by side and
// order only, never by their stored coordinates.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "render_svg.hpp"

namespace altium_schlib {
namespace {

using detail::append_fixed;

using json = nlohmann::json;

// Layout, in SVG user units.
constexpr double row_pitch = 2.54;       // between rows, and between body edges and outer rows
constexpr double body_top = 4.0;         // also the space below the body
constexpr double pin_length = 7.62;
constexpr double left_body_edge = 29.62;
constexpr double body_width = 38.0;
constexpr double right_body_edge = left_body_edge + body_width;
constexpr double body_centre = 48.62;
constexpr double canvas_width = right_body_edge + left_body_edge;  // equal margins
constexpr double vertical_margins = 8.0;  // body top plus the space below the body
constexpr double name_inset = 1.4;
constexpr double number_offset = 0.6;
constexpr double number_lift = 0.5;
constexpr double name_drop = 0.45;
constexpr double title_baseline = 2.8;
constexpr double display_scale = 14.0;

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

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

/// Appends `text` escaped as `esc` describes.
void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '\t': case '\n': case '\r': out += text[i]; continue;
      default: break;
    }
    // Control characters and the noncharacters U+FFFE/U+FFFF (EF BF BE/BF) are not allowed in XML.
    if (byte < 0x20) {
      out += replacement_character;
    } else if (byte == 0xEF && text.size() - i >= 3 && text[i + 1] == '\xBF' &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      out += replacement_character;
      i += 2;
    } else {
      out += text[i];
    }
  }
}


void append_count(std::string& out, std::size_t count) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, count);
  out.append(buffer, result.ptr);
}

struct SidePin {
  std::int64_t key;
  const json* pin;
};

void sort_side(std::vector<SidePin>& side) {
  std::stable_sort(side.begin(), side.end(),
                   [](const SidePin& a, const SidePin& b) { return a.key > b.key; });
}

void append_side(std::string& out, const std::vector<SidePin>& side, bool left) {
  const double inner_x = left ? left_body_edge : right_body_edge;
  const double outer_x = left ? inner_x - pin_length : pin_length + inner_x;
  const double number_x = left ? outer_x + number_offset : outer_x - number_offset;
  const double name_x = left ? name_inset + inner_x : inner_x - name_inset;
  const std::string_view anchor = left ? "start" : "end";
  std::string stripped;
  for (std::size_t i = 0; i < side.size(); ++i) {
    const double row_y = static_cast<double>(i) * row_pitch + (body_top + row_pitch);
    const json& pin = *side[i].pin;

    out += "<line x1=\"";
    append_fixed(out, inner_x, 2);
    out += "\" y1=\"";
    append_fixed(out, row_y, 2);
    out += "\" x2=\"";
    append_fixed(out, outer_x, 2);
    out += "\" y2=\"";
    append_fixed(out, row_y, 2);
    out += "\" stroke=\"#7cb6ff\" stroke-width=\"0.18\"/>";

    out += "<text x=\"";
    append_fixed(out, number_x, 2);
    out += "\" y=\"";
    append_fixed(out, row_y - number_lift, 2);
    out += "\" font-size=\"1.0\" fill=\"#8b949e\" text-anchor=\"";
    out += anchor;
    out += "\">";
    append_escaped(out, text_member(pin, "number", ""));
    out += "</text>";

    out += "<text x=\"";
    append_fixed(out, name_x, 2);
    out += "\" y=\"";
    append_fixed(out, row_y + name_drop, 2);
    out += "\" font-size=\"1.25\" fill=\"#e6edf3\" text-anchor=\"";
    out += anchor;
    out += "\">";
    std::string_view name = text_member(pin, "name", "");
    // Backslashes mark overlined letters in the file format; they are dropped before escaping.
    if (name.find('\\') != std::string_view::npos) {
      stripped.clear();
      for (const char c : name) {
        if (c != '\\') stripped += c;
      }
      name = stripped;
    }
    append_escaped(out, name);
    out += "</text>\n";
  }
}

}  // namespace

namespace detail {

void append_fixed(std::string& out, double value, int decimals) {
  // A double below 2^53 is mantissa * 2^-shift with a 53-bit mantissa, so value * 10^decimals
  // (under 2^60) can be rounded exactly in 64-bit integers: half to even, as std::to_chars
  // rounds. That is the same text as std::to_chars gives, at a small fraction of its cost;
  // larger values, infinities and NaN still go through it.
  constexpr std::uint64_t scales[] = {1, 10, 100};
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7FFU);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int shift = 1075 - (biased_exponent == 0 ? 1 : biased_exponent);
  if (decimals < 0 || decimals > 2 || biased_exponent == 0x7FF || shift < 0) {
    char buffer[400];  // the largest double in fixed notation with 2 decimals fits
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
    return;
  }
  const std::uint64_t mantissa =
      biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const std::uint64_t scaled = mantissa * scales[decimals];
  std::uint64_t units = 0;  // round(value * 10^decimals); a shift of 64 or more leaves under 1/2
  if (shift == 0) {
    units = scaled;
  } else if (shift < 64) {
    units = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (units & 1U) != 0)) ++units;
  }
  char buffer[24];  // a sign, 19 digits and the point
  char* const end = buffer + sizeof buffer;
  char* first = end;
  for (int digit = 0; digit < decimals; ++digit) {
    *--first = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  if (decimals > 0) *--first = '.';
  do {
    *--first = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  if ((bits >> 63) != 0) *--first = '-';  // also "-0.00", as std::to_chars writes it
  out.append(first, end);
}

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

}  // namespace detail

std::string render_symbol_svg(const json& document) {
  const std::string_view title = text_member(document, "module_name", "?");
  const json* pins = member(document, "pins");
  if (pins != nullptr && !pins->is_array()) pins = nullptr;
  const std::size_t pin_count = pins == nullptr ? 0 : pins->size();

  std::vector<SidePin> left;
  std::vector<SidePin> right;
  if (pins != nullptr) {
    for (const json& pin : *pins) {
      (on_left_side(pin) ? left : right).push_back(SidePin{sort_key(pin), &pin});
    }
  }
  sort_side(left);
  sort_side(right);

  const std::size_t row_count = std::max({left.size(), right.size(), std::size_t{1}});
  const double body_height = static_cast<double>(row_count) * row_pitch + row_pitch;
  const double canvas_height = vertical_margins + body_height;

  std::string out;
  // About 330 bytes per pin line plus the fixed lines; longer names just grow the buffer.
  out.reserve(640 + pin_count * 330 + title.size());

  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
  append_fixed(out, canvas_width, 1);
  out += ' ';
  append_fixed(out, canvas_height, 1);
  out += "\" width=\"";
  append_fixed(out, canvas_width * display_scale, 0);
  out += "\" height=\"";
  append_fixed(out, canvas_height * display_scale, 0);
  out += "\" font-family=\"monospace\">\n";

  out += "<rect x=\"0\" y=\"0\" width=\"";
  append_fixed(out, canvas_width, 1);
  out += "\" height=\"";
  append_fixed(out, canvas_height, 1);
  out += "\" fill=\"#0d1117\"/><rect x=\"";
  append_fixed(out, left_body_edge, 2);
  out += "\" y=\"";
  append_fixed(out, body_top, 2);
  out += "\" width=\"";
  append_fixed(out, body_width, 2);
  out += "\" height=\"";
  append_fixed(out, body_height, 2);
  out += "\" fill=\"#10212a\" stroke=\"#00b8b1\" stroke-width=\"0.25\"/>\n";

  append_side(out, left, true);
  append_side(out, right, false);

  out += "<text x=\"";
  append_fixed(out, body_centre, 2);
  out += "\" y=\"";
  append_fixed(out, title_baseline, 2);
  out += "\" font-size=\"1.5\" fill=\"#00e6dc\" text-anchor=\"middle\">";
  append_escaped(out, title);
  out += " (";
  append_count(out, pin_count);
  out += " pins)</text>\n</svg>\n";
  return out;
}

}  // namespace altium_schlib
