// Composing the reader's error values: each message is built once, where the fault is found.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "cfb/compound_file.hpp"

namespace cfb::detail {

/// The message of a read that needs bytes past the end of the image.
inline constexpr std::string_view fill_failure = "failed to fill whole buffer";

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

/// Decimal digits of an unsigned number.
[[nodiscard]] inline std::string dec(std::uint64_t value) { return std::to_string(value); }

enum class HexDigits { lower, upper };

/// Appends the hexadecimal digits of `value`, zero-padded to at least `width` digits.
inline void append_hex(std::string& out, std::uint64_t value, std::size_t width,
                       HexDigits digits) {
  const std::string_view alphabet =
      digits == HexDigits::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buffer[16];
  std::size_t count = 0;
  do {
    buffer[count++] = alphabet[value & 0xFU];
    value >>= 4U;
  } while (value != 0);
  for (; count < width; --width) out += '0';
  while (count > 0) out += buffer[--count];
}

/// Upper-case hexadecimal digits of `value`, zero-padded to `width` digits.
[[nodiscard]] inline std::string hex(std::uint64_t value, std::size_t width) {
  std::string out;
  append_hex(out, value, width, HexDigits::upper);
  return out;
}

}  // namespace cfb::detail
