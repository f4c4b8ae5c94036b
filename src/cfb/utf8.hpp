// UTF-8, once for the whole project: the well-formed sequences, validation, decoding, encoding
// and the UTF-16 length. The compound-file reader uses it for entry names; the library builds
// its lossy decoding of record text on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cfb::utf8 {

/// The sequence at the start of some bytes: its length when it is well-formed, or else the
/// length of its maximal ill-formed subpart (what one U+FFFD replaces).
struct Sequence {
  std::size_t length;
  bool valid;
};

/// The sequence at `rest`, of which `available` (at least 1) bytes may be read. The ranges are
/// the Unicode Standard's table of well-formed byte sequences, which leaves out overlong forms,
/// surrogates and values above U+10FFFF.
[[nodiscard]] inline Sequence sequence_at(const std::uint8_t* rest,
                                          std::size_t available) noexcept {
  const std::uint8_t lead = rest[0];
  if (lead < 0x80) return {1, true};
  std::size_t continuation_count = 0;
  std::uint8_t low = 0x80;  // allowed range of the first continuation byte
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation_count = 1;
  } else if (lead == 0xE0) {
    continuation_count = 2;
    low = 0xA0;
  } else if (lead == 0xED) {
    continuation_count = 2;
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    continuation_count = 2;
  } else if (lead == 0xF0) {
    continuation_count = 3;
    low = 0x90;
  } else if (lead == 0xF4) {
    continuation_count = 3;
    high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation_count = 3;
  } else {
    return {1, false};  // 0x80-0xC1, 0xF5-0xFF never start a sequence
  }
  for (std::size_t i = 1; i <= continuation_count; ++i) {
    if (i >= available || rest[i] < low || rest[i] > high) return {i, false};
    low = 0x80;
    high = 0xBF;
  }
  return {continuation_count + 1, true};
}

/// The length of the longest well-formed prefix of `bytes`.
[[nodiscard]] std::size_t valid_prefix_length(std::span<const std::uint8_t> bytes) noexcept;

/// Whether `text` is well-formed UTF-8.
[[nodiscard]] bool is_valid(std::string_view text) noexcept;

/// Decodes the character at `pos` and moves `pos` past it; an ill-formed subpart decodes as
/// U+FFFD. `pos` must be below `text.size()`.
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

/// Appends the UTF-8 form of `code_point` (at most U+10FFFF).
void append(std::string& out, char32_t code_point);

/// The number of UTF-16 code units of well-formed `text`: one per character, two for those
/// above U+FFFF.
[[nodiscard]] std::size_t utf16_length(std::string_view text) noexcept;

}  // namespace cfb::utf8
