#include "lib/json/json_value.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace altium_schlib::detail {

nlohmann::json json_number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return nlohmann::json(static_cast<nlohmann::json::number_float_t>(value));
}

nlohmann::json json_decimal(double value) {
  // 2^63 is the first double beyond the signed range; -2^63 is inside it.
  constexpr double signed_limit = 9223372036854775808.0;
  // Integral when the conversion, which cuts toward zero, gives the value back. (No std::trunc:
  // the preview command takes libm's few functions from the static libm, where trunc is an
  // indirect function that an unoptimised build cannot link into a program with a shared libc.)
  if (std::isfinite(value) && value < signed_limit && value >= -signed_limit) {
    const auto integer = static_cast<std::int64_t>(value);
    if (static_cast<double>(integer) == value) return json_number(integer);
  }
  return json_number(value);
}

namespace {

bool has_children(const nlohmann::json& value) noexcept {
  return value.is_structured() && !value.empty();
}

nlohmann::json& last_child(nlohmann::json& parent) noexcept {
  if (parent.is_array()) return parent.get_ref<nlohmann::json::array_t&>().back();
  return std::prev(parent.get_ref<nlohmann::json::object_t&>().end())->second;
}

// Destroys the last child, which has no children of its own, so its destructor allocates nothing.
void remove_last_child(nlohmann::json& parent) noexcept {
  if (parent.is_array()) {
    parent.get_ref<nlohmann::json::array_t&>().pop_back();
  } else {
    auto& object = parent.get_ref<nlohmann::json::object_t&>();
    object.erase(std::prev(object.end()));
  }
}

}  // namespace

void release(nlohmann::json& value) noexcept {
  // Each round walks down the last children to a container whose last child is a leaf (a
  // scalar, or an empty container) and removes that leaf.
  while (has_children(value)) {
    nlohmann::json* parent = &value;
    while (has_children(last_child(*parent))) parent = &last_child(*parent);
    remove_last_child(*parent);
  }
}

}  // namespace altium_schlib::detail
