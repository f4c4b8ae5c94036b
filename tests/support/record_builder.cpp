/*
 * Builds the bytes of a component's Data stream for tests. Small helpers write little-endian
 * integers and length-prefixed texts. pin_record_body lays out a pin's fields at fixed offsets,
 * and every variable-length text shifts the fields after it. Each DataStream method appends one
 * record, a four-byte header and then the body, to the one shared `bytes` vector and returns the
 * builder, so records keep the order of the calls.
 */
#include "support/record_builder.hpp"

#include <algorithm>
#include <cstddef>

namespace test_support {
namespace {

// Low byte first: 0x1234 becomes 0x34, 0x12.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Keeps the two's-complement bits, so -1 is written as 0xFF 0xFF.
void put_i16(std::vector<std::uint8_t>& out, std::int16_t value) {
  put_u16(out, static_cast<std::uint16_t>(value));
}

// A one-byte length and up to 255 bytes of text.
void put_pstr(std::vector<std::uint8_t>& out, std::string_view text) {
  // Capped because the length is a single byte; a longer text loses its tail, so the shift d of
  // later fields is at most 255.
  const std::size_t size = std::min<std::size_t>(text.size(), 255);
  out.push_back(static_cast<std::uint8_t>(size));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::vector<std::uint8_t> pin_record_body(const PinRecord& pin) {
  std::vector<std::uint8_t> body;
  body.push_back(0x02);                     // 0: kind; 1-3: the rest of a 32-bit record type
  body.insert(body.end(), 3, 0x00);
  body.push_back(0x00);                     // 4: owner index
  put_i16(body, pin.owner_part);            // 5-6
  body.push_back(pin.display_mode);         // 7
  body.insert(body.end(), {pin.inner_edge, pin.outer_edge, pin.inside, pin.outside});  // 8-11
  put_pstr(body, pin.description);          // 12: description length d, then its text
  body.push_back(0x00);                     // 13 + d: not interpreted
  body.push_back(pin.electrical);           // 14 + d
  body.push_back(pin.conglomerate);         // 15 + d
  put_i16(body, pin.length);                // 16 + d
  put_i16(body, pin.x);                     // 18 + d
  put_i16(body, pin.y);                     // 20 + d
  // Two little-endian halves put the 32-bit colour little-endian in bytes 22 to 25 + d.
  put_u16(body, static_cast<std::uint16_t>(pin.colour & 0xFFFF));  // 22 + d: colour
  put_u16(body, static_cast<std::uint16_t>(pin.colour >> 16));
  put_pstr(body, pin.name);                 // 26 + d
  put_pstr(body, pin.number);
  body.insert(body.end(), pin.tail.begin(), pin.tail.end());
  return body;
}

DataStream& DataStream::frame_with_length(std::uint16_t declared_length,
                                          std::span<const std::uint8_t> body,
                                          std::uint16_t header_tail) {
  // Header: the declared length, then header_tail, both low byte first; the body is appended
  // whatever its real size.
  put_u16(bytes, declared_length);
  put_u16(bytes, header_tail);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return *this;
}

DataStream& DataStream::frame(std::span<const std::uint8_t> body, std::uint16_t header_tail) {
  return frame_with_length(static_cast<std::uint16_t>(body.size()), body, header_tail);
}

DataStream& DataStream::frame(std::string_view body, std::uint16_t header_tail) {
  return frame(as_bytes(body), header_tail);
}

DataStream& DataStream::property(std::string_view text) { return frame(text); }

DataStream& DataStream::pin(const PinRecord& pin) {
  // Written low byte first, 0x0100 leaves header byte 2 at 0x00 and byte 3 at 0x01.
  return frame(pin_record_body(pin), 0x0100);  // byte 3 = 1 marks a binary record
}

// No header is added, so raw can append a partial record or trailing bytes.
DataStream& DataStream::raw(std::span<const std::uint8_t> data) {
  bytes.insert(bytes.end(), data.begin(), data.end());
  return *this;
}

DataStream& DataStream::raw(std::string_view data) { return raw(as_bytes(data)); }

}  // namespace test_support
