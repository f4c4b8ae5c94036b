/*
 * Decodes little-endian UTF-16 into UTF-8 by reading one 16-bit unit at a time from a ByteCursor
 * and joining each high surrogate with the unit after it; any unpaired surrogate makes the whole
 * result empty.
 */
#include "cfb/text.hpp"

#include "cfb/byte_cursor.hpp"
#include "cfb/utf8.hpp"

namespace cfb::detail {
namespace {

constexpr char32_t high_surrogate_first = 0xD800;
constexpr char32_t low_surrogate_first = 0xDC00;
constexpr char32_t surrogate_last = 0xDFFF;
constexpr char32_t supplementary_first = 0x10000;

}  // namespace

std::optional<std::string> utf16le_to_utf8(std::span<const std::uint8_t> units) {
  std::string out;
  ByteCursor cursor(units);
  while (const auto unit = cursor.u16le()) {
    const char32_t first = *unit;
    if (first < high_surrogate_first || first > surrogate_last) {
      utf8::append(out, first);
      continue;
    }
    if (first >= low_surrogate_first) return std::nullopt;  // a low surrogate without its high one
    const auto second = cursor.u16le();
    if (!second || *second < low_surrogate_first || *second > surrogate_last) return std::nullopt;
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    utf8::append(out, supplementary_first + ((first - high_surrogate_first) << 10) +
                          (char32_t{*second} - low_surrogate_first));
  }
  return out;
}

}  // namespace cfb::detail
