// Draws a symbol document as SVG with a fixed schematic layout: pins are placed by side and
// order only, never by their stored coordinates.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "altium_schlib/altium_schlib.hpp"
#include "altium_schlib/symbol.hpp"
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
struct Paint {
  std::string_view name;
  std::string_view text;
};
constexpr Paint paints[] = {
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

/// Text for a {} placeholder that is written through esc.
struct Escaped {
  std::string_view text;
};

// The four kinds of template argument: a number with the placeholder's decimals, a count in
// decimal digits, text as it is, and text through esc.
void append_argument(std::string& out, double number, int decimals) {
  append_fixed(out, number, decimals);
}

void append_argument(std::string& out, std::size_t count, int /*decimals*/) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, count);
  out.append(buffer, result.ptr);
}

void append_argument(std::string& out, std::string_view text, int /*decimals*/) { out += text; }

void append_argument(std::string& out, Escaped text, int /*decimals*/) {
  append_escaped(out, text.text);
}

/// An element template as written in the source, usable as a template argument.
template <std::size_t size>
struct TemplateText {
  char text[size];
  consteval TemplateText(const char (&literal)[size]) {  // NOLINT(google-explicit-constructor)
    std::copy_n(literal, size, text);
  }
  [[nodiscard]] constexpr std::string_view view() const { return {text, size - 1}; }
};

/// An element template split at its placeholders when the program is compiled. Its literal text,
/// with the paints filled in, runs back to back in `text`; each placeholder says where the
/// literal run before it ends.
struct CompiledTemplate {
  struct Placeholder {
    std::size_t literal_begin;
    std::size_t literal_end;
    std::size_t argument;
    int decimals;  // -1 for {}
  };
  static constexpr std::size_t max_text = 160;
  static constexpr std::size_t max_placeholders = 8;
  std::array<char, max_text> text{};
  std::size_t text_size = 0;
  std::array<Placeholder, max_placeholders> placeholders{};
  std::size_t placeholder_count = 0;
  std::size_t argument_count = 0;
  std::size_t tail_begin = 0;  // of the literal run after the last placeholder

  /// Reads `pattern`: {} takes the next argument, {:.N} the next argument written with N
  /// decimals (N is 0, 1 or 2), {I:.N} argument I again (counted from 0, without moving on), and
  /// {name} the paint of that name. Malformed templates and unknown paints fail to compile.
  consteval explicit CompiledTemplate(std::string_view pattern) {
    std::size_t next = 0;
    std::size_t literal_begin = 0;
    std::uint32_t used = 0;  // one bit per argument
    while (true) {
      const std::size_t open = pattern.find('{');
      add_literal(pattern.substr(0, open));
      if (open == std::string_view::npos) break;
      const std::size_t close = pattern.find('}', open);
      if (close == std::string_view::npos) throw "unclosed placeholder";
      std::string_view format = pattern.substr(open + 1, close - open - 1);
      pattern.remove_prefix(close + 1);
      if (!format.empty() && format.front() >= 'a' && format.front() <= 'z') {
        add_literal(paint(format));
        continue;
      }
      Placeholder placeholder{literal_begin, text_size, next, -1};
      if (!format.empty() && format.front() >= '0' && format.front() <= '9') {
        placeholder.argument = static_cast<std::size_t>(format.front() - '0');
        format.remove_prefix(1);
      } else {
        ++next;
      }
      if (!format.empty()) {
        if (format.size() != 3 || !format.starts_with(":.") || format[2] < '0' || format[2] > '2') {
          throw "a placeholder is {}, {:.N} with N from 0 to 2, {I:.N} or {paint}";
        }
        placeholder.decimals = format[2] - '0';
      }
      if (placeholder_count == max_placeholders) throw "too many placeholders";
      placeholders[placeholder_count++] = placeholder;
      argument_count = std::max(argument_count, placeholder.argument + 1);
      used |= std::uint32_t{1} << placeholder.argument;
      literal_begin = text_size;
    }
    if (used != (std::uint32_t{1} << argument_count) - 1) throw "an argument without a placeholder";
    tail_begin = literal_begin;
  }

 private:
  static consteval std::string_view paint(std::string_view name) {
    for (const Paint& paint : paints) {
      if (paint.name == name) return paint.text;
    }
    throw "unknown paint";
  }

  consteval void add_literal(std::string_view literal) {
    if (literal.size() > max_text - text_size) throw "template too long";
    for (const char c : literal) text[text_size++] = c;
  }
};

template <TemplateText pattern>
inline constexpr CompiledTemplate compiled_template{pattern.view()};

template <const CompiledTemplate& compiled, std::size_t i, typename Arguments>
void append_placeholder(std::string& out, const Arguments& arguments) {
  constexpr CompiledTemplate::Placeholder placeholder = compiled.placeholders[i];
  const auto& argument = std::get<placeholder.argument>(arguments);
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(argument)>, double> ==
                    (placeholder.decimals >= 0),
                "numbers take {:.N}, every other argument {}");
  out.append(compiled.text.data() + placeholder.literal_begin,
             placeholder.literal_end - placeholder.literal_begin);
  append_argument(out, argument, placeholder.decimals);
}

/// Appends one element: `pattern` with its placeholders filled from `arguments` (doubles,
/// counts, texts and Escaped texts). The literal runs are copied with lengths known when the
/// program is compiled, so this costs what hand-written appends cost.
template <TemplateText pattern, typename... Arguments>
void append_element(std::string& out, const Arguments&... arguments) {
  static constexpr const CompiledTemplate& compiled = compiled_template<pattern>;
  static_assert(compiled.argument_count == sizeof...(Arguments),
                "the placeholders use exactly the arguments given");
  const std::tuple<const Arguments&...> argument_tuple(arguments...);
  [&]<std::size_t... i>(std::index_sequence<i...>) {
    (append_placeholder<compiled, i>(out, argument_tuple), ...);
  }(std::make_index_sequence<compiled.placeholder_count>());
  out.append(compiled.text.data() + compiled.tail_begin, compiled.text_size - compiled.tail_begin);
}

// A pin as the layout sees it: its row order and its two texts, from a document or a symbol.
struct SidePin {
  std::int64_t key;
  std::string_view name;
  std::string_view number;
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

namespace {

// Draws the pins of both sides, each side already in its order, under `title`.
std::string render(std::string_view title, std::vector<SidePin>& left, std::vector<SidePin>& right,
                   std::size_t pin_count) {
  sort_side(left);
  sort_side(right);

  const std::size_t row_count = std::max({left.size(), right.size(), std::size_t{1}});
  const double body_height = static_cast<double>(row_count) * row_pitch + row_pitch;
  const double canvas_height = vertical_margins + body_height;

  std::string out;
  // About 330 bytes per pin line plus the fixed lines; longer names just grow the buffer.
  out.reserve(640 + pin_count * 330 + title.size());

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

  append_side(out, left, true);
  append_side(out, right, false);

  append_element<
      "<text x=\"{:.2}\" y=\"{:.2}\" font-size=\"1.5\" fill=\"{title_colour}\" "
      "text-anchor=\"middle\">{} ({} pins)</text>\n">(out, body_centre, title_baseline,
                                                     Escaped{title}, pin_count);
  out += "</svg>\n";
  return out;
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
  return render(title, left, right, pins == nullptr ? 0 : pins->size());
}

std::string render_symbol_svg(const Symbol& symbol) {
  // The document holds each coordinate as a signed number exactly when it is negative.
  std::vector<SidePin> left;
  std::vector<SidePin> right;
  for (const SymbolPin& pin : symbol.pins) {
    (pin.x < 0 ? left : right).push_back(SidePin{pin.y, pin.name, pin.number});
  }
  return render(symbol.module_name, left, right, symbol.pins.size());
}

}  // namespace altium_schlib
