#include "number_text.hpp"

#include <charconv>
#include <cmath>

namespace companion {

std::string exact_number(double value) {
  if (value == 0) return "0";  // also -0
  if (std::isnan(value)) return "nan";
  // Plain notation spells out every digit: 309 before the point for the largest double, 324
  // after it for the smallest.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace companion
