// A colour as text, "#rrggbb" in lower case: the drawing document, the companion's text form of
// a library.
#pragma once

#include <cstdint>
#include <string>

#include "common/hex_text.hpp"

namespace common {

/// "#rrggbb", two lower-case hexadecimal digits per channel.
[[nodiscard]] inline std::string colour_text(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  std::string text = "#";
  for (const std::uint8_t channel : {red, green, blue}) append_hex(text, channel, 2, HexDigits::lower);
  return text;
}

}  // namespace common
