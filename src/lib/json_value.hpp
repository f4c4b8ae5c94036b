// The one way numbers enter the symbol document, so every number has a predictable representation.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace altium_schlib::detail {

/// A document number from an integer: the unsigned representation when it is 0 or greater, the
/// signed one only when it is negative. So a number is a negative integer exactly when it was
/// made from one, and 0 is never held as a signed integer.
template <std::integral T>
  requires(!std::same_as<T, bool>)
[[nodiscard]] nlohmann::json json_number(T value) {
  if constexpr (std::is_signed_v<T>) {
    if (value < 0) return nlohmann::json(static_cast<nlohmann::json::number_integer_t>(value));
  }
  return nlohmann::json(static_cast<nlohmann::json::number_unsigned_t>(value));
}

/// A document number from a double: a finite value stays a double (also when it looks like an
/// integer); an infinity or NaN becomes null, since the document has no way to hold them.
[[nodiscard]] nlohmann::json json_number(double value);

}  // namespace altium_schlib::detail
