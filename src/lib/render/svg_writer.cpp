// The SVG writer's text and number helpers.
#include "lib/render/svg_writer.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace altium_schlib::detail {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

/// Appends `text` escaped as `esc` describes, and '"' as "&quot;" when `quotes` is set.
void append_escaped_text(std::string& out, std::string_view text, bool quotes) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '\t': case '\n': case '\r': out += text[i]; continue;
      case '"':
        if (quotes) {
          out += "&quot;";
          continue;
        }
        break;
      default: break;
    }
    // Control characters and the noncharacters U+FFFE/U+FFFF (EF BF BE/BF) are not allowed in XML.
    if (byte < 0x20) {
      out += replacement_character;
    } else if (byte == 0xEF && text.size() - i >= 3 && text[i + 1] == '\xBF' &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      out += replacement_character;
      i += 2;
    } else {
      out += text[i];
    }
  }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  append_escaped_text(out, text, false);
}

void append_escaped_attribute(std::string& out, std::string_view text) {
  append_escaped_text(out, text, true);
}

void append_fixed(std::string& out, double value, int decimals) {
  // A double below 2^53 is mantissa * 2^-shift with a 53-bit mantissa, so value * 10^decimals
  // (under 2^60) can be rounded exactly in 64-bit integers: half to even, as std::to_chars
  // rounds. That is the same text as std::to_chars gives, at a small fraction of its cost;
  // larger values, infinities and NaN still go through it.
  constexpr std::uint64_t scales[] = {1, 10, 100};
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7FFU);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int shift = 1075 - (biased_exponent == 0 ? 1 : biased_exponent);
  if (decimals < 0 || decimals > 2 || biased_exponent == 0x7FF || shift < 0) {
    char buffer[400];  // the largest double in fixed notation with 2 decimals fits
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ptr);
    return;
  }
  const std::uint64_t mantissa =
      biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const std::uint64_t scaled = mantissa * scales[decimals];
  std::uint64_t units = 0;  // round(value * 10^decimals); a shift of 64 or more leaves under 1/2
  if (shift == 0) {
    units = scaled;
  } else if (shift < 64) {
    units = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (units & 1U) != 0)) ++units;
  }
  char buffer[24];  // a sign, 19 digits and the point
  char* const end = buffer + sizeof buffer;
  char* first = end;
  for (int digit = 0; digit < decimals; ++digit) {
    *--first = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  if (decimals > 0) *--first = '.';
  do {
    *--first = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  if ((bits >> 63) != 0) *--first = '-';  // also "-0.00", as std::to_chars writes it
  out.append(first, end);
}

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

void append_compact(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0;
  char buffer[400];  // the largest double in fixed notation with 4 decimals fits
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  const char* end = result.ptr;
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text == "-0" ? std::string_view("0") : text;
}

}  // namespace altium_schlib::detail
