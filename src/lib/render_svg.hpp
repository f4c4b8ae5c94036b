// Internals of the SVG renderer that tests reach directly.
#pragma once

#include <string>
#include <string_view>

namespace altium_schlib::detail {

/// Escapes text for SVG content: "&" -> "&amp;", then "<" -> "&lt;", then ">" -> "&gt;"; quotes
/// pass unchanged. Characters that XML 1.0 forbids become U+FFFD so the output stays well-formed.
[[nodiscard]] std::string esc(std::string_view text);

}  // namespace altium_schlib::detail
