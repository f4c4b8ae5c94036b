/*
 * Writes and reads the binary body of a pin record. encode_pin_record lays the fields out in a
 * fixed order, little-endian, with each text as a length byte and its bytes. decode_drawn_pin
 * reads them back by offset, moving every offset behind the description by the description's
 * stated length. Each decoding read past the body's end gives 0 instead of failing.
 */
#include "lib/records/pin_record.hpp"

#include <algorithm>
#include <string_view>

#include "cfb/byte_cursor.hpp"
#include "lib/records/code_page.hpp"
#include "lib/records/pin_name.hpp"
#include "lib/records/property_record.hpp"
#include "lib/records/records.hpp"

namespace altium_schlib::detail {
namespace {

constexpr std::uint8_t pin_hidden = pin_flag_hidden;
constexpr std::uint8_t pin_name_shown = pin_flag_name_shown;
constexpr std::uint8_t pin_designator_shown = pin_flag_designator_shown;
// The byte behind the description that real libraries set to 1 (the formal type).
constexpr std::uint8_t pin_formal_type = 1;

// The direction from the body end to the electrical end, per orientation quarter turn.
constexpr int direction_x[4] = {1, 0, -1, 0};
constexpr int direction_y[4] = {0, 1, 0, -1};

ElectricalType electrical_type(std::uint8_t code) noexcept {
  return code <= static_cast<std::uint8_t>(ElectricalType::power) ? static_cast<ElectricalType>(code)
                                                                  : ElectricalType::unknown;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  // The length byte states the count actually written, so a reader never runs past the text.
  const std::size_t size = std::min(text.size(), most_pin_text_bytes);
  out.push_back(static_cast<std::uint8_t>(size));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

}  // namespace

std::vector<std::uint8_t> encode_pin_record(const PinRecordBody& pin) {
  std::vector<std::uint8_t> out;
  out.reserve(pin_name_offset + 8 + pin.description.size() + pin.name.size() + pin.designator.size());
  // Zero bytes up to the owner part's offset, the first of which holds the record kind.
  out.resize(pin_owner_part_offset, 0);
  out.front() = pin_record_kind;
  // A negative value is written in two's complement and read back with its sign by i16le: -1 gives
  // 0xFF 0xFF.
  put_u16(out, static_cast<std::uint16_t>(pin.owner_part));
  out.push_back(pin.display_mode);
  out.insert(out.end(), {pin.inner_edge, pin.outer_edge, pin.inside, pin.outside});
  put_text(out, pin.description);
  out.push_back(pin_formal_type);
  out.push_back(pin.electrical_type);
  out.push_back(pin.flags);
  put_u16(out, static_cast<std::uint16_t>(pin.length));
  put_u16(out, static_cast<std::uint16_t>(pin.x));
  put_u16(out, static_cast<std::uint16_t>(pin.y));
  // Low half first, so the four bytes form a little-endian 32-bit value: 0x00FF8040 gives 40 80 FF
  // 00.
  put_u16(out, static_cast<std::uint16_t>(pin.colour & 0xFFFF));
  put_u16(out, static_cast<std::uint16_t>(pin.colour >> 16));
  put_text(out, pin.name);
  put_text(out, pin.designator);
  out.insert(out.end(), 3, 0);  // swap group, part-and-sequence, default value: empty
  return out;
}

PinRecordFields decode_drawn_pin(std::span<const std::uint8_t> body) {
  // Each lambda reads at one offset with its own cursor and gives 0 when the body is too short.
  const auto u8_at = [&](std::size_t offset) {
    cfb::ByteCursor cursor(body, offset);
    return cursor.u8().value_or(0);
  };
  const auto i16_at = [&](std::size_t offset) -> int {
    cfb::ByteCursor cursor(body, offset);
    return cursor.i16le().value_or(0);
  };
  const auto u32_at = [&](std::size_t offset) {
    cfb::ByteCursor cursor(body, offset);
    return cursor.u32le().value_or(0);
  };

  PinRecordFields fields;
  Pin& pin = fields.pin;
  pin.owner_part = i16_at(pin_owner_part_offset);
  fields.display_mode = u8_at(pin_display_mode_offset);
  pin.inner_edge = static_cast<PinSymbol>(u8_at(pin_inner_edge_offset));
  pin.outer_edge = static_cast<PinSymbol>(u8_at(pin_outer_edge_offset));
  pin.inside = static_cast<PinSymbol>(u8_at(pin_inside_offset));
  pin.outside = static_cast<PinSymbol>(u8_at(pin_outside_offset));

  std::size_t position = pin_description_length_offset;
  pin.description = decode_code_page_text(read_pstr_bytes(body, position));
  // The description's stated length shifts the fields behind it, whether or not it fits.
  const std::size_t shift = u8_at(pin_description_length_offset);
  // Example: a 4-byte description moves the electrical type and every later field on by 4 bytes.
  pin.electrical_type = electrical_type(u8_at(pin_electrical_offset + shift));
  const std::uint8_t flags = u8_at(pin_conglomerate_offset + shift);
  // The low two bits give the quarter turns 0-3, which become 0, 90, 180 or 270 degrees and index
  // the direction tables.
  const int quarter_turns = flags & 3;
  pin.orientation = quarter_turns * 90;
  pin.hidden = (flags & pin_hidden) != 0;
  pin.show_name = (flags & pin_name_shown) != 0;
  pin.show_designator = (flags & pin_designator_shown) != 0;

  const int length = i16_at(pin_length_offset + shift);
  const int x = i16_at(pin_x_offset + shift);
  const int y = i16_at(pin_y_offset + shift);
  // Example: x 100, y 50, length 30 and one quarter turn give a body end of (1000, 500) and an
  // electrical end of (1000, 800).
  pin.length = 10.0 * length;
  pin.body_end = {10.0 * x, 10.0 * y};
  pin.electrical_end = {10.0 * (x + length * direction_x[quarter_turns]),
                        10.0 * (y + length * direction_y[quarter_turns])};
  pin.colour = colour_value(u32_at(pin_colour_offset + shift));

  // The name and the designator are consecutive texts: the designator is read from the position
  // the name's read left.
  position = pin_name_offset + shift;
  pin.name = decode_code_page_text(read_pstr_bytes(body, position));
  pin.designator = decode_code_page_text(read_pstr_bytes(body, position));
  // The decoded name is valid UTF-8, as display_pin_name expects.
  DisplayName display = display_pin_name(pin.name);
  pin.display_name = std::move(display.text);
  pin.overline = std::move(display.overline);
  return fields;
}

}  // namespace altium_schlib::detail
