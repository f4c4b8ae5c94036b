// The one way numbers enter the symbol document, so every number has a predictable representation.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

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

/// Empties `value` from its leaves up, without allocating: the JSON type's destructor gathers
/// the children of an array or object on a heap stack, which needs memory in proportion to the
/// value, while an empty array or object needs none. For tearing down a value when memory has
/// run out. Time in proportion to the value's size times its depth (3 for a symbol document).
void release(nlohmann::json& value) noexcept;

/// A JSON value that is emptied by `release` when it goes out of scope, so that unwinding from
/// std::bad_alloc needs no memory for it. Move the result out of `value` to keep it.
struct ReleasedJson {
  nlohmann::json value;

  ReleasedJson() = default;
  explicit ReleasedJson(nlohmann::json initial) noexcept : value(std::move(initial)) {}
  ReleasedJson(const ReleasedJson&) = delete;
  ReleasedJson& operator=(const ReleasedJson&) = delete;
  ~ReleasedJson() { release(value); }
};

/// A document number from a double: a finite value stays a double (also when it looks like an
/// integer); an infinity or NaN becomes null, since the document has no way to hold them.
[[nodiscard]] nlohmann::json json_number(double value);

/// A document number from a double, written as an integer when it is integral (and within the
/// signed 64-bit range), otherwise as a double; an infinity or NaN becomes null. -0 is 0.
[[nodiscard]] nlohmann::json json_decimal(double value);

}  // namespace altium_schlib::detail
