// A colour as text, "#rrggbb" in lower case: the SVG, the drawing document, the companion's text
// form of a library.
#pragma once

#include <cstdint>
#include <string>

#include "common/hex_text.hpp"

namespace common {

/// Appends "#rrggbb", two lower-case hexadecimal digits per channel.
inline void append_colour_text(std::string& out, std::uint8_t red, std::uint8_t green,
                               std::uint8_t blue) {
  out += '#';
  for (const std::uint8_t channel : {red, green, blue}) append_hex(out, channel, 2, HexDigits::lower);
}

/// "#rrggbb", as append_colour_text writes it.
[[nodiscard]] inline std::string colour_text(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  std::string text;
  append_colour_text(text, red, green, blue);
  return text;
}

}  // namespace common
