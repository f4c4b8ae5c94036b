// The SVG writer that every layout uses: XML escaping, number formatting, and element templates
// in the placeholder syntax of common/placeholders.hpp, checked and split when the program is
// compiled.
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

#include "common/colour_text.hpp"
#include "common/placeholders.hpp"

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

/// Text for a {} placeholder that is written through esc.
struct Escaped {
  std::string_view text;
};

/// Text for a {} placeholder inside an attribute value, written through append_escaped_attribute.
struct EscapedAttribute {
  std::string_view text;
};

/// One placeholder of a template, as common/placeholders.hpp reads it.
using Placeholder = common::CompiledPattern::Placeholder;

// The kinds of template argument: a number with the placeholder's decimals, a count in decimal
// digits, text as it is, text through esc or append_escaped_attribute, and a colour.
inline void append_argument(std::string& out, double number, const Placeholder& placeholder) {
  if (placeholder.format == common::PlaceholderFormat::compact) {
    append_compact(out, number);
  } else {
    append_fixed(out, number, placeholder.digits);
  }
}

inline void append_argument(std::string& out, std::size_t count,
                            const Placeholder& /*unused*/) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, count);
  out.append(buffer, result.ptr);
}

inline void append_argument(std::string& out, std::string_view text,
                            const Placeholder& /*unused*/) {
  out += text;
}

inline void append_argument(std::string& out, Escaped text,
                            const Placeholder& /*unused*/) {
  append_escaped(out, text.text);
}

inline void append_argument(std::string& out, EscapedAttribute text,
                            const Placeholder& /*unused*/) {
  append_escaped_attribute(out, text.text);
}

inline void append_argument(std::string& out, HexColour colour,
                            const Placeholder& /*unused*/) {
  common::append_colour_text(out, colour.red, colour.green, colour.blue);
}

template <common::PatternText pattern, const auto& paints>
inline constexpr common::CompiledPattern compiled_template{pattern.view(), paints};

template <const common::CompiledPattern& compiled, std::size_t i, typename Arguments>
void append_placeholder(std::string& out, const Arguments& arguments) {
  constexpr Placeholder placeholder = compiled.placeholders[i];
  const auto& argument = std::get<placeholder.argument>(arguments);
  static_assert(placeholder.format != common::PlaceholderFormat::hex,
                "templates write colours as HexColour, not {:0NX}");
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(argument)>, double> ==
                    (placeholder.format != common::PlaceholderFormat::plain),
                "numbers take {:.N} or {:g}, every other argument {}");
  out.append(compiled.literal_before(i));
  append_argument(out, argument, placeholder);
}

/// Appends one element: `pattern` (common/placeholders.hpp) with its {name} paints taken from
/// `paints` (NamedText entries such as {"pin_colour", "#7cb6ff"}) and its placeholders filled
/// from `arguments` (doubles, counts, texts, Escaped and EscapedAttribute texts,
/// colours). The literal runs are copied with lengths known when the program is compiled, so
/// this costs what hand-written appends cost.
template <common::PatternText pattern, const auto& paints = common::no_names,
          typename... Arguments>
void write_element(std::string& out, const Arguments&... arguments) {
  static constexpr const auto& compiled = compiled_template<pattern, paints>;
  static_assert(compiled.argument_count == sizeof...(Arguments),
                "the placeholders use exactly the arguments given");
  const std::tuple<const Arguments&...> argument_tuple(arguments...);
  [&]<std::size_t... i>(std::index_sequence<i...>) {
    (append_placeholder<compiled, i>(out, argument_tuple), ...);
  }(std::make_index_sequence<compiled.placeholder_count>());
  out.append(compiled.tail());
}

}  // namespace altium_schlib::detail
