// UTF-8's well-formed sequences and the encoding of a character, once for the whole project: the
// compound-file reader and the library build their validation, lossy decoding and encoding on
// it, the programs their quoting of paths and reading of character references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace common::utf8 {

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

/// Whether the well-formed sequence `character` (a `sequence_at` that is valid) is a
/// noncharacter: U+FDD0-U+FDEF, or the last two code points of any plane (U+FFFE, U+FFFF,
/// U+1FFFE, ...). They are well-formed, but text libraries such as cairo refuse them.
[[nodiscard]] inline bool is_noncharacter(const std::uint8_t* character,
                                          std::size_t length) noexcept {
  if (length == 3) {
    if (character[0] != 0xEF) return false;
    return (character[1] == 0xB7 && character[2] >= 0x90 && character[2] <= 0xAF) ||
           (character[1] == 0xBF && character[2] >= 0xBE);
  }
  // U+xFFFE and U+xFFFF of planes 1-16: the last three bytes are 0x?F 0xBF 0xBE/0xBF.
  return length == 4 && (character[1] & 0x0FU) == 0x0FU && character[2] == 0xBF &&
         character[3] >= 0xBE;
}

/// Appends the UTF-8 form of `code_point` (at most U+10FFFF).
inline void append(std::string& out, char32_t code_point) {
  auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

}  // namespace common::utf8
