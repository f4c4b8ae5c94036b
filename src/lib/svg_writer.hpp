// The SVG writer that every layout uses: XML escaping, number formatting, and element templates
// that are checked and split at their placeholders when the program is compiled.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace altium_schlib::detail {

/// Escapes text for SVG content: "&" -> "&amp;", then "<" -> "&lt;", then ">" -> "&gt;"; quotes
/// pass unchanged. Characters that XML 1.0 forbids become U+FFFD so the output stays well-formed.
[[nodiscard]] std::string esc(std::string_view text);

/// Appends `text` escaped as `esc` describes.
void append_escaped(std::string& out, std::string_view text);

/// Appends `text` escaped for an attribute value in double quotes: as `esc`, and '"' -> "&quot;".
void append_escaped_attribute(std::string& out, std::string_view text);

/// Appends `value` in fixed notation with `decimals` digits (0 to 2), correctly rounded with ties
/// to even: exactly the text std::to_chars writes ("-0.00" for negative zero included).
void append_fixed(std::string& out, double value, int decimals);

/// Appends `value` rounded to 4 decimals in its shortest form: no trailing zeros, no point for a
/// whole number, "0" for zero of either sign ("-0.0005", "12.5", "300"). A value that is not
/// finite is written as 0, so the text is always a number.
void append_compact(std::string& out, double value);

/// A colour written as "#rrggbb" in lower case.
struct HexColour {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

/// A colour or stroke width that a layout fills into its templates by name when the program is
/// compiled: {pin_colour} stands for "#7cb6ff".
struct Paint {
  std::string_view name;
  std::string_view text;
};

/// The paints of a layout that has none.
inline constexpr std::array<Paint, 0> no_paints{};

/// Text for a {} placeholder that is written through esc.
struct Escaped {
  std::string_view text;
};

/// Text for a {} placeholder inside an attribute value, written through append_escaped_attribute.
struct EscapedAttribute {
  std::string_view text;
};

/// The decimals code of a {:g} placeholder: the number through append_compact.
inline constexpr int compact_decimals = 9;

// The kinds of template argument: a number with the placeholder's decimals, a count in decimal
// digits, text as it is, text through esc or append_escaped_attribute, and a colour.
inline void append_argument(std::string& out, double number, int decimals) {
  if (decimals == compact_decimals) {
    append_compact(out, number);
  } else {
    append_fixed(out, number, decimals);
  }
}

inline void append_argument(std::string& out, std::size_t count, int /*decimals*/) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, count);
  out.append(buffer, result.ptr);
}

inline void append_argument(std::string& out, std::string_view text, int /*decimals*/) {
  out += text;
}

inline void append_argument(std::string& out, Escaped text, int /*decimals*/) {
  append_escaped(out, text.text);
}

inline void append_argument(std::string& out, EscapedAttribute text, int /*decimals*/) {
  append_escaped_attribute(out, text.text);
}

inline void append_argument(std::string& out, HexColour colour, int /*decimals*/) {
  constexpr std::string_view digits = "0123456789abcdef";
  const char text[] = {'#',
                       digits[colour.red >> 4U],   digits[colour.red & 15U],
                       digits[colour.green >> 4U], digits[colour.green & 15U],
                       digits[colour.blue >> 4U],  digits[colour.blue & 15U]};
  out.append(text, sizeof text);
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
  static constexpr std::size_t max_text = 240;
  static constexpr std::size_t max_placeholders = 12;
  std::array<char, max_text> text{};
  std::size_t text_size = 0;
  std::array<Placeholder, max_placeholders> placeholders{};
  std::size_t placeholder_count = 0;
  std::size_t argument_count = 0;
  std::size_t tail_begin = 0;  // of the literal run after the last placeholder

  /// Reads `pattern`: {} takes the next argument, {:.N} the next argument written with N
  /// decimals (N is 0, 1 or 2), {:g} the next argument through append_compact, {I:.N} or {I:g}
  /// argument I again (counted from 0, without moving on), and {name} the paint of that name.
  /// Malformed templates and unknown paints fail to compile.
  consteval CompiledTemplate(std::string_view pattern, std::span<const Paint> paints) {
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
        add_literal(paint(paints, format));
        continue;
      }
      Placeholder placeholder{literal_begin, text_size, next, -1};
      if (!format.empty() && format.front() >= '0' && format.front() <= '9') {
        placeholder.argument = static_cast<std::size_t>(format.front() - '0');
        format.remove_prefix(1);
      } else {
        ++next;
      }
      if (format == ":g") {
        placeholder.decimals = compact_decimals;
      } else if (!format.empty()) {
        if (format.size() != 3 || !format.starts_with(":.") || format[2] < '0' || format[2] > '2') {
          throw "a placeholder is {}, {:.N} with N from 0 to 2, {:g}, {I:.N}, {I:g} or {paint}";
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
  static consteval std::string_view paint(std::span<const Paint> paints, std::string_view name) {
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

template <TemplateText pattern, const auto& paints>
inline constexpr CompiledTemplate compiled_template{pattern.view(), paints};

template <const CompiledTemplate& compiled, std::size_t i, typename Arguments>
void append_placeholder(std::string& out, const Arguments& arguments) {
  constexpr CompiledTemplate::Placeholder placeholder = compiled.placeholders[i];
  const auto& argument = std::get<placeholder.argument>(arguments);
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(argument)>, double> ==
                    (placeholder.decimals >= 0),
                "numbers take {:.N} or {:g}, every other argument {}");
  out.append(compiled.text.data() + placeholder.literal_begin,
             placeholder.literal_end - placeholder.literal_begin);
  append_argument(out, argument, placeholder.decimals);
}

/// Appends one element: `pattern` with its paints taken from `paints` and its placeholders
/// filled from `arguments` (doubles, counts, texts, Escaped and EscapedAttribute texts,
/// colours). The literal runs are copied with lengths known when the program is compiled, so
/// this costs what hand-written appends cost.
template <TemplateText pattern, const auto& paints = no_paints, typename... Arguments>
void write_element(std::string& out, const Arguments&... arguments) {
  static constexpr const CompiledTemplate& compiled = compiled_template<pattern, paints>;
  static_assert(compiled.argument_count == sizeof...(Arguments),
                "the placeholders use exactly the arguments given");
  const std::tuple<const Arguments&...> argument_tuple(arguments...);
  [&]<std::size_t... i>(std::index_sequence<i...>) {
    (append_placeholder<compiled, i>(out, argument_tuple), ...);
  }(std::make_index_sequence<compiled.placeholder_count>());
  out.append(compiled.text.data() + compiled.tail_begin, compiled.text_size - compiled.tail_begin);
}

}  // namespace altium_schlib::detail
