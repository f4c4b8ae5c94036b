#include "cfb/name_order.hpp"

#include <cstddef>
#include <cstdint>

#include "cfb/unicode_upper.hpp"
#include "cfb/utf8.hpp"
#include "common/hex_text.hpp"

namespace cfb {
namespace {

bool is_ascii(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Only a-z change. Every other byte, including non-ASCII ones, stays as it is.
unsigned char ascii_upper(unsigned char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 0x20) : c;
}

// The code points of a name's upper-case form, one at a time.
class UpperCodePoints {
 public:
  explicit UpperCodePoints(std::string_view text) noexcept : text_(text) {}

  // Returns the upper-case form one code point at a time. A new input code point is decoded only
  // after every code point of the current form has been returned. It returns false once the text
  // and the form are both used up.
  bool next(char32_t& out) noexcept {
    if (index_ == form_.size) {
      if (pos_ == text_.size()) return false;
      form_ = detail::upper_form(utf8::next_code_point(text_, pos_));
      index_ = 0;
    }
    out = form_.code_points[index_++];
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  // The form starts with size 0, equal to index_, so the first call to next() decodes at once.
  detail::UpperForm form_{{0, 0, 0}, 0};
  std::uint8_t index_ = 0;
};

}  // namespace

std::strong_ordering compare_names(std::string_view a, std::string_view b) {
  if (is_ascii(a) && is_ascii(b)) {
    // For ASCII, bytes equal UTF-16 units, so the shorter name sorts first: "zz" comes before
    // "aaa".
    if (a.size() != b.size()) return a.size() <=> b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
      const unsigned char ua = ascii_upper(static_cast<unsigned char>(a[i]));
      const unsigned char ub = ascii_upper(static_cast<unsigned char>(b[i]));
      if (ua != ub) return ua <=> ub;
    }
    return std::strong_ordering::equal;
  }
  // Length is counted in UTF-16 units, not bytes or code points. A code point above U+FFFF counts
  // as 2.
  const std::size_t length_a = utf8::utf16_length(a);
  const std::size_t length_b = utf8::utf16_length(b);
  if (length_a != length_b) return length_a <=> length_b;
  // Equal lengths: the upper-case forms by code point, a form before a longer one it begins.
  UpperCodePoints upper_a(a);
  UpperCodePoints upper_b(b);
  while (true) {
    char32_t ca = 0;
    char32_t cb = 0;
    const bool more_a = upper_a.next(ca);
    const bool more_b = upper_b.next(cb);
    // With equal lengths, the upper-case forms can still differ in length. If a runs out first,
    // false <=> true gives less.
    if (!more_a || !more_b) return more_a <=> more_b;
    if (ca != cb) return ca <=> cb;
  }
}

std::string quote_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    // 0x100 lies above every byte value, so it cannot be confused with a real control character.
    std::uint32_t control = 0x100;  // none
    if (byte < 0x20 || byte == 0x7F) {
      control = byte;
    } else if (byte == 0xC2 && i + 1 < name.size()) {
      // U+0080-U+009F are C2 80 - C2 9F in UTF-8.
      const auto second = static_cast<unsigned char>(name[i + 1]);
      if (second >= 0x80 && second <= 0x9F) {
        control = second;
        // Skips the second byte, which the escape now stands for.
        ++i;
      }
    }
    if (control == 0x100) {
      out += static_cast<char>(byte);
      continue;
    }
    out += "\\u{";
    common::append_hex(out, control, 1, common::HexDigits::lower);
    out += '}';
  }
  out += '"';
  return out;
}

}  // namespace cfb
