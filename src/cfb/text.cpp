#include "cfb/text.hpp"

#include "cfb/byte_cursor.hpp"

namespace cfb::detail {
namespace {

constexpr char32_t high_surrogate_first = 0xD800;
constexpr char32_t low_surrogate_first = 0xDC00;
constexpr char32_t surrogate_last = 0xDFFF;
constexpr char32_t supplementary_first = 0x10000;
constexpr char32_t max_code_point = 0x10FFFF;

void append_utf8(std::string& out, char32_t cp) {
  auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < supplementary_first) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<std::string> utf16le_to_utf8(std::span<const std::uint8_t> units) {
  std::string out;
  ByteCursor cursor(units);
  while (const auto unit = cursor.u16le()) {
    const char32_t first = *unit;
    if (first < high_surrogate_first || first > surrogate_last) {
      append_utf8(out, first);
      continue;
    }
    if (first >= low_surrogate_first) return std::nullopt;  // a low surrogate without its high one
    const auto second = cursor.u16le();
    if (!second || *second < low_surrogate_first || *second > surrogate_last) return std::nullopt;
    append_utf8(out, supplementary_first + ((first - high_surrogate_first) << 10) +
                         (char32_t{*second} - low_surrogate_first));
  }
  return out;
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1FU;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0FU;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07U;
    } else {
      return false;
    }
    if (length > text.size() - i) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3FU);
    }
    static constexpr char32_t shortest_form_minimum[] = {0, 0, 0x80, 0x800, supplementary_first};
    if (cp < shortest_form_minimum[length] || cp > max_code_point ||
        (cp >= high_surrogate_first && cp <= surrogate_last)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace cfb::detail
