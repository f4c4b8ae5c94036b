// Numbers as decimal text, once for the whole project: counts in the compound-file reader's
// messages and the symbol document, exact and rounded decimals in the companion's lines.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common {

/// Appends the decimal digits of `value` (with a "-" when negative) with
/// `out.append(std::string_view)` (a std::string, or anything else that takes text).
template <typename Out, std::integral Integer>
void append_decimal(Out& out, Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

/// `value` in plain notation (no exponent), without trailing zeros, negative zero as "0": with
/// no `decimals`, the shortest decimal that reads back as exactly `value` ("10", "-55",
/// "0.0005", "331.922"); otherwise rounded to that many decimals. Not-a-number is "nan" and the
/// infinities "inf" and "-inf".
[[nodiscard]] inline std::string decimal_text(double value,
                                              std::optional<int> decimals = std::nullopt) {
  if (std::isnan(value)) return "nan";  // not "-nan": it compares equal to no number either way
  // Plain notation spells out every digit: 309 before the point for the largest double, 324
  // after it for the smallest.
  char buffer[400];
  const auto result =
      decimals ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                               *decimals)
               : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // Rounding leaves zeros after the point; the shortest form never does.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";  // also negative zero itself, which compares equal to zero
  return text;
}

}  // namespace common
