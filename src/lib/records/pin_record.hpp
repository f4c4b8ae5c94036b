// The binary pin record read in full, for the drawing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

/// The fields of a binary pin record as they are written: texts as the bytes to store, numbers
/// in the record's own units.
struct PinRecordBody {
  std::int16_t owner_part = 0;    // 0 or less: every part
  std::uint8_t display_mode = 0;
  std::uint8_t inner_edge = 0;    // decoration codes
  std::uint8_t outer_edge = 0;
  std::uint8_t inside = 0;
  std::uint8_t outside = 0;
  std::string description{};
  std::uint8_t electrical_type = 0;
  std::uint8_t flags = 0;         // orientation in the low two bits, then the flags decoded above
  std::int16_t length = 0;        // 10-mil units
  std::int16_t x = 0;             // the body end, 10-mil units
  std::int16_t y = 0;
  std::uint32_t colour = 0;       // 0x00BBGGRR
  std::string name{};
  std::string designator{};
};

/// The flag real libraries set on every pin beside those `decode_drawn_pin` reads.
inline constexpr std::uint8_t pin_flag_always = 0x20;
/// The flags `decode_drawn_pin` reads.
inline constexpr std::uint8_t pin_flag_hidden = 0x04;
inline constexpr std::uint8_t pin_flag_name_shown = 0x08;
inline constexpr std::uint8_t pin_flag_designator_shown = 0x10;
/// The most bytes a text of a pin record holds: its length is one byte.
inline constexpr std::size_t most_pin_text_bytes = 255;

/// The body of a binary pin record (kind byte 0x02 first) in the layout real libraries write:
/// formal type 1, and empty swap group, part-and-sequence and default value behind the
/// designator. A text longer than `most_pin_text_bytes` is cut there (callers report it).
[[nodiscard]] std::vector<std::uint8_t> encode_pin_record(const PinRecordBody& pin);

}  // namespace altium_schlib::detail
