/*
 * Walks the Data stream's length-prefixed records and reads the pieces inside them.
 * `next_record_body` and `next_root_record_body` each return one body; on any damage they move the
 * cursor to the end, so every later call also stops. `count_pin_records` loops on
 * `next_record_body`. Property text is searched by `field` (exact key, first match) or
 * `property_view` (ranked by `match_key`). Binary pin bodies are read by `decode_pin_record`,
 * which uses `read_pstr` for the name and number. Reads go through `cfb::ByteCursor` optionals, so
 * anything missing becomes 0 or empty.
 */
#include "lib/records/records.hpp"

namespace altium_schlib::detail {

// Every piece is still visited, but once a value is set later pieces are ignored, so the first
// exact match wins.
std::optional<std::string_view> field(std::string_view text, std::string_view key) {
  std::optional<std::string_view> value;
  for_each_property(text, [&](std::string_view written, std::string_view trimmed) {
    if (!value && written == key) value = trimmed;
  });
  return value;
}

KeyMatch match_key(std::string_view written, std::string_view key) noexcept {
  constexpr std::string_view utf8_prefix = "%UTF8%";
  // The size check makes the two comparisons split exactly at the prefix length; prefix and key
  // both match in any ASCII letter case.
  if (written.size() == utf8_prefix.size() + key.size() &&
      equals_ignoring_ascii_case(written.substr(0, utf8_prefix.size()), utf8_prefix) &&
      equals_ignoring_ascii_case(written.substr(utf8_prefix.size()), key)) {
    return KeyMatch::utf8_twin;
  }
  // The byte-for-byte test comes first, so an identical key ranks above a case-folded one.
  if (written == key) return KeyMatch::exact;
  if (equals_ignoring_ascii_case(written, key)) return KeyMatch::other_case;
  return KeyMatch::none;
}

std::optional<std::string_view> property_view(std::string_view text, std::string_view key) {
  std::optional<std::string_view> best_value;
  KeyMatch best = KeyMatch::none;
  for_each_property(text, [&](std::string_view written, std::string_view value) {
    // Among pieces of the same standing the first one wins.
    if (best == KeyMatch::utf8_twin) return;
    // The enumerators are listed best first, so a lower value ranks higher; the strict "<" keeps
    // the earlier piece on a tie. "X=1|x=2|X=3" gives "1", and "x=2|%UTF8%X=9" gives "9".
    if (const KeyMatch match = match_key(written, key); match < best) {
      best = match;
      best_value = value;
    }
  });
  return best_value;
}

std::string_view read_pstr_bytes(std::span<const std::uint8_t> body, std::size_t& position) {
  // At or past the end, position is left unchanged.
  if (position >= body.size()) return {};
  cfb::ByteCursor cursor(body, position);
  const std::uint8_t length = cursor.u8().value_or(0);
  position = cursor.position();  // the length byte is consumed even when its text does not fit
  // bytes() fails when the length exceeds what remains, which leaves position just past the length
  // byte.
  const auto text = cursor.bytes(length);
  if (!text) return {};
  position = cursor.position();
  return {reinterpret_cast<const char*>(text->data()), text->size()};
}

std::string read_pstr(std::span<const std::uint8_t> body, std::size_t& position) {
  return decode_utf8_lossy(read_pstr_bytes(body, position));
}

PinFields decode_pin_record(std::span<const std::uint8_t> body) {
  const auto u8_at = [&](std::size_t offset) {
    cfb::ByteCursor cursor(body, offset);
    return cursor.u8().value_or(0);
  };
  const auto i16_at = [&](std::size_t offset) -> std::int64_t {
    cfb::ByteCursor cursor(body, offset);
    return cursor.i16le().value_or(0);
  };
  // The description itself is not used; its length only shifts the fields behind it.
  const std::size_t shift = u8_at(pin_description_length_offset);
  PinFields pin;
  pin.conglomerate = u8_at(pin_conglomerate_offset + shift);
  pin.length = i16_at(pin_length_offset + shift);
  pin.x = i16_at(pin_x_offset + shift);
  pin.y = i16_at(pin_y_offset + shift);
  std::size_t position = pin_name_offset + shift;
  // The number starts where the name ended, so a name that does not fit also shifts the number's
  // start by one byte.
  pin.name = read_pstr(body, position);
  pin.number = read_pstr(body, position);
  return pin;
}

std::optional<std::span<const std::uint8_t>> next_record_body(cfb::ByteCursor& stream) {
  const auto end_walk = [&] {
    static_cast<void>(stream.skip(stream.remaining()));
    return std::nullopt;
  };
  if (stream.remaining() < record_header_size) return end_walk();
  // value_or cannot apply here, because the check above guarantees that 4 bytes remain.
  const std::uint16_t body_length = stream.u16le().value_or(0);
  static_cast<void>(stream.skip(record_header_size - 2));  // header bytes 2 and 3: not interpreted
  // A zero length also ends the walk; this keeps returned bodies non-empty, so callers may read
  // front().
  if (body_length == 0) return end_walk();
  const auto body = stream.bytes(body_length);
  if (!body) return end_walk();  // the record would run past the end of the stream
  return body;
}

std::optional<std::span<const std::uint8_t>> next_root_record_body(cfb::ByteCursor& stream) {
  constexpr std::uint32_t root_length_mask = 0x00FFFFFF;
  const auto end_walk = [&] {
    static_cast<void>(stream.skip(stream.remaining()));
    return std::nullopt;
  };
  const auto header = stream.u32le();
  if (!header) return end_walk();
  // The top header byte is dropped, leaving at most 16 MiB of body.
  const std::uint32_t body_length = *header & root_length_mask;
  if (body_length == 0) return end_walk();
  const auto body = stream.bytes(body_length);
  if (!body) return end_walk();
  return body;
}

std::size_t count_pin_records(std::span<const std::uint8_t> stream) {
  cfb::ByteCursor cursor(stream);
  std::size_t count = 0;
  while (const auto body = next_record_body(cursor)) {
    // front() is valid because `next_record_body` never returns an empty body.
    if (body->front() == pin_record_kind) ++count;
  }
  return count;
}

}  // namespace altium_schlib::detail
