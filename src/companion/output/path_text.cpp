/*
 * Builds two forms of a text in one pass over its UTF-8 sequences: a quoted form with escapes, and
 * a form with U+FFFD for each ill-formed sequence. quote_text returns the quoted form, and
 * quote_path_in looks for the replaced form in a message and swaps in the quoted one.
 */
#include "companion/output/path_text.hpp"

#include <cstdint>

#include "common/hex_text.hpp"
#include "common/utf8_sequence.hpp"

namespace companion {
namespace {

struct PathForms {
  std::string quoted;
  std::string replaced;  // ill-formed UTF-8 as U+FFFD, as the library's messages show it
};

PathForms path_forms(std::string_view path) {
  PathForms forms;
  const auto escape = [&](unsigned char byte) {
    forms.quoted += "\\x";
    common::append_hex(forms.quoted, byte, 2, common::HexDigits::upper);
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data());
  for (std::size_t at = 0; at < path.size();) {
    const auto sequence = common::utf8::sequence_at(bytes + at, path.size() - at);
    const std::string_view piece = path.substr(at, sequence.length);
    at += sequence.length;
    // An ill-formed sequence becomes one U+FFFD in the replaced form but \xNN for each of its
    // bytes in the quoted form; a lone 0xFF gives "\xFF".
    if (!sequence.valid) {
      for (const char byte : piece) escape(static_cast<unsigned char>(byte));
      forms.replaced += "\xEF\xBF\xBD";
      continue;
    }
    forms.replaced += piece;
    const auto first = static_cast<unsigned char>(piece[0]);
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, so a lead of 0xC2 with a second byte below
    // 0xA0 is a C1 control.
    const bool c1_control = first == 0xC2 && static_cast<unsigned char>(piece[1]) < 0xA0;
    if (first == '\t') {
      forms.quoted += "\\t";
    } else if (first == '\n') {
      forms.quoted += "\\n";
    } else if (first == '\r') {
      forms.quoted += "\\r";
    } else if (first == '\\') {
      forms.quoted += "\\\\";
    } else if (first < 0x20 || first == 0x7F || c1_control) {
      for (const char byte : piece) escape(static_cast<unsigned char>(byte));
    } else {
      forms.quoted += piece;
    }
  }
  return forms;
}

}  // namespace

std::string quote_text(std::string_view text) { return path_forms(text).quoted; }

std::string quote_path_in(std::string message, std::string_view path) {
  const PathForms forms = path_forms(path);
  // The forms are equal only when nothing was escaped or replaced, so the message needs no change.
  if (forms.quoted == forms.replaced) return message;
  // Only the first occurrence is replaced; a message without the path comes back as it was.
  if (const std::size_t at = message.find(forms.replaced); at != std::string::npos) {
    message.replace(at, forms.replaced.size(), forms.quoted);
  }
  return message;
}

}  // namespace companion
