#include "companion/facts/number_text.hpp"

#include <cmath>
#include <cstdint>

namespace companion {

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
