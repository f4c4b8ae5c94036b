// Letter case of ASCII letters alone, as names are compared where the design tool ignores case
// (parameter names, file names on Windows): other bytes, UTF-8 included, compare as they are.
#pragma once

#include <algorithm>
#include <string_view>

namespace common {

[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace common
