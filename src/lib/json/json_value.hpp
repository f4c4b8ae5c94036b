// The one way numbers enter the symbol document, so every number has a predictable representation.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/hex_text.hpp"
#include "common/json_text.hpp"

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

// Writing document text straight, byte for byte what the JSON type's one-line dump (with
// error_handler_t::replace) prints for the same value, into `out` (a std::string, or anything
// with append(std::string_view) and push_back(char)).

/// A string. ASCII text (what names nearly always are) is escaped here exactly as the JSON type
/// escapes it; other text is left to it.
template <typename Out>
void append_json_string(Out& out, std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out.append(common::json_text(std::string(text)));
      return;
    }
  }
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      default:
        if (const auto byte = static_cast<unsigned char>(c); byte <= 0x1F) {
          out.append("\\u");
          common::append_hex(out, byte, 4, common::HexDigits::lower);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

/// An integer, as `json_number(value)` prints.
template <typename Out, std::integral T>
  requires(!std::same_as<T, bool>)
void append_json_number(Out& out, T value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

/// A double, as `json_number(value)` prints: the JSON type's shortest form ("1.5", "3.0",
/// "-0.0", "1e+300"), null when not finite.
template <typename Out>
void append_json_number(Out& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  std::array<char, 64> buffer{};
  char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

/// A double as `json_decimal(value)` prints: an integer when integral within the signed 64-bit
/// range ("-0" as "0"), else as `append_json_number`.
template <typename Out>
void append_json_decimal(Out& out, double value) {
  constexpr double signed_limit = 9223372036854775808.0;
  if (std::isfinite(value) && value < signed_limit && value >= -signed_limit) {
    const auto integer = static_cast<std::int64_t>(value);
    if (static_cast<double>(integer) == value) {
      append_json_number(out, integer);
      return;
    }
  }
  append_json_number(out, value);
}

/// true or false.
template <typename Out>
void append_json_bool(Out& out, bool value) {
  out.append(value ? std::string_view("true") : std::string_view("false"));
}

}  // namespace altium_schlib::detail
