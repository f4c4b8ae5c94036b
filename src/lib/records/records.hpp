// The Data stream's record walk and the two small readers it uses, `field` and `read_pstr`.
//
// The stream is a chain of records, each a 4-byte header (body length L as u16le, then two bytes
// that are not interpreted) followed by L body bytes. The first body byte gives the kind: "|"
// starts a property record (pipe-delimited KEY=VALUE text), 0x02 a binary pin record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "altium_schlib/symbol.hpp"
#include "cfb/byte_cursor.hpp"
#include "lib/text/utf8.hpp"

namespace altium_schlib::detail {

inline constexpr std::size_t record_header_size = 4;
inline constexpr std::uint8_t property_record_kind = 0x7C;  // "|"
inline constexpr std::uint8_t pin_record_kind = 0x02;

// Body offsets of a binary pin record. Byte 12 holds the length d of a description text that
// starts at 13; every field from the conglomerate on lies d bytes beyond the offset given here.
inline constexpr std::size_t pin_owner_part_offset = 5;     // i16le; 0 or less: every part
inline constexpr std::size_t pin_display_mode_offset = 7;   // u8
inline constexpr std::size_t pin_inner_edge_offset = 8;     // u8: decoration codes, 8 to 11
inline constexpr std::size_t pin_outer_edge_offset = 9;
inline constexpr std::size_t pin_inside_offset = 10;
inline constexpr std::size_t pin_outside_offset = 11;
inline constexpr std::size_t pin_description_length_offset = 12;
inline constexpr std::size_t pin_electrical_offset = 14;    // + d; u8
inline constexpr std::size_t pin_conglomerate_offset = 15;  // + d; rotation in its two low bits
inline constexpr std::size_t pin_length_offset = 16;        // + d; i16le
inline constexpr std::size_t pin_x_offset = 18;             // + d; i16le
inline constexpr std::size_t pin_y_offset = 20;             // + d; i16le
inline constexpr std::size_t pin_colour_offset = 22;        // + d; u32le, 0x00BBGGRR
inline constexpr std::size_t pin_name_offset = 26;          // + d; name, then number: read_pstr

/// The fields of one binary pin record, as the symbol holds them. A field that does not lie
/// wholly inside the body is 0 (numbers) or empty (texts).
using PinFields = SymbolPin;

/// The value of the first "|"-separated piece of `text` that starts with `key` followed by "="
/// (case-sensitive, at the very start of the piece), with White_Space trimmed from both ends.
/// Absent when no piece qualifies; an empty value gives a present, empty text. The value is a
/// view into `text`.
[[nodiscard]] std::optional<std::string_view> field(std::string_view text, std::string_view key);

/// How a key written in a property record stands to a wanted key, best first. Writers spell
/// keys in any letter case ("PARTCOUNT", "Location.X"), and some write a text a second time in
/// UTF-8 under the key prefixed with "%UTF8%", the plain one holding the 8-bit code page's bytes.
enum class KeyMatch : std::uint8_t {
  utf8_twin,   // "%UTF8%" and the key, ASCII letters in any case
  exact,       // the key byte for byte
  other_case,  // the key with only A-Z and a-z folded
  none,
};

/// How `written`, the key of a piece (the text before its first "="), matches `key`.
[[nodiscard]] KeyMatch match_key(std::string_view written, std::string_view key) noexcept;

/// The value of `key` in a property record's text, trimmed as `field` trims it: the first piece
/// holding the key's UTF-8 twin wins, then the first piece with the exact key (as `field`), then
/// the first piece whose key differs from it in ASCII letter case only. The key must start the
/// piece and be followed by "="; absent when no piece qualifies.
[[nodiscard]] std::optional<std::string_view> property_view(std::string_view text,
                                                            std::string_view key);

/// Calls `on_piece(std::string_view key, std::string_view value)` for each "|"-separated piece of
/// `text` that holds a "=", in order: the key is the text before the first "=", the value the rest
/// with White_Space trimmed from both ends.
template <typename OnPiece>
void for_each_property(std::string_view text, OnPiece&& on_piece) {
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    const std::string_view piece =
        text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (const std::size_t equals = piece.find('='); equals != std::string_view::npos) {
      on_piece(piece.substr(0, equals), trim_white_space(piece.substr(equals + 1)));
    }
    if (bar == std::string_view::npos) return;
    start = bar + 1;
  }
}

/// Reads a length-prefixed string at `position` of a record body: the length byte, then that
/// many bytes decoded as lossy UTF-8. Never reads past the body. When the text does not fit,
/// the result is empty and the length byte is still consumed; at or past the end, nothing is.
[[nodiscard]] std::string read_pstr(std::span<const std::uint8_t> body, std::size_t& position);

/// `read_pstr` without the decoding: the string's bytes, a view into `body`.
[[nodiscard]] std::string_view read_pstr_bytes(std::span<const std::uint8_t> body,
                                               std::size_t& position);

/// Decodes a binary pin record body (kind byte included). Never fails: a short body gives zeros
/// and empty texts, and nothing outside `body` is read.
[[nodiscard]] PinFields decode_pin_record(std::span<const std::uint8_t> body);

/// The body of the next record at the cursor, moving the cursor past it; nothing when the walk
/// ends: fewer than 4 bytes left, a body length of 0, or a body that runs past the end. Once it
/// has returned nothing the cursor stands at the end, so every later call returns nothing too.
/// A returned body is never empty.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> next_record_body(
    cfb::ByteCursor& stream);

/// The body of the next record of a root stream (FileHeader, SectionKeys), as `next_record_body`
/// but with the length in the header's low 24 bits: a library's header record passes 64 KiB
/// once it lists a few thousand components. Ends the walk as `next_record_body` does.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> next_root_record_body(
    cfb::ByteCursor& stream);

/// The number of binary pin records `walk_records` finds in `stream`: a walk over the record
/// headers alone, so that the pins can be held in one allocation of the right size.
[[nodiscard]] std::size_t count_pin_records(std::span<const std::uint8_t> stream);

/// Walks the records of a Data stream once, in place, and in stream order calls
/// `on_property(std::string_view text)` for each property record (the whole body decoded as lossy
/// UTF-8; the view lives for the call) and `on_pin(PinFields&&)` for each binary pin record.
/// Records of any other kind are passed over; damage ends the walk quietly.
template <typename OnProperty, typename OnPin>
void walk_records(std::span<const std::uint8_t> stream, OnProperty&& on_property, OnPin&& on_pin) {
  cfb::ByteCursor cursor(stream);
  std::string buffer;  // reused by records that need repair; valid text is viewed in place
  while (const auto body = next_record_body(cursor)) {
    if (body->front() == property_record_kind) {
      on_property(decode_utf8_lossy(*body, buffer));
    } else if (body->front() == pin_record_kind) {
      on_pin(decode_pin_record(*body));
    }
  }
}

}  // namespace altium_schlib::detail
