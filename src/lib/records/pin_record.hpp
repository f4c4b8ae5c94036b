// The binary pin record read in full, for the drawing.
#pragma once

#include <cstdint>
#include <span>

#include "altium_schlib/drawing.hpp"

namespace altium_schlib::detail {

/// A pin and the display mode its record belongs to (its part is `pin.owner_part`).
struct PinRecordFields {
  Pin pin;
  int display_mode = 0;
};

/// Decodes a binary pin record body (kind byte included): owner part and display mode, the four
/// decorations, description, electrical type, flags (orientation in the low two bits, 0x04
/// hidden, 0x08 name shown, 0x10 designator shown), length and body end (10-mil units), colour,
/// name and designator. Texts are decoded as `decode_code_page_text` decodes them. Never fails:
/// a field that does not lie wholly inside the body is 0 or empty, and nothing outside `body`
/// is read.
[[nodiscard]] PinRecordFields decode_drawn_pin(std::span<const std::uint8_t> body);

}  // namespace altium_schlib::detail
