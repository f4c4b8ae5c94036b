/*
 * Converts between the bytes writers store and UTF-8. Decoding keeps a text that already forms
 * valid UTF-8; otherwise it reads each byte as Windows-1252, using the table for bytes 0x80-0x9F.
 * Encoding maps each code point back to one byte, using the same table in reverse.
 */
#include "lib/records/code_page.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "cfb/utf8.hpp"

namespace altium_schlib::detail {
namespace {

// The characters of Windows-1252 bytes 0x80-0x9F; 0 marks the unassigned ones. The bytes below
// and above are the code points of the same value (ASCII and Latin-1).
constexpr char16_t windows_1252_c1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

constexpr char32_t replacement_character = 0xFFFD;

}  // namespace

std::string decode_code_page_text(std::string_view bytes) {
  // A text is taken whole as UTF-8 or whole as the code page, never mixed byte by byte.
  if (cfb::utf8::is_valid(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    char32_t code_point = byte;
    if (byte >= 0x80 && byte <= 0x9F) {
      code_point = windows_1252_c1[byte - 0x80];
      if (code_point == 0) code_point = replacement_character;
    }
    cfb::utf8::append(text, code_point);
  }
  return text;
}

std::string encode_code_page_text(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t code_point = cfb::utf8::next_code_point(text, pos);
    char byte = '?';
    // Code points below 0x80 and from 0xA0 to 0xFF become the byte of the same value. Any other
    // code point becomes a byte only when found in the table, at 0x80 plus its index; otherwise it
    // becomes "?".
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
      byte = static_cast<char>(code_point);
    } else {
      for (std::size_t i = 0; i < std::size(windows_1252_c1); ++i) {
        if (windows_1252_c1[i] != 0 && windows_1252_c1[i] == code_point) {
          byte = static_cast<char>(0x80 + i);
        }
      }
    }
    bytes.push_back(byte);
  }
  return bytes;
}

}  // namespace altium_schlib::detail
