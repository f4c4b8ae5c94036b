#include "lib/records/pin_record.hpp"

#include "cfb/byte_cursor.hpp"
#include "lib/records/code_page.hpp"
#include "lib/records/pin_name.hpp"
#include "lib/records/property_record.hpp"
#include "lib/records/records.hpp"

namespace altium_schlib::detail {
namespace {

constexpr std::uint8_t pin_hidden = 0x04;
constexpr std::uint8_t pin_name_shown = 0x08;
constexpr std::uint8_t pin_designator_shown = 0x10;

// The direction from the body end to the electrical end, per orientation quarter turn.
constexpr int direction_x[4] = {1, 0, -1, 0};
constexpr int direction_y[4] = {0, 1, 0, -1};

ElectricalType electrical_type(std::uint8_t code) noexcept {
  return code <= static_cast<std::uint8_t>(ElectricalType::power) ? static_cast<ElectricalType>(code)
                                                                  : ElectricalType::unknown;
}

}  // namespace

PinRecordFields decode_drawn_pin(std::span<const std::uint8_t> body) {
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
  pin.electrical_type = electrical_type(u8_at(pin_electrical_offset + shift));
  const std::uint8_t flags = u8_at(pin_conglomerate_offset + shift);
  const int quarter_turns = flags & 3;
  pin.orientation = quarter_turns * 90;
  pin.hidden = (flags & pin_hidden) != 0;
  pin.show_name = (flags & pin_name_shown) != 0;
  pin.show_designator = (flags & pin_designator_shown) != 0;

  const int length = i16_at(pin_length_offset + shift);
  const int x = i16_at(pin_x_offset + shift);
  const int y = i16_at(pin_y_offset + shift);
  pin.length = 10.0 * length;
  pin.body_end = {10.0 * x, 10.0 * y};
  pin.electrical_end = {10.0 * (x + length * direction_x[quarter_turns]),
                        10.0 * (y + length * direction_y[quarter_turns])};
  pin.colour = colour_value(u32_at(pin_colour_offset + shift));

  position = pin_name_offset + shift;
  pin.name = decode_code_page_text(read_pstr_bytes(body, position));
  pin.designator = decode_code_page_text(read_pstr_bytes(body, position));
  DisplayName display = display_pin_name(pin.name);
  pin.display_name = std::move(display.text);
  pin.overline = std::move(display.overline);
  return fields;
}

}  // namespace altium_schlib::detail
