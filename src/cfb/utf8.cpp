/*
 * Checks, decodes and measures UTF-8 on top of sequence_at, which judges one sequence at a given
 * position. valid_prefix_length drives validation, next_code_point turns a judged sequence into a
 * code point, and utf16_length counts bytes without decoding, so it relies on well-formed input.
 */
#include "cfb/utf8.hpp"

#include <cstring>

namespace cfb::utf8 {

std::size_t valid_prefix_length(std::span<const std::uint8_t> bytes) noexcept {
  // Runs of ASCII, by far the common case, are skipped eight bytes at a time.
  const std::size_t size = bytes.size();
  std::size_t position = 0;
  while (position < size) {
    if (size - position >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + position, sizeof word);
      // No byte of the eight has its top bit set, so all eight are ASCII.
      if ((word & 0x8080808080808080u) == 0) {
        position += 8;
        continue;
      }
    }
    if (bytes[position] < 0x80) {
      ++position;
      continue;
    }
    const Sequence sequence = sequence_at(bytes.data() + position, size - position);
    // The first ill-formed sequence ends the prefix, so position is then its length.
    if (!sequence.valid) break;
    position += sequence.length;
  }
  return position;
}

bool is_valid(std::string_view text) noexcept {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return valid_prefix_length(bytes) == bytes.size();
}

char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
  const auto* rest = reinterpret_cast<const std::uint8_t*>(text.data()) + pos;
  const Sequence sequence = sequence_at(rest, text.size() - pos);
  pos += sequence.length;
  if (!sequence.valid) return U'\uFFFD';
  static constexpr std::uint8_t lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The lead byte's payload bits chosen by length, then six bits per continuation byte: E2 82 AC
  // gives 0x02, then 0x82, then 0x20AC.
  char32_t code_point = rest[0] & lead_bits[sequence.length];
  for (std::size_t k = 1; k < sequence.length; ++k) {
    code_point = (code_point << 6) | (rest[k] & 0x3FU);
  }
  return code_point;
}

std::size_t utf16_length(std::string_view text) noexcept {
  // One unit per lead byte, and a second for the four-byte sequences.
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0U) != 0x80U) ++units;
    if (byte >= 0xF0U) ++units;
  }
  return units;
}

}  // namespace cfb::utf8
