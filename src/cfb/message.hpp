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

/// Upper-case hexadecimal digits of `value`, zero-padded to `width` digits.
[[nodiscard]] inline std::string hex(std::uint64_t value, std::size_t width) {
  static constexpr std::string_view digits = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), digits[value & 0xFU]);
    value >>= 4U;
  } while (value != 0);
  if (out.size() < width) out.insert(0, width - out.size(), '0');
  return out;
}

}  // namespace cfb::detail
