// Hexadecimal digits, once for the whole project: the compound-file reader's messages and entry
// names, the library's colours and JSON escapes, the companion's escaped bytes in paths, file
// names and text lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

enum class HexDigits { lower, upper };

/// Appends the hexadecimal digits of `value`, zero-padded to at least `width` digits, with
/// `out.push_back` (a std::string, or anything else that takes characters).
template <typename Out>
void append_hex(Out& out, std::uint64_t value, std::size_t width, HexDigits digits) {
  const char* const alphabet = digits == HexDigits::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buffer[16];
  std::size_t count = 0;
  do {
    buffer[count++] = alphabet[value & 0xFU];
    value >>= 4U;
  } while (value != 0);
  for (; count < width; --width) out.push_back('0');
  while (count > 0) out.push_back(buffer[--count]);
}

}  // namespace common
