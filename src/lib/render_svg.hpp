// Internals of the SVG renderer that tests reach directly.
#pragma once

#include <string>
#include <string_view>

namespace altium_schlib::detail {

/// Escapes text for SVG content: "&" -> "&amp;", then "<" -> "&lt;", then ">" -> "&gt;"; quotes
/// pass unchanged. Characters that XML 1.0 forbids become U+FFFD so the output stays well-formed.
[[nodiscard]] std::string esc(std::string_view text);

/// Appends `value` in fixed notation with `decimals` digits (0 to 2), correctly rounded with ties
/// to even: exactly the text std::to_chars writes ("-0.00" for negative zero included).
void append_fixed(std::string& out, double value, int decimals);

}  // namespace altium_schlib::detail
