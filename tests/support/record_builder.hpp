// Writes the records of a component's Data stream in code: property records from their text,
// binary pin records from their fields, and raw frames with any declared length.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

/// Conglomerate bytes as the design tool writes them for an ordinary pin: the rotation in the two
/// low bits (2: 180 degrees, the stub pointing left; 0: pointing right), above them the display
/// flags for a visible name and number.
inline constexpr std::uint8_t conglomerate_points_left = 0x3A;
inline constexpr std::uint8_t conglomerate_points_right = 0x38;

/// Electrical types of a pin as the design tool numbers them (pin record body 14 + d).
namespace electrical {
inline constexpr std::uint8_t input = 0;
inline constexpr std::uint8_t output = 2;
inline constexpr std::uint8_t passive = 4;
inline constexpr std::uint8_t power = 7;
}  // namespace electrical

/// The fields of a binary pin record, in the layout written by the design tool. Texts longer
/// than 255 bytes are cut to 255, since each has a one-byte length.
struct PinRecord {
  std::int16_t owner_part = 0;     // body 5: the part it belongs to; 0 or less: every part
  std::uint8_t display_mode = 0;   // body 7
  std::uint8_t inner_edge = 0;     // body 8-11: decoration codes
  std::uint8_t outer_edge = 0;
  std::uint8_t inside = 0;
  std::uint8_t outside = 0;
  std::string description{};       // body 13.., length at body 12; shifts everything below
  std::uint8_t electrical = 0;     // body 14 + d: read by the drawing, not by the preview
  std::uint8_t conglomerate = 0;   // body 15 + d: rotation in the two low bits
  std::int16_t length = 0;         // body 16 + d
  std::int16_t x = 0;              // body 18 + d
  std::int16_t y = 0;              // body 20 + d
  std::uint32_t colour = 0;        // body 22 + d: 0x00BBGGRR
  std::string name{};              // body 26 + d: length byte and text
  std::string number{};            // directly behind the name: length byte and text
  std::vector<std::uint8_t> tail{};  // anything the record holds behind the number
};

/// The body of a binary pin record (kind byte 0x02 first), without the record header.
[[nodiscard]] std::vector<std::uint8_t> pin_record_body(const PinRecord& pin);

/// Appends records to a Data stream. Each method returns the builder, so calls chain:
/// `DataStream{}.property("|RECORD=1|PartCount=2").pin({.name = "A", .number = "1"}).bytes`.
struct DataStream {
  std::vector<std::uint8_t> bytes;

  /// A record with the given body; the header holds the body length (which must fit 16 bits)
  /// and `header_tail` in its bytes 2 and 3.
  DataStream& frame(std::span<const std::uint8_t> body, std::uint16_t header_tail = 0);
  DataStream& frame(std::string_view body, std::uint16_t header_tail = 0);
  /// A record whose header declares `declared_length` whatever the body given (to build
  /// records that end early or run past the end of the stream).
  DataStream& frame_with_length(std::uint16_t declared_length, std::span<const std::uint8_t> body,
                                std::uint16_t header_tail = 0);
  /// A property record: `text` is the whole body, normally starting with "|"; the design tool
  /// ends it with a 0x00 byte, which `text` must then hold itself.
  DataStream& property(std::string_view text);
  /// A binary pin record, with the header bytes 2 and 3 the design tool writes for it.
  DataStream& pin(const PinRecord& pin);
  /// Bytes appended as they are.
  DataStream& raw(std::span<const std::uint8_t> data);
  DataStream& raw(std::string_view data);
};

}  // namespace test_support
