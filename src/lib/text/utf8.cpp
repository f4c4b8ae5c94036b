/*
 * Decodes bytes as UTF-8 with each ill-formed part replaced by U+FFFD, and trims Unicode
 * White_Space from the ends of text. Decoding first measures the valid prefix with
 * cfb::utf8::valid_prefix_length and copies it in one piece. Only if bytes remain does
 * append_lossy take over, stepping through them one sequence at a time with
 * cfb::utf8::sequence_at. Each trim peels one character at a time from an end, using
 * leading_white_space or trailing_white_space for its width, and only narrows the view it was
 * given.
 */
#include "lib/text/utf8.hpp"

#include "common/ascii_case.hpp"

#include <algorithm>
#include <cstddef>

#include "cfb/utf8.hpp"

namespace altium_schlib::detail {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";  // U+FFFD

// Decodes from the first ill-formed byte on, appending to `out`, which holds the valid prefix.
void append_lossy(const std::uint8_t* bytes, std::size_t size, std::size_t position,
                  std::string& out) {
  while (position < size) {
    // Each step advances by the length sequence_at reports, so that length decides how many bytes
    // a single U+FFFD stands for.
    const auto sequence = cfb::utf8::sequence_at(bytes + position, size - position);
    if (sequence.valid) {
      out.append(reinterpret_cast<const char*>(bytes + position), sequence.length);
    } else {
      out.append(replacement_character);
    }
    position += sequence.length;
  }
}

std::string decode(const std::uint8_t* bytes, std::size_t size) {
  const std::size_t valid = cfb::utf8::valid_prefix_length({bytes, size});
  // The valid prefix is copied in one append, and input that is valid throughout needs nothing
  // more.
  std::string out(reinterpret_cast<const char*>(bytes), valid);
  if (valid < size) append_lossy(bytes, size, valid, out);
  return out;
}

// Tab (0x09) through carriage return (0x0D), plus space, are U+0009 to U+000D and U+0020.
bool is_ascii_white_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The width of the White_Space character that `text` starts with, or 0.
std::size_t leading_white_space(std::string_view text) noexcept {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text[0])) return 1;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // U+0085 and U+00A0 are encoded as C2 85 and C2 A0, the only two-byte members of the set.
  if (text.size() >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (text.size() < 3) return 0;
  const std::uint8_t b0 = byte(0);
  const std::uint8_t b1 = byte(1);
  const std::uint8_t b2 = byte(2);
  const bool white =
      (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) ||                        // U+1680
      (b0 == 0xE2 && b1 == 0x80 && b2 >= 0x80 && b2 <= 0x8A) ||          // U+2000-U+200A
      (b0 == 0xE2 && b1 == 0x80 && (b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||  // U+2028/9, 202F
      (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) ||                        // U+205F
      (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80);                          // U+3000
  return white ? 3 : 0;
}

// The width of the White_Space character that `text` ends with, or 0. In valid UTF-8 a lead
// byte never appears as a continuation byte, so matching the last 2 or 3 bytes finds whole
// characters.
std::size_t trailing_white_space(std::string_view text) noexcept {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.back())) return 1;
  for (const std::size_t width : {std::size_t{2}, std::size_t{3}}) {
    // Width 2 is tried before width 3. Text ending in C2 A0 gives 2. Text ending in E3 80 80 gives
    // 3, because its last two bytes, 80 80, match no two-byte pattern.
    if (text.size() >= width && leading_white_space(text.substr(text.size() - width)) == width) {
      return width;
    }
  }
  return 0;
}

}  // namespace

std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
  return decode(bytes.data(), bytes.size());
}

std::string decode_utf8_lossy(std::string_view bytes) {
  return decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string_view decode_utf8_lossy(std::span<const std::uint8_t> bytes, std::string& buffer) {
  const std::size_t valid = cfb::utf8::valid_prefix_length(bytes);
  if (valid == bytes.size()) {
    // Valid input is returned as a view of `bytes` itself, and `buffer` is left untouched.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  buffer.assign(reinterpret_cast<const char*>(bytes.data()), valid);
  append_lossy(bytes.data(), bytes.size(), valid, buffer);
  return buffer;
}

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t width = leading_white_space(text)) text.remove_prefix(width);
  return trim_trailing_white_space(text);
}

std::string_view trim_trailing_white_space(std::string_view text) {
  while (const std::size_t width = trailing_white_space(text)) text.remove_suffix(width);
  return text;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  return common::equals_ignoring_ascii_case(a, b);
}

}  // namespace altium_schlib::detail
