/*
 * Builds a document number from a double, turning an infinity or NaN into null.
 */
#include "json_value.hpp"

#include <cmath>

namespace altium_schlib::detail {

nlohmann::json json_number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return nlohmann::json(static_cast<nlohmann::json::number_float_t>(value));
}

}  // namespace altium_schlib::detail
