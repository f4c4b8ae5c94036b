#include "number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace companion {

std::string decimal_text(double value, std::optional<int> decimals) {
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

std::string point_text(const altium_schlib::Point& point, std::optional<int> decimals) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "(" + std::string.
  std::string text = "(";
  text += decimal_text(point.x, decimals);
  text += ", ";
  text += decimal_text(point.y, decimals);
  text += ')';
  return text;
}

nlohmann::json mils_json(double mils) {
  // 2^53: every integral double below it is an exact std::int64_t.
  if (std::isfinite(mils) && std::trunc(mils) == mils && std::fabs(mils) < 9007199254740992.0) {
    return static_cast<std::int64_t>(mils);
  }
  return mils;
}

}  // namespace companion
