// Base64 (RFC 4648, with padding), once for the project: the bytes of a picture in an SVG data
// URL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace common {

/// Appends `bytes` in base64 to `out`: four characters per three bytes, "=" padding the last.
inline void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; bytes.size() - i >= 3; i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16U) |
                                (std::uint32_t{bytes[i + 1]} << 8U) | bytes[i + 2];
    out += alphabet[(group >> 18U) & 0x3FU];
    out += alphabet[(group >> 12U) & 0x3FU];
    out += alphabet[(group >> 6U) & 0x3FU];
    out += alphabet[group & 0x3FU];
  }
  if (i == bytes.size()) return;
  const bool two = bytes.size() - i == 2;
  const std::uint32_t group = (std::uint32_t{bytes[i]} << 16U) |
                              (two ? std::uint32_t{bytes[i + 1]} << 8U : 0U);
  out += alphabet[(group >> 18U) & 0x3FU];
  out += alphabet[(group >> 12U) & 0x3FU];
  out += two ? alphabet[(group >> 6U) & 0x3FU] : '=';
  out += '=';
}

}  // namespace common
